#include "platform/SafeFormat.h"

#include <vector>

namespace MyAPI {

namespace {

// Walks the format; calls emitText for literal runs and emitConversion for each "%s"/"%d" that
// the argument check accepts.
template <typename Accept, typename Emit>
void Scan(const std::string& format, Accept accept, Emit emitText) {
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c != '%' || i + 1 >= n) {
            emitText(c);
            ++i;
            continue;
        }
        char next = format[i + 1];
        if (next == '%') {
            emitText('%');
            i += 2;
        } else if ((next == 's' || next == 'd') && accept(next)) {
            i += 2;
        } else {
            // Not one of ours (or no argument of that kind left): the '%' stays as it is and the
            // following characters are copied as ordinary text.
            emitText('%');
            ++i;
        }
    }
}

}  // namespace

std::string SafeFormat(const std::string& format, std::initializer_list<FormatArg> args) {
    std::vector<const FormatArg*> list;
    for (const FormatArg& a : args) list.push_back(&a);
    size_t next = 0;
    std::string out;
    out.reserve(format.size() + 16);
    Scan(
        format,
        [&](char conv) {
            if (next >= list.size()) return false;
            const FormatArg& a = *list[next];
            if ((conv == 's') != a.isText) return false;
            ++next;
            if (a.isText)
                out += a.text;
            else
                out += std::to_string(a.number);
            return true;
        },
        [&](char c) { out.push_back(c); });
    return out;
}

std::string FormatConversions(const std::string& format) {
    std::string convs;
    Scan(
        format,
        [&](char conv) {
            convs.push_back(conv);
            return true;
        },
        [](char) {});
    return convs;
}

}  // namespace MyAPI
