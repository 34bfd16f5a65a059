// Random: the one uniform draw of the engine and the game, from the C library's 48-bit generator
// that the application seeds once at launch (Application::SeedForLaunch). A draw is
// lrand48() x 2^-31, in [0, 1): the same sequence from the same seed on every machine. Main thread.
#pragma once

#include <cstdlib>

namespace eng {

inline double RandomUniform() {
    return static_cast<double>(lrand48()) / 2147483648.0;
}

}  // namespace eng
