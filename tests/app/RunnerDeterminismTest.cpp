// The runner as a QA tool: one seed and one script on a fresh out folder play the same game every
// time, byte for byte, however busy the machine is; the game's stored time comes from the
// virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/services/LocalHttpServer.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string& text, const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.find(needle) != std::string::npos) out.push_back(l);
    }
    return out;
}

// Busy processes, one per core, that end on their own after `seconds` even if the test dies.
class Load {
public:
    explicit Load(int seconds) {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                alarm(unsigned(seconds));
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : m_pids) kill(pid, SIGKILL);
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }
    size_t Count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

class RunnerDeterminism : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/dh_determinism_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    struct Result {
        int exit = -1;
        std::string trace, dump, save;
    };
    // One run of the program on a fresh out folder (always the same path, so the paths the
    // trace shows are the same too).
    Result RunFresh(const std::string& script) {
        const std::string out = m_dir + "/out";
        fs::remove_all(out);
        const std::string command = std::string(DH_BINARY_DIR) + "/bin/doubleheader --headless --script " +
                                    script + " --out " + out + " 2>/dev/null";
        Result r;
        const int status = std::system(command.c_str());
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.trace = ReadFile(out + "/trace.jsonl");
        r.dump = ReadFile(out + "/final.json");
        r.save = ReadFile(out + "/data/UserDefault.xml");
        return r;
    }
    std::string m_dir;
};

}  // namespace

TEST_F(RunnerDeterminism, IdleAndFiveRunsUnderLoadGiveTheSameTraceDumpAndSave) {
    // The game server accepts and never answers: its connections open and wait, on frames
    // the script fixes. The web content is the bundled one (file://), so the catalogue pass
    // downloads its lists and icons and saves, as the measured fault needed.
    testing_support::SilentServer server;
    ASSERT_GT(server.Port(), 0);
    const std::string script = m_dir + "/game.script";
    std::ofstream(script) << "seed 5\n"
                          << "server 127.0.0.1 " << server.Port() << "\n"
                          << "web file://" << DH_SOURCE_DIR << "/assets/web\n"
                          << "launch\nscene play\nwait 2\n"
                          << "drag 160 400 80 400 0.4\nwait 1\ndrag 80 400 240 400 0.6\nwait 1\n"
                          << "drag 240 400 160 400 0.3\nwait 7\ndump final\nquit\n";

    // One run on the idle machine, then five with every core busy.
    std::vector<Result> runs{RunFresh(script)};
    {
        Load load(60);
        ASSERT_GT(load.Count(), 0u);
        for (int i = 0; i < 5; ++i) runs.push_back(RunFresh(script));
    }
    const Result& first = runs[0];  // the idle run: every loaded run must equal it
    ASSERT_EQ(first.exit, 0);
    // The run did what the comparison needs: the catalogue's downloads, its save, a game.
    EXPECT_EQ(Lines(first.trace, "\"phase\":\"complete\"").size(),
              Lines(first.trace, "\"phase\":\"request\"").size());
    EXPECT_GE(Lines(first.trace, "\"phase\":\"complete\"").size(), 3u) << first.trace;
    EXPECT_FALSE(Lines(first.trace, "CopySaveDataToSDCard").empty());
    EXPECT_FALSE(Lines(first.trace, "\"event\":\"connect\"").empty());
    EXPECT_NE(first.dump.find("GameMainLayer"), std::string::npos);
    EXPECT_FALSE(first.save.empty());
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].exit, 0) << "run " << i;
        EXPECT_TRUE(runs[i].trace == first.trace) << "run " << i << " trace differs";
        EXPECT_TRUE(runs[i].dump == first.dump) << "run " << i << " dump differs";
        EXPECT_TRUE(runs[i].save == first.save) << "run " << i << " save differs";
    }
}
