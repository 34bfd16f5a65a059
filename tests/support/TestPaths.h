// Where the checkout and its build folder are, for tests and benchmarks that read fixtures or
// start the built programs. Defined in a source file the build generates, so that no compile line
// carries a path of the checkout.
#pragma once

#include <string>

std::string DhSourceDir();
std::string DhBinaryDir();

#define DH_SOURCE_DIR DhSourceDir()
#define DH_BINARY_DIR DhBinaryDir()
