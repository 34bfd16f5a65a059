// GameRandom: the uniform draws of the play scene, from the C library's 48-bit generator that the
// application seeds once at launch; a draw is lrand48() x 2^-31, in [0, 1). Main thread.
#pragma once

#include <cstdlib>

namespace GameRandom {

inline double Uniform() {
    return static_cast<double>(lrand48()) / 2147483648.0;
}

}  // namespace GameRandom
