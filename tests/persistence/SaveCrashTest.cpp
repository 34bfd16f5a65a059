// Saves killed at random moments by SIGKILL in a child process; the next load must find the last
// finished save or the one under way, never the initial values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/base/Log.h"
#include "persistence/CSettings.h"
#include "persistence/SaveStoreFixture.h"
#include "persistence/SettingsSamples.h"

namespace {

struct Report {
    char what;  // 'L' loaded, 'S' save started, 'D' save done
    int n;
};

void Send(int fd, char what, int n) {
    Report r{what, n};
    (void)!::write(fd, &r, sizeof(r));
}

// The child: load like a starting game, then save ever newer values until killed.
[[noreturn]] void SaveForever(int fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    eng::SetLogToStderr(false);
    eng::UserDefault::Purge();
    CSettings settings;
    settings.Load();
    int n = settings.m_playCount;
    Send(fd, 'L', n);
    for (int i = 0; i < 100000; ++i) {
        ++n;
        FillSettings(settings, n);
        Send(fd, 'S', n);
        settings.Save();
        Send(fd, 'D', n);
    }
    _exit(0);
}

class SaveCrashTest : public SaveStoreTest {
protected:
    // Temporary files of the store's flush ("UserDefault.xml." and six characters) in its folder.
    int TemporaryFiles() const {
        const std::string prefix = std::string(eng::UserDefault::kFileName) + ".";
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) ++count;
        }
        return count;
    }
};

}  // namespace

TEST_F(SaveCrashTest, AKilledSaveLeavesTheLastFinishedOrTheNewSave) {
    {
        CSettings first;
        FillSettings(first, 1);
        first.Save();
    }
    int lastLoaded = 1;
    int roundsStoreMissing = 0;
    int roundsWithBackup = 0;
    int roundsWithTemporary = 0;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMicros(0, 4000);

    for (int round = 0; round < 200; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            SaveForever(fds[1]);
        }
        ::close(fds[1]);

        Report loaded{};
        ASSERT_EQ(::read(fds[0], &loaded, sizeof(loaded)), static_cast<ssize_t>(sizeof(loaded)));
        ASSERT_EQ(loaded.what, 'L');
        ASSERT_EQ(loaded.n, lastLoaded) << "round " << round << ": the child loaded something else";
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        int lastDone = lastLoaded;
        int lastStarted = lastLoaded;
        Report r{};
        while (::read(fds[0], &r, sizeof(r)) == static_cast<ssize_t>(sizeof(r))) {
            if (r.what == 'S') lastStarted = r.n;
            if (r.what == 'D') lastDone = r.n;
        }
        ::close(fds[0]);

        if (!Exists(StorePath())) ++roundsStoreMissing;
        if (Exists(BackupPath())) ++roundsWithBackup;
        if (TemporaryFiles() > 0) ++roundsWithTemporary;

        eng::UserDefault::Purge();
        CSettings after;
        after.Load();
        // Opening the store cleared what a flush killed half way left.
        ASSERT_EQ(TemporaryFiles(), 0) << "round " << round;
        const int n = after.m_playCount;
        ASSERT_TRUE(n == lastDone || n == lastStarted)
            << "round " << round << ": loaded " << n << ", last finished " << lastDone << ", under way "
            << lastStarted;
        CSettings expected;
        FillSettings(expected, n);
        ExpectSameSave(expected, after);
        if (HasFailure()) return;
        lastLoaded = n;
    }
    // The kills must have landed inside the dangerous window (old store set aside, new one not
    // yet in place), or this test proved nothing.
    EXPECT_GT(roundsStoreMissing, 0);
    EXPECT_GE(roundsWithBackup, roundsStoreMissing);
    RecordProperty("roundsStoreMissing", roundsStoreMissing);
    RecordProperty("roundsWithBackup", roundsWithBackup);
    RecordProperty("roundsWithTemporary", roundsWithTemporary);
}
