// The server program's command line, run as a player's operator runs it: every flag, values at
// each limit and one past it, text that is not a number, a missing value, an unknown option and
// --help; then the start-up steps the flags lead to (data folder, database, listeners, port files)
// and the ways each of them fails. A value the parser accepts is seen by following it with --help,
// which ends the program before it binds anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/ServerTestSupport.h"
#include "tests/support/TestPaths.h"

// Runs the server binary as a child process and judges it from outside by exit code, standard
// output, standard error and the files it leaves. ServerRun spawns the child with its two streams
// sent to files in a TempFolder, and a test calls Wait() or Stop() before comparing them, since
// the output is complete only once the child has ended. Parser tests add --help so that an
// accepted command line ends with 0, while a refused one ends with 2. Tests that need a running
// server use port 0 and learn the real port through WaitForPortFile(), and a start-up step that
// fails ends with 1.
extern char** environ;

namespace {

using server_test::TempFolder;

// Compared whole with what --help prints and with the tail of the unknown-option message, so any
// change to the program's help text, even in spacing, must be made here too.
const char kUsage[] =
    "usage: doubleheader-server [options]\n"
    "  --address A          IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port P             TCP port (default 10015; 0 picks a free one)\n"
    "  --data-dir DIR       data folder (default $XDG_DATA_HOME/doubleheader-server,\n"
    "                       or ~/.local/share/doubleheader-server)\n"
    "  --db FILE|URL        SQLite database file (default DATA-DIR/server.sqlite3), or a\n"
    "                       PostgreSQL URL (postgresql://... or postgres://...) that\n"
    "                       several servers may share (one connection per loop)\n"
    "  --port-file FILE     write the port to FILE once listening\n"
    "  --request-timeout-ms N  time a connection has for its whole request after\n"
    "                       the accept; bytes trickling in do not extend it (default 5000)\n"
    "  --idle-timeout-ms N  close a connection whose answer makes no progress this\n"
    "                       long (default 10000)\n"
    "  --max-connections N  connections open at once (default 4096); when full, the\n"
    "                       oldest one without a whole request is closed to make room\n"
    "  --max-per-address N  connections open at once from one address (default 32)\n"
    "  --max-buffered-bytes N  bytes of incomplete requests all connections may hold\n"
    "                       (default 8388608); over it the oldest are closed\n"
    "  --account-rate N     account creations per address per minute (default 30;\n"
    "                       0 = no limit); more are closed without an answer\n"
    "  --tap-rate N         icon taps logged per address per minute (default 120;\n"
    "                       0 = no limit); more are dropped\n"
    "  --no-group-commit    commit every write on its own (default: concurrent\n"
    "                       writes share one transaction and one sync)\n"
    "  --loops N            event loop threads (default 4; 8 on PostgreSQL)\n"
    "  --ws-port P          also listen for WebSocket clients (browsers; 0: a free port)\n"
    "  --ws-port-file FILE  write the WebSocket port to FILE once listening\n"
    "  --verbose, --quiet   more or fewer log lines\n";

// A file that cannot be opened reads as an empty string, so an expected "" does not prove that the
// file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program as a child whose standard output and error go to files of folder.
class ServerRun {
public:
    // An empty env passes on the test's own environment; a non-empty one replaces it entirely, so
    // the child sees no variable that the case did not list.
    ServerRun(const TempFolder& folder, std::vector<std::string> args, std::vector<std::string> env = {})
        : m_out(folder / "stdout"), m_err(folder / "stderr") {
        const std::string program = DH_BINARY_DIR + "/bin/doubleheader-server";
        // The program's name goes in before the pointers are collected, because inserting into the
        // vector moves its strings and would leave earlier pointers dangling.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Holds copies of the strings that envp points into, so it has to live until posix_spawn
        // has returned, as args does for argv.
        std::vector<std::string> environment;
        if (env.empty()) {
            for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        } else {
            environment = std::move(env);
        }
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC lets runs that follow one another share a folder, each starting with empty
        // output files. Two children alive at the same time need separate folders.
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn returns an error number instead of setting errno. After a failure the pid's
        // value is not to be relied on, so it is set to -1, which Started() reports and which
        // keeps the other methods from signalling or waiting for anything.
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Covers a test that leaves early through a failed ASSERT: the child is killed with a signal
    // it cannot catch and then reaped, so neither a running server nor a zombie remains. Tests
    // declare their run after its folder, so the child is gone before the folder object is
    // destroyed.
    ~ServerRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    // A copy would hold the same pid, and both objects would then kill and reap one child.
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    bool Started() const { return m_pid > 0; }
    // The exit code, or -1 when the program did not exit by itself.
    int Wait() {
        // Makes repeated calls harmless: once the child is reaped, the stored result is returned
        // again. It is -1 if the program never started.
        if (m_pid <= 0) return m_status;
        int status = 0;
        waitpid(m_pid, &status, 0);
        // After waitpid the system may give this number to another process, so it is forgotten at
        // once and neither Stop() nor the destructor can signal a stranger.
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }
    // A result of 0 means that the program caught SIGTERM and exited by itself; death by the
    // signal's default action would come back from Wait() as -1.
    int Stop() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        return Wait();
    }
    std::string Out() const { return ReadFile(m_out); }
    std::string Err() const { return ReadFile(m_err); }

private:
    std::string m_out, m_err;
    pid_t m_pid = -1;
    int m_status = -1;
};

// The number a port file holds once it is there (bounded, so a server that never writes it
// fails the test instead of hanging it); 0 when it never appears.
int WaitForPortFile(const std::string& path) {
    // The steady clock keeps the 20 seconds right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        int port = 0;
        // A missing or empty file fails the extraction and is tried again 5 ms later. A port of 0
        // counts as not written yet, which is why 0 can stand for failure in the result.
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Both limits are inclusive. They are long long because the buffer limit reaches 2 to the power of
// 40, which does not fit in 32 bits.
struct NumberFlag {
    const char* flag;
    long long min, max;
    const char* refusal;  // what stderr says of a refused value
};

// The order matters: ZeroWithASignIsAPortOfZero picks --port as entry 0 and --max-buffered-bytes
// as entry 6, so new flags belong at the end.
const NumberFlag kNumberFlags[] = {
    {"--port", 0, 65535, "bad port"},
    {"--ws-port", 0, 65535, "bad WebSocket port"},
    {"--request-timeout-ms", 1, 3600000, "bad request time-out"},
    {"--idle-timeout-ms", 1, 3600000, "bad idle time-out"},
    {"--max-connections", 1, 1000000, "bad connection limit"},
    {"--max-per-address", 1, 1000000, "bad per-address limit"},
    {"--max-buffered-bytes", 65536, 1LL << 40, "bad buffer limit (at least 65536)"},
    {"--account-rate", 0, 1000000, "bad account rate"},
    {"--tap-rate", 0, 1000000, "bad tap rate"},
    {"--loops", 1, 64, "bad loop count"},
};

// The minimum is used as the number because it lies in the flag's range, so a refusal can only
// come from the way it is written.
struct Spelling {
    const char* text;  // printf pattern with one %lld: the flag's own minimum goes there
    bool accepted;
};

// Ways of writing a number: white space may lead it, nothing may follow it; a sign is allowed.
const Spelling kSpellings[] = {
    {"%lld", true},    {"+%lld", true},   {" %lld", true},      {"\t%lld", true},  {"\n%lld", true},
    {"\v%lld", true},  {"\f%lld", true},  {"\r%lld", true},     {"  +%lld", true}, {"000%lld", true},
    {"%lld ", false},  {"%lld\n", false}, {"%lld\t", false},    {"%lldx", false},  {"x%lld", false},
    {"%lld.0", false}, {"%llde0", false}, {"+ %lld", false},    {"++%lld", false}, {"-+%lld", false},
    {"0x%lld", false}, {"%lld,0", false}, {"%lld %lld", false},
};

// The two twenty-digit values exceed 64 bits in either direction and must be refused, not wrapped
// or clamped into range. 0x10 would be 16 if hexadecimal were read, a legal value for --port among
// others.
const char* const kNotNumbers[] = {
    "", " ", "+", "-", "abc", "99999999999999999999", "-99999999999999999999", "0x10"};

// --help has to come last: options are handled in order, so placed first it would end the program
// before the arguments under test were looked at.
std::vector<std::string> WithHelp(std::vector<std::string> args) {
    args.push_back("--help");
    return args;
}

// The parser's verdict on one flag and value: accepted (then --help answers) or refused with
// the flag's message.
void ExpectValue(const TempFolder& folder, const NumberFlag& f, const std::string& value, bool accepted) {
    // The quotes make an empty value or one of white space visible in a failure message.
    SCOPED_TRACE(std::string(f.flag) + " '" + value + "'");
    // The value goes straight into argv with no shell between, so empty strings, spaces and
    // newlines reach the parser unchanged.
    ServerRun run(folder, WithHelp({f.flag, value}));
    ASSERT_TRUE(run.Started());
    if (accepted) {
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_EQ(run.Out(), kUsage);
        EXPECT_EQ(run.Err(), "");
    } else {
        // The parser stops at the bad value and never gets to --help, so standard output stays
        // empty. For --port 65536 the whole of standard error is "doubleheader-server: bad port"
        // and a newline, without the usage text.
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), std::string("doubleheader-server: ") + f.refusal + "\n");
    }
}

