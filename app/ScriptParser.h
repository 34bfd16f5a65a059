// ScriptParser: one line of a runner script into a command, or a clear error naming the line.
// A line whose first non-blank character is '#' is a comment, and a word starting with '#' ends
// a command early (a trailing comment), except for `type`, whose text is the rest of the line.
#pragma once

#include <string>

struct ScriptCommand {
    enum class Kind {
        None,  // blank or comment
        Seed,
        Clock,
        Realtime,
        WaitUntil,
        Backspace,
        Online,
        Lang,
        Server,
        Web,
        Launch,
        Wait,
        Frames,
        Down,
        Move,
        Up,
        Cancel,
        Tap,
        Drag,
        Key,
        Background,
        Foreground,
        Type,
        Enter,
        ShareResult,
        Dump,
        Screenshot,
        Scene,
        Quit,
    };
    Kind kind = Kind::None;
    int line = 0;
    std::string name;       // the command word as written
    std::string text;       // lang, host, URL, typed text, dump/screenshot name, key, scene,
                            // wait-until condition ("scene", "node", "idle")
    std::string subject;    // wait-until: the scene or node type name
    long long integer = 0;  // seed, clock, frame count, port, share result, touch id
    bool flag = false;      // online on|off, realtime on|off
    float x = 0, y = 0, x2 = 0, y2 = 0;
    double seconds = 0;  // wait, drag, wait-until
};

// Frames of 1/60 s that `wait S` advances: ceil(S * 60), tolerant of decimal rounding
// (0.1 s is 6 frames).
long long FramesForSeconds(double seconds);

// Parses `text` (line number `line`); false with `error` set ("line N: ...") on a bad line.
bool ParseScriptLine(const std::string& text, int line, ScriptCommand& out, std::string& error);

// Dump and screenshot names: letters, digits, '_', '-', '.', up to 64, not starting with '.' or '-'.
bool IsValidOutputName(const std::string& name);
