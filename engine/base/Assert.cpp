/*
 * Prints a failed check's place, message and expression to standard error, flushes, then aborts
 * the process.
 */
#include "engine/base/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace eng {

void AssertFailed(const char* expr, const char* msg, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, msg, expr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace eng
