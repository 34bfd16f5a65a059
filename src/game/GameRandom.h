// GameRandom: the uniform draws of the play scene, the play scene's name for the one draw of the
// engine (eng::RandomUniform: lrand48() x 2^-31, in [0, 1)). Main thread.
#pragma once

#include "engine/base/Random.h"

namespace GameRandom {

inline double Uniform() {
    return eng::RandomUniform();
}

}  // namespace GameRandom
