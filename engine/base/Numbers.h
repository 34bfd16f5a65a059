// Numbers: the conversions the engine and the game share, each with one rule. TruncToInt is C's
// float-to-int truncation made total; ParseInt reads a decimal integer from a flag or a file.
// Pure functions; any thread.
#pragma once

#include <string>

namespace eng {

// Truncates towards zero; values beyond the int range saturate and NaN gives 0 (where a plain
// cast is undefined behaviour).
int TruncToInt(float value);
// The same for a double (a draw scaled up, a product of doubles), without rounding it to float.
int TruncToInt(double value);

// A decimal integer in [min, max]: an optional sign and digits, with white space around them
// allowed (a value read from a file may end its line). Empty or blank text, any other
// character, an overflow or a value out of range is refused: false, *out untouched.
bool ParseInt(const std::string& text, long long min, long long max, long long* out);

}  // namespace eng
