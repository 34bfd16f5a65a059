// DH_ASSERT: programmer errors (a broken invariant) stop the program with the reason.
// Bad data from outside never reaches an assert: it is logged and the neutral value returned.
#pragma once

namespace eng {
[[noreturn]] void AssertFailed(const char* expr, const char* msg, const char* file, int line);
}

#define DH_ASSERT(cond, msg)                                              \
    do {                                                                  \
        if (!(cond)) ::eng::AssertFailed(#cond, msg, __FILE__, __LINE__); \
    } while (0)
