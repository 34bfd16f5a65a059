/*
 * Feeds single lines to ParseScriptLine and checks either the ScriptCommand it fills or the error
 * text it gives. Tables drive the tests: a loop takes each row, parses it into a fresh command and
 * error string, and compares the result, so nothing carries over from one row to the next. No
 * runner or engine is started. Durations are checked as whole frames at 60 a second, because that
 * is the form in which the parser hands them on.
 */
#include <gtest/gtest.h>

#include "app/ScriptParser.h"

namespace {

using Kind = ScriptCommand::Kind;

TEST(ScriptParser, ReadsEachCommandWithItsArguments) {
    struct Case {
        const char* line;
        Kind kind;
        // Looks only at the fields this command fills; the kind and the line number are compared
        // for every row in the loop.
        std::function<void(const ScriptCommand&)> check;
    };
    // Seconds become frames by rounding up: 0.01 s is 0.6 of a frame and gives 1, 0.02 s is 1.2
    // and gives 2. The 0.1 row guards the other side: a product a hair above 6 must still give 6,
    // which a bare ceiling would turn into 7.
    const Case cases[] = {
        {"seed 12345", Kind::Seed, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 12345); }},
        {"online off", Kind::Online, [](const ScriptCommand& c) { EXPECT_FALSE(c.flag); }},
        {"lang ja", Kind::Lang, [](const ScriptCommand& c) { EXPECT_EQ(c.text, "ja"); }},
        {"server 127.0.0.1 10015", Kind::Server,
         [](const ScriptCommand& c) {
             // The host goes to text and the port to integer.
             EXPECT_EQ(c.text, "127.0.0.1");
             EXPECT_EQ(c.integer, 10015);
         }},
        {"wait 0.5", Kind::Wait, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 30); }},
        {"wait 0.1", Kind::Wait,
         [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 6) << "not 7 from rounding"; }},
        {"wait 0.01", Kind::Wait, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 1); }},
        {"wait 0.02", Kind::Wait,
         [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 2) << "1.2 frames need 2, not 1 from rounding"; }},
        {"wait 0", Kind::Wait, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 0); }},
        {"down 10.5 20 3", Kind::Down,
         [](const ScriptCommand& c) {
             // 10.5 and 20 have exact float values, so plain equality is enough here.
             EXPECT_EQ(c.x, 10.5f);
             EXPECT_EQ(c.y, 20.0f);
             // The optional third number of a touch command is the touch id.
             EXPECT_EQ(c.integer, 3);
         }},
        {"up 1 2", Kind::Up, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 0) << "id 0 by default"; }},
        {"drag 10 400 300 400 0.5", Kind::Drag,
         [](const ScriptCommand& c) {
             // The end point goes to x2 and y2, and the duration to integer as frames: 0.5 s is
             // 30.
             EXPECT_EQ(c.x2, 300.0f);
             EXPECT_EQ(c.integer, 30);
         }},
        {"type  Hello # world ", Kind::Type,
         [](const ScriptCommand& c) {
             // Typed text keeps its '#' and loses only the blanks around it, whereas the tap row
             // below drops everything from the '#' on.
             EXPECT_EQ(c.text, "Hello # world") << "the rest of the line, as written";
         }},
        {"dump -", Kind::Dump, [](const ScriptCommand& c) { EXPECT_EQ(c.text, "-"); }},
        {"screenshot title_1.v2", Kind::Screenshot,
         [](const ScriptCommand& c) { EXPECT_EQ(c.text, "title_1.v2"); }},
        {"tap 160 240   # press play", Kind::Tap, [](const ScriptCommand& c) { EXPECT_EQ(c.y, 240.0f); }},
        {"share-result -1", Kind::ShareResult, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, -1); }},
        {"  quit", Kind::Quit, [](const ScriptCommand&) {}},
        {"clock 1500000000", Kind::Clock, [](const ScriptCommand& c) { EXPECT_EQ(c.integer, 1500000000); }},
        {"realtime on", Kind::Realtime, [](const ScriptCommand& c) { EXPECT_TRUE(c.flag); }},
        {"wait-until scene TitleLayer 2.5", Kind::WaitUntil,
         [](const ScriptCommand& c) {
             // A wait-until command uses three fields: text for the sort of condition, subject for
             // the name looked for, and integer for the time limit in frames, here 2.5 * 60 = 150.
             EXPECT_EQ(c.text, "scene");
             EXPECT_EQ(c.subject, "TitleLayer");
             EXPECT_EQ(c.integer, 150);
         }},
        {"wait-until node VSModeWindow 3 # the panel", Kind::WaitUntil,
         [](const ScriptCommand& c) {
             EXPECT_EQ(c.text, "node");
             EXPECT_EQ(c.subject, "VSModeWindow");
             EXPECT_EQ(c.integer, 180);
         }},
        {"wait-until idle 0.1", Kind::WaitUntil,
         [](const ScriptCommand& c) {
             EXPECT_EQ(c.text, "idle");
             // The idle condition takes no name, so its one argument is the time limit.
             EXPECT_TRUE(c.subject.empty());
             EXPECT_EQ(c.integer, 6);
         }},
        {"backspace", Kind::Backspace, [](const ScriptCommand&) {}},
    };
    for (const Case& c : cases) {
        ScriptCommand cmd;
        std::string error;
        // A row that does not parse ends the test, since its command would hold nothing worth
        // comparing. The 4 only has to come back unchanged in cmd.line.
        ASSERT_TRUE(ParseScriptLine(c.line, 4, cmd, error)) << c.line << ": " << error;
        EXPECT_EQ(cmd.kind, c.kind) << c.line;
        EXPECT_EQ(cmd.line, 4);
        c.check(cmd);
    }
}

