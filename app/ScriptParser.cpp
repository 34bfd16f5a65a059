/*
 * Turns one script line into a filled ScriptCommand. The line is trimmed, its first word is looked
 * up in kCommands, and the row found gives the kind and the permitted argument count. A LineParser
 * then ties the words to the output command and the error string, and one of its methods checks
 * and converts the arguments for a group of kinds. Success travels back as a bool, with a message
 * left behind on failure. No state survives a call, so rules about the order of commands belong to
 * the runner.
 */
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

// The argument counts leave out the command word itself; the usage text is quoted in error
// messages.
struct Spec {
    const char* word;
    Kind kind;
    int minArgs, maxArgs;
    const char* usage;
};

// `type` says 0 arguments because its text is read before the counts are checked. `wait-until`
// admits 2 or 3 here, and its own method settles which number fits the condition.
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
// The same day in frames: 86400 s * 60 = 5184000.
constexpr long long kMaxFrames = 5184000;
constexpr long long kMaxTouchId = 1000;

bool ParseInteger(const std::string& s, long long& out) {
    return eng::ParseInt(s, LLONG_MIN, LLONG_MAX, &out);
}

// Leaves `out` untouched on failure. The whole word must be consumed, so "12px" fails at the 'p'.
bool ParseNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    // strtod also reads hexadecimal and "inf"/"nan"; a script number is plain decimal.
    for (char c : s) {
        // The exponent letter is accepted, so "1e3" is 1000, while "0x10" stops at its 'x'.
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

// '\r' is among the blanks so that a script with CRLF line ends parses like any other; getline
// leaves that character in place.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

long long FramesForSeconds(double seconds) {
    // Written as a negation so that NaN gives 0 as well, not only zero and negative values.
    if (!(seconds > 0)) return 0;
    // The small subtraction keeps a product that rounding left a hair above a whole number from
    // costing an extra frame. A real fraction still rounds up: 0.02 s is 1.2 frames, so 2.
    return static_cast<long long>(std::ceil(seconds * 60.0 - 1e-9));
}

// The runner joins the name to its output directory, so path separators are refused to keep it a
// plain file name there. Refusing a leading '-' leaves "-" free to mean standard output for
// `dump`.
bool IsValidOutputName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

namespace {

// One line being parsed: its words, and how a fault in them is reported ("line N: why: text").
struct LineParser {
    // The reference members point at ParseScriptLine's locals and output parameters, so a
    // LineParser must not outlive that call.
    const std::string& text;
    int line;
    const Spec& spec;
    std::vector<std::string> args;
    ScriptCommand& out;
    std::string& error;

    std::string Prefix() const { return "line " + std::to_string(line) + ": "; }
    std::string Usage() const { return std::string("(usage: ") + spec.usage + ")"; }

    // Returns false so that a check can report and leave in one statement: `return Fail(...)`.
    bool Fail(const std::string& why) {
        error = Prefix() + why + ": " + Quote(text);
        return false;
    }
    // The index is not checked here: the count check in ParseScriptLine, or the method's own, must
    // have run first.
    bool Number(size_t i, double& v) {
        if (ParseNumber(args[i], v)) return true;
        error = Prefix() + "'" + Quote(args[i]) + "' is not a number " + Usage() + ": " + Quote(text);
        return false;
    }
    bool Integer(size_t i, long long& v) {
        if (ParseInteger(args[i], v)) return true;
        error = Prefix() + "'" + Quote(args[i]) + "' is not a whole number " + Usage() + ": " + Quote(text);
        return false;
    }
    // Seconds in 0..kMaxSeconds from argument i, and the frames they take.
    bool Seconds(size_t i) {
        if (!Number(i, out.seconds)) return false;
        if (out.seconds < 0 || out.seconds > kMaxSeconds) return Fail("seconds out of range 0..86400");
        // The runner steps by this frame count, not by the seconds: "wait 2.5" leaves 150 in
        // `integer`.
        out.integer = FramesForSeconds(out.seconds);
        return true;
    }
    // The first argument as one of two words, kept in out.text.
    bool Word(const char* a, const char* b) {
        if (args[0] != a && args[0] != b) return Fail(std::string("expected ") + a + " or " + b);
        out.text = args[0];
        return true;
    }
    // Takes arguments i and i + 1.
    bool Point(size_t i, float& x, float& y) {
        double vx, vy;
        if (!Number(i, vx) || !Number(i + 1, vy)) return false;
        x = float(vx);
        y = float(vy);
        return true;
    }

    bool Setup();
    bool TypedText(size_t wordEnd);
    bool Frames();
    bool WaitUntil();
    bool Touch();
    bool Drag();
    bool Output();
};

// seed, clock, online, realtime, lang, server, web.
bool LineParser::Setup() {
    switch (spec.kind) {
        case Kind::Seed:
            return Integer(0, out.integer);
        case Kind::Clock:
            if (!Integer(0, out.integer)) return false;
            // Seconds since 1970 that still fit the 32-bit timestamps the save keeps.
            if (out.integer < 0 || out.integer > 2147483647LL)
                return Fail("clock out of range 0..2147483647");
            return true;
        case Kind::Online:
        case Kind::Realtime:
            if (!Word("on", "off")) return false;
            out.flag = out.text == "on";
            // The word now lives in `flag`; `text` is cleared so that it does not look like a
            // setting of its own.
            out.text.clear();
            return true;
        case Kind::Lang:
            return Word("ja", "en");
        case Kind::Server:
            out.text = args[0];
            if (!Integer(1, out.integer)) return false;
            if (out.integer < 1 || out.integer > 65535) return Fail("port out of range 1..65535");
            return true;
        default:  // web
            out.text = args[0];
            return true;
    }
}

// Everything after "type " is the text, as written.
bool LineParser::TypedText(size_t wordEnd) {
    // Blanks on both sides of the text are dropped: Trim removed the trailing ones, and this
    // search skips those after the word. A '#' is kept, so "type a # b" gives "a # b".
    const size_t start = text.find_first_not_of(" \t", wordEnd);
    out.text = start == std::string::npos ? std::string() : text.substr(start);
    return !out.text.empty() || Fail("missing text (usage: type TEXT)");
}

bool LineParser::Frames() {
    if (!Integer(0, out.integer)) return false;
    if (out.integer < 0 || out.integer > kMaxFrames) return Fail("frame count out of range");
    return true;
}

bool LineParser::WaitUntil() {
    out.text = args[0];
    size_t secondsArg = 1;
    if (out.text == "scene" || out.text == "node") {
        // The table lets two arguments through for the sake of `idle`, so a missing time limit has
        // to be caught here.
        if (args.size() != 3) return Fail("missing argument " + Usage());
        out.subject = args[1];
        secondsArg = 2;
    } else if (out.text == "idle") {
        // Likewise the third argument that the table allows for the other two conditions is
        // refused for `idle`.
        if (args.size() != 2) return Fail("too many arguments " + Usage());
    } else {
        return Fail("unknown condition '" + Quote(out.text) + "' (scene NAME, node TYPE or idle)");
    }
    return Seconds(secondsArg);
}

// down, move, up, cancel (with an optional touch id) and tap.
bool LineParser::Touch() {
    if (!Point(0, out.x, out.y)) return false;
    // Touch id 0 is the default. `tap` stays on it, since its row in the table allows no third
    // argument.
    out.integer = 0;
    if (args.size() == 3) {
        if (!Integer(2, out.integer)) return false;
        if (out.integer < 0 || out.integer > kMaxTouchId) return Fail("touch id out of range 0..1000");
    }
    return true;
}

bool LineParser::Drag() {
    // The duration is the fifth word, and Seconds also leaves the number of move steps in
    // `integer`. Evaluation stops at the first bad argument, so the message names that one.
    return Point(0, out.x, out.y) && Point(2, out.x2, out.y2) && Seconds(4);
}

// key, share-result, dump, screenshot, scene.
bool LineParser::Output() {
    switch (spec.kind) {
        case Kind::Key:
            return Word("back", "menu");
        case Kind::ShareResult:
            if (!Integer(0, out.integer)) return false;
            // Keeps the value within a 32-bit int, to which the runner narrows it.
            if (out.integer < -2147483647LL || out.integer > 2147483647LL) return Fail("result out of range");
            return true;
        case Kind::Dump:
            if (args[0] != "-" && !IsValidOutputName(args[0]))
                return Fail("bad name (letters, digits, '_', '-', '.'; or - for standard output)");
            out.text = args[0];
            return true;
        case Kind::Screenshot:
            if (!IsValidOutputName(args[0])) return Fail("bad name (letters, digits, '_', '-', '.')");
            out.text = args[0];
            return true;
        default:  // scene
            return Word("play", "title");
    }
}

// Matches the exact, case-sensitive word. The pointer leads into the static table, so it stays
// valid; null means an unknown command.
const Spec* FindCommand(const std::string& word) {
    for (const Spec& s : kCommands) {
        if (word == s.word) return &s;
    }
    return nullptr;
}

// The words after the command, up to a trailing comment.
std::vector<std::string> Arguments(std::istringstream& in) {
    std::vector<std::string> args;
    std::string a;
    while (in >> a) {
        // A '#' ends the arguments only at the start of a word: "tap 5 6 #go" has two arguments,
        // while "web a#b" keeps its one whole.
        if (a[0] == '#') break;
        args.push_back(a);
    }
    return args;
}

}  // namespace

bool ParseScriptLine(const std::string& raw, int line, ScriptCommand& out, std::string& error) {
    // Reset first, so that nothing from an earlier line remains. A blank or comment line then
    // succeeds with Kind::None, and a failed line may leave the command partly filled.
    out = ScriptCommand();
    out.line = line;
    const std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') return true;

    std::istringstream in(text);
    std::string word;
    in >> word;
    const Spec* spec = FindCommand(word);
    if (!spec) {
        error = "line " + std::to_string(line) + ": unknown command '" + Quote(word) + "': " + Quote(text);
        return false;
    }
    out.kind = spec->kind;
    out.name = word;
    LineParser p{text, line, *spec, {}, out, error};

    // Must come before the words are split, which would cut the text at a '#' and lose its inner
    // spacing. The trimmed line begins with the word, so its length is the offset where the search
    // for the text starts.
    if (spec->kind == Kind::Type) return p.TypedText(word.size());

    p.args = Arguments(in);
    if (int(p.args.size()) < spec->minArgs) return p.Fail("missing argument " + p.Usage());
    if (int(p.args.size()) > spec->maxArgs) return p.Fail("too many arguments " + p.Usage());

    switch (spec->kind) {
        case Kind::Seed:
        case Kind::Clock:
        case Kind::Online:
        case Kind::Realtime:
        case Kind::Lang:
        case Kind::Server:
        case Kind::Web:
            return p.Setup();
        case Kind::WaitUntil:
            return p.WaitUntil();
        case Kind::Wait:
            return p.Seconds(0);
        case Kind::Frames:
            return p.Frames();
        case Kind::Down:
        case Kind::Move:
        case Kind::Up:
        case Kind::Cancel:
        case Kind::Tap:
            return p.Touch();
        case Kind::Drag:
            return p.Drag();
        case Kind::Key:
        case Kind::ShareResult:
        case Kind::Dump:
        case Kind::Screenshot:
        case Kind::Scene:
            return p.Output();
        default:
            // The kinds that take no arguments end here; the count check has already refused extra
            // words.
            return true;
    }
}
