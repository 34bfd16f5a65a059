// MyAPILocal: the game's own helpers that sit beside MyAPI but belong to the title subsystem.
// SendHighscore is the one door through which the game-over screen posts a best score. Main thread.
#pragma once

namespace MyAPILocal {

// Posts score through the shared request manager when it lies in 1..999999; anything else (no
// score yet, or a value the server's six-digit field cannot hold) is dropped silently.
void SendHighscore(int score);

}  // namespace MyAPILocal
