// The SQLite store on a small disk of its own (a tmpfs the test mounts; root only, skipped
// otherwise): checkpoints keep the write-ahead log small, so the data reaches the main file; on a
// full disk writes are refused with a clear log line at a bounded rate while reads are answered;
// once space returns writes are served again; every acknowledged account is in the file and the
// file passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/ServerTestSupport.h"

using server_test::KindOf;
using server_test::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

class SmallDisk {
public:
    explicit SmallDisk(const std::string& path, const char* size) : m_path(path) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (geteuid() != 0) {
            m_why = "mounting a tmpfs needs root";
        } else if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        } else {
            m_mounted = true;
        }
    }
    ~SmallDisk() {
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }
    bool IsMounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }

private:
    std::string m_path, m_why;
    bool m_mounted = false;
};

// Fills the disk holding path to its last byte; the bytes written.
size_t FillUp(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<char> block(4096, 'x');
    size_t written = 0;
    for (size_t n; (n = std::fwrite(block.data(), 1, block.size(), f)) > 0;) {
        written += n;
        if (n < block.size()) break;
    }
    std::fclose(f);
    return written;
}

size_t FileSize(const std::string& path) {
    std::error_code e;
    const auto n = std::filesystem::file_size(path, e);
    return e ? 0 : size_t(n);
}

// The account ID of a new account, or empty when refused.
std::string MakeAccount(int port) {
    RawClient c(port);
    if (!c.ReadPayload()) return {};
    CPacketSystemReqMakeAccount request(1);
    if (!c.SendPacket(request)) return {};
    auto answer = c.ReadPayload();
    CPacketSystemResMakeAccount response;
    if (!answer || !response.SetPacket(answer->data(), answer->size())) return {};
    return response.GetAccountID();
}

bool RankingAnswered(int port, const std::string& account) {
    RawClient c(port);
    if (!c.ReadPayload()) return false;
    CPacketScoreReqRanking request(account);
    if (!c.SendPacket(request)) return false;
    auto answer = c.ReadPayload();
    return answer && KindOf(*answer) == (std::pair<int, int>{3, 3});
}

std::string IntegrityCheck(const std::string& db) {
    sqlite3* conn = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(conn);
    return result;
}

TEST(DiskFullTest, FullDiskRefusesWritesServesReadsAndWritesComeBackWithSpace) {
    server_test::TempFolder dir;
    const std::string mountPoint = dir / "disk";
    std::filesystem::create_directory(mountPoint);
    SmallDisk disk(mountPoint, "16m");
    if (!disk.IsMounted()) GTEST_SKIP() << disk.why();
    const std::string db = mountPoint + "/server.sqlite3";
    server::ServerOptions options;
    options.maxConnectionsPerAddress = 256;
    server_test::RunningServer running(db, options, {0, 0});
    ASSERT_TRUE(running.Start());
    const int port = running.port();

    // Checkpoints keep the log small: one commit after another would grow a log never
    // checkpointed well past a few MB (each commit logs whole pages), with the data not in the file.
    std::mutex lock;
    std::vector<std::string> acknowledged;
    for (int i = 0; i < 400; ++i) {
        std::string id = MakeAccount(port);
        ASSERT_FALSE(id.empty()) << i;
        acknowledged.push_back(id);
    }
    const size_t walAfterLoad = FileSize(db + "-wal");
    EXPECT_LE(walAfterLoad, size_t(5) << 20) << "write-ahead log after 400 commits";
    EXPECT_GT(FileSize(db), size_t(32) << 10) << "the data reached the main file";
    const std::string reader = acknowledged.front();
    {
        RawClient c(port);
        ASSERT_TRUE(c.ReadPayload());
        CPacketScoreSendScore score(reader, 77);
        ASSERT_TRUE(c.SendPacket(score));
        ASSERT_EQ(c.WaitEnd(), RawClient::End::kOrderly);
    }

    // The disk fills up to its last byte beside the database.
    ::testing::internal::CaptureStderr();
    const auto fullSince = Clock::now();
    ASSERT_GT(FillUp(mountPoint + "/ballast"), 0u);
    std::atomic<int> refused{0}, readsAnswered{0}, readsRefused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                std::string id = MakeAccount(port);
                if (id.empty()) {
                    ++refused;
                    (RankingAnswered(port, reader) ? readsAnswered : readsRefused)++;
                    continue;
                }
                std::lock_guard<std::mutex> guard(lock);
                acknowledged.push_back(id);
            }
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (refused.load() < 1000 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(refused.load(), 1000) << "writes refused on the full disk";

    // Space returns: writes are served again (a run of 20 in a row, bounded).
    std::filesystem::remove(mountPoint + "/ballast");
    const auto roomAgain = Clock::now();
    int run = 0;
    while (run < 20 && Clock::now() < roomAgain + std::chrono::seconds(20)) {
        std::string id = MakeAccount(port);
        run = id.empty() ? 0 : run + 1;
        if (!id.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            acknowledged.push_back(id);
        }
    }
    const double recovered = std::chrono::duration<double>(Clock::now() - roomAgain).count();
    stop = true;
    for (auto& w : writers) w.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - fullSince).count();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run, 20) << "writes served again after the space returned";
    EXPECT_GT(readsAnswered.load(), 0);
    EXPECT_EQ(readsRefused.load(), 0) << "reads refused on the full disk";

    // One clear line for the full disk, and store lines at a bounded rate (not one per request).
    EXPECT_NE(log.find("the disk is full: writes are refused until there is room, reads go on"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_NE(log.find("there is room on the disk again: writes are taken"), std::string::npos)
        << log.substr(0, 2000);
    size_t storeLines = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        storeLines += line.find("[store]") != std::string::npos;
    EXPECT_LE(double(storeLines), 3 * seconds + 10) << "store lines in " << seconds << " s";

    running.Stop();
    EXPECT_EQ(IntegrityCheck(db), "ok");
    std::string error;
    auto store = server::SqliteServerStore::Open(db, error);
    ASSERT_TRUE(store) << error;
    size_t missing = 0;
    for (const std::string& id : acknowledged)
        missing += store->SubmitScore(server::HashAccountId(id), 1) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "acknowledged accounts lost";
    std::printf(
        "write-ahead log after 400 commits %zu bytes; on the full disk: %d writes refused, %d reads "
        "answered; acknowledged %zu, missing %zu; writes back %.2f s after the space; %zu store log "
        "lines in %.1f s\n",
        walAfterLoad, refused.load(), readsAnswered.load(), acknowledged.size(), missing, recovered,
        storeLines, seconds);
}

}  // namespace