TEST(ScriptParser, BlankLinesAndCommentsAreNothing) {
    // The last entry is what std::getline leaves of a blank line in a file with CRLF line ends.
    for (const char* line : {"", "   ", "# a comment", "   # indented comment", "\t\r"}) {
        ScriptCommand cmd;
        std::string error;
        EXPECT_TRUE(ParseScriptLine(line, 1, cmd, error)) << line;
        // Success with Kind::None lets the caller skip the line without taking it for an error.
        EXPECT_EQ(cmd.kind, Kind::None) << line;
    }
}

TEST(ScriptParser, BadLinesGiveAnErrorNamingTheLineAndTheProblem) {
    struct Case {
        const char* line;
        // A fragment that must occur in the message; the rows with "(usage: ...)" also pin the
        // usage hint.
        const char* problem;
    };
    // Several rows hold input that a looser parser would accept. Command names are case-sensitive,
    // so "Tap" is unknown. strtod would read both "nan" and "0x10", yet neither counts as a number
    // here. In "wait-until scene 3" the 3 is taken as the scene's name, which leaves the time
    // limit missing. Names with a path or a leading dot are refused, and "-" is a valid name for
    // dump but not for screenshot.
    const Case cases[] = {
        {"jump 1 2", "unknown command 'jump'"},
        {"Tap 1 2", "unknown command 'Tap'"},
        {"wait", "missing argument (usage: wait S)"},
        {"tap 1", "missing argument"},
        {"tap 1 2 3", "too many arguments (usage: tap X Y)"},
        {"launch now", "too many arguments"},
        {"wait soon", "'soon' is not a number"},
        {"wait 1s", "'1s' is not a number"},
        {"wait -1", "out of range"},
        {"wait nan", "not a number"},
        {"wait 0x10", "not a number"},
        {"frames 2.5", "'2.5' is not a whole number"},
        {"down 1 2 -1", "touch id out of range"},
        {"online maybe", "expected on or off"},
        {"lang fr", "expected ja or en"},
        {"key home", "expected back or menu"},
        {"scene options", "expected play or title"},
        {"server localhost 70000", "port out of range"},
        {"dump ../escape", "bad name"},
        {"dump .hidden", "bad name"},
        {"screenshot -", "bad name"},
        {"type", "missing text"},
        {"clock -5", "clock out of range"},
        {"clock 1.5", "not a whole number"},
        {"realtime yes", "expected on or off"},
        {"wait-until soon 3", "unknown condition 'soon'"},
        {"wait-until scene 3", "missing argument"},
        {"wait-until idle", "missing argument"},
        {"wait-until idle now 3", "too many arguments"},
        {"wait-until node Sprite forever", "'forever' is not a number"},
        {"wait-until idle -1", "seconds out of range"},
        {"backspace 2", "too many arguments"},
    };
    for (const Case& c : cases) {
        ScriptCommand cmd;
        std::string error;
        EXPECT_FALSE(ParseScriptLine(c.line, 17, cmd, error)) << c.line;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // starts-with test.
        EXPECT_EQ(error.rfind("line 17: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.line << " -> " << error;
        EXPECT_NE(error.find(c.line), std::string::npos) << "the line's text is quoted: " << error;
    }
}

TEST(ScriptParser, ErrorsQuoteAtMostTheStartOfALongLine) {
    // A 2 MB argument must not come back whole in the message (nor twice: once as the word, once
    // as the line). What is quoted is the start of the line, marked as cut.
    const std::string huge(2 * 1024 * 1024, '7');
    // The lines are built at run time, so the row owns its text instead of pointing to a literal.
    struct Case {
        std::string line;
        const char* problem;
    };
    // The long word stands in a different place in each kind of message: as the command, a number,
    // an extra argument, a file name, a language or a condition.
    const Case cases[] = {
        {"jump" + huge, "unknown command"},
        {"wait " + huge + "x", "is not a number"},
        {"frames " + huge + "x", "is not a whole number"},
        {"tap 1 2 " + huge, "too many arguments"},
        {"dump " + huge, "bad name"},
        {"lang " + huge, "expected ja or en"},
        {"wait-until " + huge + " 3", "unknown condition"},
    };
    for (const Case& c : cases) {
        ScriptCommand cmd;
        std::string error;
        EXPECT_FALSE(ParseScriptLine(c.line, 4, cmd, error)) << c.problem;
        EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error.substr(0, 300);
        EXPECT_NE(error.find(c.problem), std::string::npos) << error.substr(0, 300);
        // Enough for two quotes of 200 characters with the fixed text around them, while one uncut
        // argument would bring 2 MB.
        EXPECT_LE(error.size(), 600u) << c.problem;
        // 150 characters lie inside the 200 that are quoted, so this part must appear unchanged.
        EXPECT_NE(error.find(c.line.substr(0, 150)), std::string::npos) << "the start is quoted";
        EXPECT_NE(error.find("..."), std::string::npos) << "the cut is marked: " << error.substr(0, 300);
    }
    // At the limit the line is quoted whole, one past it is cut.
    for (size_t length : {size_t(200), size_t(201)}) {
        // "jump" supplies four characters, so 196 or 197 letters follow to make the line exactly
        // 200 or 201 long.
        const std::string line = "jump" + std::string(length - 4, 'a');
        ScriptCommand cmd;
        std::string error;
        EXPECT_FALSE(ParseScriptLine(line, 1, cmd, error));
        // One comparison serves both lengths: the whole line must be found at 200 and must not be
        // found at 201.
        EXPECT_EQ(error.find(line) != std::string::npos, length == 200) << length << ": " << error;
    }
}

}  // namespace
