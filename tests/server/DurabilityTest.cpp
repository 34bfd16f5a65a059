// Acknowledged writes survive kill -9: the server runs in a forked child on a SQLite file,
// clients create accounts from many threads (group commit shares transactions among them), the
// child is killed without warning mid-load, and every account whose answer arrived must be in
// the file. Three rounds on the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/ServerTestSupport.h"

using server_test::RawClient;

namespace {

// Runs the server in a child process; returns its pid and port (0 on failure).
pid_t StartChild(const std::string& dbPath, int& port) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        server::ServerOptions options;
        options.maxConnectionsPerAddress = 256;
        server_test::RunningServer running(dbPath, options, {0, 0});
        int p = running.Start() ? running.port() : 0;
        ssize_t ignored = write(fds[1], &p, sizeof p);
        (void)ignored;
        close(fds[1]);
        for (;;) pause();  // until killed
    }
    close(fds[1]);
    port = 0;
    if (read(fds[0], &port, sizeof port) != ssize_t(sizeof port)) port = 0;
    close(fds[0]);
    return pid;
}

TEST(DurabilityTest, AcknowledgedAccountsSurviveKillNine) {
    server_test::TempFolder dir;
    const std::string db = dir / "durable.sqlite3";
    size_t total = 0;
    for (int round = 0; round < 3; ++round) {
        int port = 0;
        pid_t child = StartChild(db, port);
        ASSERT_GT(child, 0);
        ASSERT_GT(port, 0);
        std::mutex lock;
        std::vector<std::string> acknowledged;
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int t = 0; t < 16; ++t) {
            clients.emplace_back([&] {
                for (int i = 0; i < 2000 && !stop.load(); ++i) {
                    RawClient c(port);
                    if (!c.ReadPayload(2000)) return;
                    CPacketSystemReqMakeAccount request(1);
                    if (!c.SendPacket(request)) return;
                    auto answer = c.ReadPayload(2000);
                    CPacketSystemResMakeAccount response;
                    if (!answer || !response.SetPacket(answer->data(), answer->size())) return;
                    std::lock_guard<std::mutex> guard(lock);
                    acknowledged.push_back(response.GetAccountID());
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // load runs meanwhile
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        stop = true;
        for (auto& c : clients) c.join();
        ASSERT_FALSE(acknowledged.empty());

        std::string error;
        auto store = server::SqliteServerStore::Open(db, error);
        ASSERT_TRUE(store) << error;
        size_t missing = 0;
        for (const std::string& id : acknowledged) {
            if (!store->SubmitScore(server::HashAccountId(id), 1)) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "round " << round << " of " << acknowledged.size();
        total += acknowledged.size();
    }
    std::printf("acknowledged accounts checked after kill -9: %zu\n", total);
}

}  // namespace