TEST(ServerFlagsTest, EveryNumberFlagTakesItsRangeAndRefusesOnePastEachEnd) {
    TempFolder folder;
    // For --loops, with limits 1 and 64, this accepts 1, 64 and the middle value 32, and refuses 0
    // and 65. For flags that start at 0 the value below the range is -1, so a negative number is
    // tried as well.
    for (const NumberFlag& f : kNumberFlags) {
        ExpectValue(folder, f, std::to_string(f.min), true);
        ExpectValue(folder, f, std::to_string(f.max), true);
        ExpectValue(folder, f, std::to_string((f.min + f.max) / 2), true);
        ExpectValue(folder, f, std::to_string(f.min - 1), false);
        ExpectValue(folder, f, std::to_string(f.max + 1), false);
    }
}

TEST(ServerFlagsTest, NumbersAreDecimalWithLeadingSpaceAndASignOnly) {
    TempFolder folder;
    for (const NumberFlag& f : kNumberFlags) {
        for (const Spelling& s : kSpellings) {
            char text[64];
            // The minimum is passed twice for the one pattern with two numbers; the others ignore
            // the extra argument. The pattern with leading zeros shows that numbers are not read
            // as octal: 00065536 must pass for --max-buffered-bytes, but as octal it would be
            // 27486, below the minimum.
            std::snprintf(text, sizeof text, s.text, f.min, f.min);
            ExpectValue(folder, f, text, s.accepted);
        }
        for (const char* text : kNotNumbers) ExpectValue(folder, f, text, false);
    }
}

