#include "app/ScriptParser.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/base/Numbers.h"

namespace {

using Kind = ScriptCommand::Kind;

struct Spec {
    const char* word;
    Kind kind;
    int minArgs, maxArgs;
    const char* usage;
};

const Spec kCommands[] = {
    {"seed", Kind::Seed, 1, 1, "seed N"},
    {"clock", Kind::Clock, 1, 1, "clock EPOCH"},
    {"realtime", Kind::Realtime, 1, 1, "realtime on|off"},
    {"wait-until", Kind::WaitUntil, 2, 3, "wait-until scene NAME S | node TYPE S | idle S"},
    {"backspace", Kind::Backspace, 0, 0, "backspace"},
    {"online", Kind::Online, 1, 1, "online on|off"},
    {"lang", Kind::Lang, 1, 1, "lang ja|en"},
    {"server", Kind::Server, 2, 2, "server HOST PORT"},
    {"web", Kind::Web, 1, 1, "web URL"},
    {"launch", Kind::Launch, 0, 0, "launch"},
    {"wait", Kind::Wait, 1, 1, "wait S"},
    {"frames", Kind::Frames, 1, 1, "frames N"},
    {"down", Kind::Down, 2, 3, "down X Y [ID]"},
    {"move", Kind::Move, 2, 3, "move X Y [ID]"},
    {"up", Kind::Up, 2, 3, "up X Y [ID]"},
    {"cancel", Kind::Cancel, 2, 3, "cancel X Y [ID]"},
    {"tap", Kind::Tap, 2, 2, "tap X Y"},
    {"drag", Kind::Drag, 5, 5, "drag X1 Y1 X2 Y2 S"},
    {"key", Kind::Key, 1, 1, "key back|menu"},
    {"background", Kind::Background, 0, 0, "background"},
    {"foreground", Kind::Foreground, 0, 0, "foreground"},
    {"type", Kind::Type, 0, 0, "type TEXT"},
    {"enter", Kind::Enter, 0, 0, "enter"},
    {"share-result", Kind::ShareResult, 1, 1, "share-result N"},
    {"dump", Kind::Dump, 1, 1, "dump NAME|-"},
    {"screenshot", Kind::Screenshot, 1, 1, "screenshot NAME"},
    {"scene", Kind::Scene, 1, 1, "scene play|title"},
    {"quit", Kind::Quit, 0, 0, "quit"},
};

// Longest script waits we accept: a day of frames is far beyond any scenario.
constexpr double kMaxSeconds = 86400;
constexpr long long kMaxFrames = 5184000;
constexpr long long kMaxTouchId = 1000;

bool ParseInteger(const std::string& s, long long& out) {
    return eng::ParseInt(s, LLONG_MIN, LLONG_MAX, &out);
}

bool ParseNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    // strtod also reads hexadecimal and "inf"/"nan"; a script number is plain decimal.
    for (char c : s) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E'))
            return false;
    }
    out = v;
    return true;
}

// Error messages quote the script's own text only up to this many characters: a line carrying a
// megabyte argument gives a message of a few lines, not the megabyte twice.
constexpr size_t kMaxQuoted = 200;

std::string Quote(const std::string& s) {
    if (s.size() <= kMaxQuoted) return s;
    return s.substr(0, kMaxQuoted) + "...";
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

long long FramesForSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<long long>(std::ceil(seconds * 60.0 - 1e-9));
}

bool IsValidOutputName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

