/*
 * Float casts run only after NaN and out-of-range values are handled, and strtoll only after the
 * text's form is checked, leaving it just overflow to report.
 */
#include "engine/base/Numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace eng {

int TruncToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return INT32_MIN;
    // A float cannot hold 2147483647, so the bound is 2^31; the next float below, 2147483520,
    // still fits an int.
    if (value >= 2147483648.0f) return INT32_MAX;
    return static_cast<int>(value);
}

int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int>(value);
}

bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    size_t digits = begin;
    if (digits < end && (text[digits] == '-' || text[digits] == '+')) ++digits;
    if (digits == end) return false;  // empty, blank or a lone sign
    // With only digits let through, strtoll reads to the end and needs no end pointer.
    for (size_t i = digits; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    const std::string number = text.substr(begin, end - begin);
    // strtoll does not clear errno on success, so a stale ERANGE would refuse a good number.
    errno = 0;
    const long long value = std::strtoll(number.c_str(), nullptr, 10);
    if (errno == ERANGE || value < min || value > max) return false;
    *out = value;
    return true;
}

}  // namespace eng