TEST(ServerFlagsTest, ZeroWithASignIsAPortOfZero) {
    TempFolder folder;
    // Minus zero equals 0 and so lies within the port's range; the sign alone is no reason to
    // refuse it.
    ExpectValue(folder, kNumberFlags[0], "-0", true);
    ExpectValue(folder, kNumberFlags[0], "+0", true);
    // The size alone would be exactly the minimum, so this fails only if the sign is taken into
    // account.
    ExpectValue(folder, kNumberFlags[6], "-65536", false);
}

TEST(ServerFlagsTest, EveryFlagWithAValueSaysWhenItIsMissing) {
    // The ten number flags and the five that take text. A new flag with a value has to be added
    // here by hand, as the list is not built from kNumberFlags.
    const char* const kFlags[] = {"--address",
                                  "--port",
                                  "--data-dir",
                                  "--db",
                                  "--ws-port",
                                  "--ws-port-file",
                                  "--port-file",
                                  "--idle-timeout-ms",
                                  "--max-connections",
                                  "--request-timeout-ms",
                                  "--max-per-address",
                                  "--max-buffered-bytes",
                                  "--account-rate",
                                  "--tap-rate",
                                  "--loops"};
    TempFolder folder;
    for (const char* flag : kFlags) {
        SCOPED_TRACE(flag);
        // The flag stands last, so nothing is left to serve as its value. The --quiet before it
        // shows that the error message is printed even then.
        ServerRun run(folder, {"--quiet", flag});
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), std::string("doubleheader-server: ") + flag + " needs a value\n");
    }
}

TEST(ServerFlagsTest, FlagsWithoutNumbersAndSwitchesAreAccepted) {
    struct Case {
        std::vector<std::string> args;
    };
    // The parser takes text values unchecked, so even an impossible address or path gets as far as
    // --help. Such values are refused only when the start-up step that uses them runs, with exit
    // code 1 instead of 2.
    const Case kCases[] = {
        {{"--address", "not an address"}},
        {{"--address", ""}},
        {{"--data-dir", "/nowhere/at/all"}},
        {{"--db", "/nowhere/at/all.sqlite3"}},
        {{"--db", "postgresql://nobody@/nothing"}},
        {{"--port-file", "/nowhere/port"}},
        {{"--ws-port-file", "/nowhere/wsport"}},
        {{"--no-group-commit"}},
        {{"--verbose"}},
        {{"--quiet"}},
        {{"--verbose", "--quiet", "--verbose"}},
        {{"--port", "1", "--port", "2"}},
        {{"--db", "--port"}},  // a value is taken as it is, even when it looks like a flag
    };
    TempFolder folder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.front());
        ServerRun run(folder, WithHelp(c.args));
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_EQ(run.Out(), kUsage);
        EXPECT_EQ(run.Err(), "");
    }
}