bool ParseScriptLine(const std::string& raw, int line, ScriptCommand& out, std::string& error) {
    out = ScriptCommand();
    out.line = line;
    std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') return true;

    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why + ": " + Quote(text);
        return false;
    };

    std::istringstream in(text);
    std::string word;
    in >> word;
    const Spec* spec = nullptr;
    for (const Spec& s : kCommands) {
        if (word == s.word) spec = &s;
    }
    if (!spec) return fail("unknown command '" + Quote(word) + "'");
    out.kind = spec->kind;
    out.name = word;

    if (spec->kind == Kind::Type) {
        // Everything after "type " is the text, as written.
        size_t start = text.find_first_not_of(" \t", word.size());
        out.text = start == std::string::npos ? std::string() : text.substr(start);
        if (out.text.empty()) return fail("missing text (usage: type TEXT)");
        return true;
    }

    std::vector<std::string> args;
    std::string a;
    while (in >> a) {
        if (a[0] == '#') break;  // trailing comment
        args.push_back(a);
    }
    if (int(args.size()) < spec->minArgs)
        return fail(std::string("missing argument (usage: ") + spec->usage + ")");
    if (int(args.size()) > spec->maxArgs)
        return fail(std::string("too many arguments (usage: ") + spec->usage + ")");

    auto number = [&](size_t i, double& v) {
        if (ParseNumber(args[i], v)) return true;
        error = "line " + std::to_string(line) + ": '" + Quote(args[i]) +
                "' is not a number (usage: " + spec->usage + "): " + Quote(text);
        return false;
    };
    auto integer = [&](size_t i, long long& v) {
        if (ParseInteger(args[i], v)) return true;
        error = "line " + std::to_string(line) + ": '" + Quote(args[i]) +
                "' is not a whole number (usage: " + spec->usage + "): " + Quote(text);
        return false;
    };

    switch (spec->kind) {
        case Kind::Seed:
            return integer(0, out.integer);
        case Kind::Clock:
            if (!integer(0, out.integer)) return false;
            // Seconds since 1970 that still fit the 32-bit timestamps the save keeps.
            if (out.integer < 0 || out.integer > 2147483647LL)
                return fail("clock out of range 0..2147483647");
            return true;
        case Kind::Online:
        case Kind::Realtime:
            if (args[0] != "on" && args[0] != "off") return fail("expected on or off");
            out.flag = args[0] == "on";
            return true;
        case Kind::WaitUntil: {
            out.text = args[0];
            size_t secondsArg = 1;
            if (out.text == "scene" || out.text == "node") {
                if (args.size() != 3)
                    return fail(std::string("missing argument (usage: ") + spec->usage + ")");
                out.subject = args[1];
                secondsArg = 2;
            } else if (out.text == "idle") {
                if (args.size() != 2)
                    return fail(std::string("too many arguments (usage: ") + spec->usage + ")");
            } else {
                return fail("unknown condition '" + Quote(out.text) + "' (scene NAME, node TYPE or idle)");
            }
            if (!number(secondsArg, out.seconds)) return false;
            if (out.seconds < 0 || out.seconds > kMaxSeconds) return fail("seconds out of range 0..86400");
            out.integer = FramesForSeconds(out.seconds);
            return true;
        }
        case Kind::Lang:
            if (args[0] != "ja" && args[0] != "en") return fail("expected ja or en");
            out.text = args[0];
            return true;
        case Kind::Server:
            out.text = args[0];
            if (!integer(1, out.integer)) return false;
            if (out.integer < 1 || out.integer > 65535) return fail("port out of range 1..65535");
            return true;
        case Kind::Web:
            out.text = args[0];
            return true;
        case Kind::Wait: {
            if (!number(0, out.seconds)) return false;
            if (out.seconds < 0 || out.seconds > kMaxSeconds) return fail("seconds out of range 0..86400");
            out.integer = FramesForSeconds(out.seconds);
            return true;
        }
        case Kind::Frames:
            if (!integer(0, out.integer)) return false;
            if (out.integer < 0 || out.integer > kMaxFrames) return fail("frame count out of range");
            return true;
        case Kind::Down:
        case Kind::Move:
        case Kind::Up:
        case Kind::Cancel: {
            double x, y;
            if (!number(0, x) || !number(1, y)) return false;
            out.x = float(x);
            out.y = float(y);
            out.integer = 0;
            if (args.size() == 3) {
                if (!integer(2, out.integer)) return false;
                if (out.integer < 0 || out.integer > kMaxTouchId)
                    return fail("touch id out of range 0..1000");
            }
            return true;
        }
        case Kind::Tap: {
            double x, y;
            if (!number(0, x) || !number(1, y)) return false;
            out.x = float(x);
            out.y = float(y);
            return true;
        }
        case Kind::Drag: {
            double v[4];
            for (size_t i = 0; i < 4; ++i) {
                if (!number(i, v[i])) return false;
            }
            if (!number(4, out.seconds)) return false;
            if (out.seconds < 0 || out.seconds > kMaxSeconds) return fail("seconds out of range 0..86400");
            out.x = float(v[0]);
            out.y = float(v[1]);
            out.x2 = float(v[2]);
            out.y2 = float(v[3]);
            out.integer = FramesForSeconds(out.seconds);
            return true;
        }
        case Kind::Key:
            if (args[0] != "back" && args[0] != "menu") return fail("expected back or menu");
            out.text = args[0];
            return true;
        case Kind::ShareResult:
            if (!integer(0, out.integer)) return false;
            if (out.integer < -2147483647LL || out.integer > 2147483647LL) return fail("result out of range");
            return true;
        case Kind::Dump:
            if (args[0] != "-" && !IsValidOutputName(args[0]))
                return fail("bad name (letters, digits, '_', '-', '.'; or - for standard output)");
            out.text = args[0];
            return true;
        case Kind::Screenshot:
            if (!IsValidOutputName(args[0])) return fail("bad name (letters, digits, '_', '-', '.')");
            out.text = args[0];
            return true;
        case Kind::Scene:
            if (args[0] != "play" && args[0] != "title") return fail("expected play or title");
            out.text = args[0];
            return true;
        default:
            return true;
    }
}
