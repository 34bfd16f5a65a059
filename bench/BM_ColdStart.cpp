// Cold start: from starting the desktop program's headless runner (fork and exec) to the answer
// of its first `dump -` after one frame, i.e. the launch screen built, stepped and drawn once.
// Each iteration is a fresh process with a fresh data folder. Arg 0: the runner's own null
// renderer; arg 1: the first frame also drawn to pixels by the software canvas (`screenshot`)
// before the dump. The process's exit after the answer is not timed. The answer must name the
// launch screen, or the run fails.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/TestPaths.h"

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;   // the runner's standard input
    int out = -1;  // its standard output
};

bool Start(const std::string& program, const std::string& outDir, Child& child) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return false;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::close(fromChild[1]);
        std::string prog = program, out = outDir;
        char headless[] = "--headless", script[] = "--script", dash[] = "-", outFlag[] = "--out";
        char* argv[] = {prog.data(), headless, script, dash, outFlag, out.data(), nullptr};
        ::execv(prog.c_str(), argv);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    child = Child{pid, toChild[1], fromChild[0]};
    return true;
}

// Reads until a whole line has arrived; false on end of stream.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        line.append(buffer, size_t(n));
        if (line.find('\n') != std::string::npos) return true;
    }
}

void Finish(Child& child) {
    if (child.in >= 0) ::close(child.in);
    if (child.out >= 0) ::close(child.out);
    int status = 0;
    if (child.pid > 0 && ::waitpid(child.pid, &status, 0) != child.pid) ::kill(child.pid, SIGKILL);
    child = Child{};
}

void BM_ColdStart(benchmark::State& state) {
    const bool pixels = state.range(0) != 0;
    ::signal(SIGPIPE, SIG_IGN);  // a runner that died early must fail the run, not end it
    const std::string program = DH_BINARY_DIR + "/bin/doubleheader";
    if (!std::filesystem::exists(program)) {
        state.SkipWithError("build the doubleheader program first");
        return;
    }
    const std::string root = (std::filesystem::temp_directory_path() / "dh-bench-coldstart").string();
    const std::string script =
        pixels ? "frames 1\nscreenshot first\ndump -\n" : std::string("frames 1\ndump -\n");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string outDir = root + "/" + std::to_string(run++);
        std::filesystem::remove_all(outDir);
        std::filesystem::create_directories(outDir);
        state.ResumeTiming();

        Child child;
        if (!Start(program, outDir, child)) {
            state.SkipWithError("cannot start the runner");
            break;
        }
        std::string answer;
        const bool got = ::write(child.in, script.data(), script.size()) == ssize_t(script.size()) &&
                         ReadLine(child.out, answer);

        state.PauseTiming();
        Finish(child);
        std::filesystem::remove_all(outDir);
        state.ResumeTiming();
        if (!got || answer.find("LaunchLayer") == std::string::npos) {
            state.SkipWithError("the runner's first answer is not the launch screen");
            break;
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ColdStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