TEST(ServerFlagsTest, HelpAndUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    };
    // An unknown option puts the usage text on standard error after the message, whereas a bad
    // value gives the message alone. The --port=1 case shows that a value must be a separate
    // argument.
    const Case kCases[] = {
        {{"--help"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"--help", "--port", "x"}, 0, kUsage, ""},  // the flags are read in order
        {{"--port", "x", "--help"}, 2, "", "doubleheader-server: bad port\n"},
        {{"--bogus"}, 2, "", std::string("doubleheader-server: unknown option --bogus\n") + kUsage},
        {{"--port=1"}, 2, "", std::string("doubleheader-server: unknown option --port=1\n") + kUsage},
        {{"-help"}, 2, "", std::string("doubleheader-server: unknown option -help\n") + kUsage},
        {{"port"}, 2, "", std::string("doubleheader-server: unknown option port\n") + kUsage},
        {{""}, 2, "", std::string("doubleheader-server: unknown option \n") + kUsage},
        {{"--bogus", "--help"}, 2, "", std::string("doubleheader-server: unknown option --bogus\n") + kUsage},
    };
    TempFolder folder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.front());
        ServerRun run(folder, c.args);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), c.exitCode);
        EXPECT_EQ(run.Out(), c.out);
        EXPECT_EQ(run.Err(), c.err);
    }
}

