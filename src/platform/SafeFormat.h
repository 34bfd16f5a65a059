// SafeFormat: fills a text that came from outside (a localized host text) with the game's values.
// Only "%s" and "%d" are conversions, each filled when it matches the kind of the next argument the
// caller gives, in order; "%%" prints one '%'. Every other sequence (%n, %x, widths such as %999999d,
// a conversion with no argument left) is copied literally, so a host text can never read past the
// arguments or write through them. Any thread.
#pragma once

#include <initializer_list>
#include <string>

namespace MyAPI {

struct FormatArg {
    FormatArg(const char* s) : isText(true), text(s ? s : "") {}
    FormatArg(const std::string& s) : isText(true), text(s) {}
    FormatArg(int v) : isText(false), number(v) {}

    bool isText;
    std::string text;
    int number = 0;
};

std::string SafeFormat(const std::string& format, std::initializer_list<FormatArg> args);

// The conversions SafeFormat would fill, in order, as letters: "ss" for "%s and %s". Used to check
// texts against the arguments their callers pass.
std::string FormatConversions(const std::string& format);

}  // namespace MyAPI
