// --realtime against the real game server: game time then passes at the wall clock's pace, so a
// script written as a player plays (no hand-made pauses) sees the server's answers: the avatar
// upload of a first start reaches the server, and the VS opening's 2 s wait gets the challenger.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/PlayerIds.h"
#include "server/SqliteServerStore.h"
#include "tests/support/TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The server program on a free loopback port, stopped (SIGTERM) when the object goes.
class ServerProcess {
public:
    ServerProcess(const std::string& db, const std::string& portFile) {
        const std::string program = std::string(DH_BINARY_DIR) + "/bin/doubleheader-server";
        // Connections the game leaves open (the avatar upload has no answer) close soon.
        std::vector<std::string> args = {program, "--db",        db,       "--port",
                                         "0",     "--port-file", portFile, "--idle-timeout-ms",
                                         "300",   "--quiet"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
        for (int i = 0; i < 500 && m_pid > 0 && m_port == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> m_port)) m_port = 0;
            if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() { Stop(); }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

int CountPlayersNamed(const std::string& db, const std::string& nickname) {
    sqlite3* handle = nullptr;
    int count = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM players WHERE nickname = ?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, nickname.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return count;
}

class RunnerRealtime : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/dh_realtime_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string m_dir;
};

}  // namespace

TEST_F(RunnerRealtime, AFirstStartUploadsTheAvatarAndTheNextGameMeetsAChallenger) {
    const std::string db = m_dir + "/server.sqlite3";
    {
        // One other player with a score: the challenger the server will offer.
        std::string error;
        auto store = server::SqliteServerStore::Open(db, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(
            store->SeedPlayers({{server::HashAccountId("rival-account"), "RVAX2345", "Rival", 7, 40}}));
    }
    ServerProcess server(db, m_dir + "/port");
    ASSERT_GT(server.Port(), 0);

    // As a player: the title, the first-use avatar screen (nickname, close), then a game.
    const std::string script = m_dir + "/player.script";
    std::ofstream(script) << "server 127.0.0.1 " << server.Port() << "\n"
                          << "launch\n"
                          << "wait-until scene TitleLayer 5\n"
                          << "wait-until idle 5\n"  // the account
                          << "tap 160 240\ntype Bob\nenter\nframes 2\n"
                          << "tap 296 80\nwait 1\n"  // close: the upload goes
                          << "scene play\n"
                          << "wait-until node VSModeWindow 4\n"
                          << "dump vs\nquit\n";
    const std::string out = m_dir + "/out";
    const std::string command = std::string(DH_BINARY_DIR) +
                                "/bin/doubleheader --headless --realtime --script " + script + " --out " +
                                out + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    server.Stop();  // every change is on disk before the server answers; stopped, the file is ours

    const std::string trace = ReadFile(out + "/trace.jsonl");
    EXPECT_NE(trace.find("\"condition\":\"scene TitleLayer\",\"ended\":\"condition\""), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\"condition\":\"node VSModeWindow\",\"ended\":\"condition\""), std::string::npos)
        << trace;
    EXPECT_NE(ReadFile(out + "/vs.json").find("\"text\": \"Rival\""), std::string::npos)
        << "the VS panel names the challenger";
    EXPECT_EQ(CountPlayersNamed(db, "Bob"), 1) << "the avatar upload was written";
}