TEST(ServerFlagsTest, AServerStartsWritesItsPortsLogsAndStopsOnTerm) {
    TempFolder folder;
    const std::string db = folder / "game.sqlite3";
    // Port 0 lets the system choose free ports, so test runs cannot collide, and the two port
    // files are how the test learns the numbers.
    ServerRun run(folder, {"--port", "0", "--db", db, "--port-file", folder / "port", "--loops", "2",
                           "--ws-port", "0", "--ws-port-file", folder / "wsport"});
    ASSERT_TRUE(run.Started());
    const int port = WaitForPortFile(folder / "port");
    ASSERT_GT(port, 0);
    const int wsPort = WaitForPortFile(folder / "wsport");
    ASSERT_GT(wsPort, 0);
    // Checked while the server is still running: once the port files can be read, no temporary
    // file may remain beside them.
    EXPECT_FALSE(std::filesystem::exists(folder / "port.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "wsport.tmp"));
    EXPECT_EQ(run.Stop(), 0);
    // Read only after Stop(), since the "stopped" line is written during shutdown.
    const std::string err = run.Err();
    EXPECT_NE(err.find("[server] WebSocket on 127.0.0.1:" + std::to_string(wsPort) + "\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[server] listening on 127.0.0.1:" + std::to_string(port) + ", database " + db + "\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[server] stopped\n"), std::string::npos) << err;
    // The WebSocket line must come first. Both positions are real ones here, as the checks above
    // have already looked for the two lines.
    EXPECT_LT(err.find("WebSocket on"), err.find("listening on"));
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(run.Out(), "");
}

TEST(ServerFlagsTest, QuietLeavesOutTheStartAndStopLines) {
    TempFolder folder;
    ServerRun run(folder,
                  {"--quiet", "--port", "0", "--db", folder / "q.sqlite3", "--port-file", folder / "port"});
    ASSERT_TRUE(run.Started());
    // --quiet silences the log but not the port file, which also shows that the server is up
    // before it is told to stop.
    ASSERT_GT(WaitForPortFile(folder / "port"), 0);
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(run.Err(), "");
}

// Where the database goes without --db: --data-dir, else $XDG_DATA_HOME, else $HOME, each made
// with its parents.
TEST(ServerFlagsTest, TheDatabaseLivesInTheDataFolder) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string db;
    };
    const std::string base = folder.path();
    // Each env has at least one entry, since an empty list would bring in the test's own
    // XDG_DATA_HOME and HOME. The "xdg" case sets both variables to show which one wins, and the
    // "home" case shows that an empty XDG_DATA_HOME counts as unset.
    const Case kCases[] = {
        {"data-dir",
         {"--data-dir", base + "/a/b/c"},
         {"HOME=" + base + "/home"},
         base + "/a/b/c/server.sqlite3"},
        {"xdg",
         {},
         {"XDG_DATA_HOME=" + base + "/xdg", "HOME=" + base + "/home"},
         base + "/xdg/doubleheader-server/server.sqlite3"},
        {"home",
         {},
         {"XDG_DATA_HOME=", "HOME=" + base + "/home"},
         base + "/home/.local/share/doubleheader-server/server.sqlite3"},
        {"db wins",
         {"--db", base + "/own.sqlite3", "--data-dir", base + "/unused"},
         {"HOME=" + base},
         base + "/own.sqlite3"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--port", "0", "--port-file", folder / "port"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The port file of the previous case must go first; otherwise WaitForPortFile() would
        // return the old number at once and Stop() could reach the new server before it had
        // started.
        std::filesystem::remove(folder / "port");
        ServerRun run(folder, args, c.env);
        ASSERT_TRUE(run.Started());
        ASSERT_GT(WaitForPortFile(folder / "port"), 0) << run.Err();
        EXPECT_EQ(run.Stop(), 0);
        EXPECT_TRUE(std::filesystem::exists(c.db));
        EXPECT_NE(run.Err().find(", database " + c.db + "\n"), std::string::npos) << run.Err();
    }
    // With --db given, the data folder is not needed and must not be created.
    EXPECT_FALSE(std::filesystem::exists(base + "/unused"));
}

TEST(ServerFlagsTest, EachStartUpStepThatFailsSaysWhyAndExitsWithOne) {
    TempFolder folder;
    const std::string base = folder.path();
    {
        // A plain file where a parent folder is expected makes creating the folder fail whatever
        // the user's permissions, even for root. The inner block closes the stream, so the file is
        // complete before any child runs.
        std::ofstream file(base + "/plain");
        file << "not a folder\n";
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // the whole of stderr, or its start when prefix
        bool prefix;
    };
    // Each case gives valid values for the steps before the one it tests; the address and port
    // file cases, for example, have a database that opens. The PostgreSQL host is a folder path,
    // which libpq takes as the place of a Unix socket, so no network is involved, and
    // connect_timeout bounds the attempt.
    const Case kCases[] = {
        {"data folder",
         {"--data-dir", base + "/plain/sub"},
         "doubleheader-server: cannot create data folder " + base + "/plain/sub: Not a directory\n",
         false},
        {"database",
         {"--db", base + "/missing/x.sqlite3"},
         "doubleheader-server: cannot open database " + base + "/missing/x.sqlite3: ",
         true},
        {"postgresql",
         {"--db", "postgresql:///none?host=" + base + "/no-socket-here&connect_timeout=2"},
         "doubleheader-server: cannot open the PostgreSQL database: ",
         true},
        {"address",
         {"--db", base + "/a.sqlite3", "--address", "300.1.2.3"},
         "doubleheader-server: cannot listen: not an IPv4 address: 300.1.2.3\n",
         false},
        {"port file",
         {"--db", base + "/b.sqlite3", "--port-file", base + "/missing/port"},
         "doubleheader-server: cannot write " + base + "/missing/port\n",
         false},
        {"ws port file",
         {"--db", base + "/c.sqlite3", "--ws-port", "0", "--ws-port-file", base + "/missing/wsport"},
         "doubleheader-server: WebSocket listener: cannot write " + base + "/missing/wsport\n",
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // --quiet drops the ordinary log lines, so standard error holds just the failure message
        // and can be compared whole.
        std::vector<std::string> args = {"--quiet", "--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ServerRun run(folder, args);
        ASSERT_TRUE(run.Started());
        // 1 marks a failed start, as opposed to 2 for a refused command line.
        EXPECT_EQ(run.Wait(), 1);
        const std::string err = run.Err();
        // The database messages go on with details that are not fixed here, so only their start is
        // compared; the full text is still shown on failure.
        if (c.prefix)
            EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
        else
            EXPECT_EQ(err, c.err);
        EXPECT_EQ(run.Out(), "");
    }
}

TEST(ServerFlagsTest, ASecondServerOnATakenPortCannotListen) {
    TempFolder folder;
    ServerRun first(
        folder, {"--quiet", "--port", "0", "--db", folder / "one.sqlite3", "--port-file", folder / "port"});
    ASSERT_TRUE(first.Started());
    const int port = WaitForPortFile(folder / "port");
    // The port file appears once the first server is listening, so from here on the port is known
    // to be taken.
    ASSERT_GT(port, 0);
    // The second server needs its own folder, because both run at once and would otherwise
    // truncate and write the same output files.
    TempFolder other;
    ServerRun second(other, {"--quiet", "--port", std::to_string(port), "--db", other / "two.sqlite3"});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.Err(), "doubleheader-server: cannot listen: 127.0.0.1:" + std::to_string(port) +
                                ": Address already in use\n");
    // The failed attempt must leave the first server running and able to stop normally.
    EXPECT_EQ(first.Stop(), 0);
}

}  // namespace
