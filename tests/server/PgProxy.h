// PgProxy: a stand-in between the stores under test and a PostgreSQL cluster's Unix socket, in a
// folder of its own. It forwards bytes both ways; Stall cuts every connection it carries and from
// then on accepts new ones without ever reading or answering them (a database host gone behind a
// network that still completes connections); Freeze keeps every connection open but passes
// nothing more either way (the host gone in the middle of a request), and holds new ones as Stall
// does; Forward serves again (cutting what Freeze kept). One thread of its own; the calls are for
// the test's thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server_test {

class PgProxy {
public:
    // target: the cluster's socket folder (the host= of its URL); the proxy serves the same
    // port's socket name in its own folder.
    explicit PgProxy(const std::string& targetFolder) : m_target(targetFolder + "/.s.PGSQL.5432") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-pgproxy-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        m_folder = tmpl;
        m_listener = Listen(m_folder + "/.s.PGSQL.5432");
        if (m_listener < 0) return;
        if (pipe(m_wake) != 0) return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~PgProxy() {
        if (m_thread.joinable()) {
            m_stop = true;
            Wake();
            m_thread.join();
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0) close(fd);
        for (auto& p : m_pairs) CloseFds(p.first, p.second);
        for (int fd : m_held) close(fd);
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    PgProxy(const PgProxy&) = delete;
    PgProxy& operator=(const PgProxy&) = delete;

    bool IsReady() const { return m_thread.joinable(); }
    const std::string& folder() const { return m_folder; }
    // The database URL with its host= replaced by the proxy's folder.
    std::string Url(const std::string& url, const std::string& targetFolder) const {
        std::string out = url;
        const size_t at = out.find(targetFolder);
        if (at != std::string::npos) out.replace(at, targetFolder.size(), m_folder);
        return out;
    }
    void Stall() { SetMode(kStalled); }
    void Freeze() { SetMode(kFrozen); }
    void Forward() { SetMode(kForwarding); }
    // Connections accepted and held unanswered since the last Stall.
    size_t Held() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_heldCount;
    }

private:
    static int Listen(const std::string& path) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    int ConnectTarget() const {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, m_target.c_str(), std::min(m_target.size() + 1, sizeof addr.sun_path - 1));
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static void CloseFds(int a, int b) {
        close(a);
        close(b);
    }
    void Wake() {
        const char one = 1;
        ssize_t ignored = write(m_wake[1], &one, 1);
        (void)ignored;
    }
    enum Mode { kForwarding, kStalled, kFrozen };
    void SetMode(Mode mode) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_wantMode = mode;
            m_modeChanges++;
        }
        Wake();
        // Wait until the proxy's thread has applied it (cut or released what it holds).
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_appliedChanges == m_modeChanges) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Copies what is readable on from to to; false when either side ended.
    static bool Pump(int from, int to) {
        char buffer[16384];
        ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t k = send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
            if (k <= 0) return false;
            done += k;
        }
        return true;
    }
    void Serve() {
        Mode mode = kForwarding;
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_appliedChanges != m_modeChanges) {
                    mode = m_wantMode;
                    if (mode != kFrozen) {
                        for (auto& p : m_pairs) CloseFds(p.first, p.second);
                        m_pairs.clear();
                    }
                    for (int fd : m_held) close(fd);
                    m_held.clear();
                    m_heldCount = 0;
                    m_appliedChanges = m_modeChanges;
                }
            }
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // Frozen pairs are not looked at: their bytes wait unread.
            for (auto& p : m_pairs) {
                fds.push_back({p.first, short(mode == kFrozen ? 0 : POLLIN), 0});
                fds.push_back({p.second, short(mode == kFrozen ? 0 : POLLIN), 0});
            }
            if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
            if (fds[1].revents) {
                char drain[64];
                ssize_t ignored = read(m_wake[0], drain, sizeof drain);
                (void)ignored;
            }
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                const auto& a = fds[2 + 2 * i];
                const auto& b = fds[3 + 2 * i];
                bool alive = true;
                if (mode == kFrozen) {
                    // Only an end that hung up shows here; the pair is of no more use then.
                    if (a.revents || b.revents)
                        CloseFds(m_pairs[i].first, m_pairs[i].second);
                    else
                        kept.push_back(m_pairs[i]);
                    continue;
                }
                if (a.revents) alive = Pump(a.fd, b.fd);
                if (alive && b.revents) alive = Pump(b.fd, a.fd);
                if (alive)
                    kept.push_back(m_pairs[i]);
                else
                    CloseFds(m_pairs[i].first, m_pairs[i].second);
            }
            m_pairs = std::move(kept);
            if (fds[0].revents) {
                int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                if (mode != kForwarding) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_held.push_back(client);
                    m_heldCount = m_held.size();
                    continue;
                }
                int server = ConnectTarget();
                if (server < 0) {
                    close(client);
                    continue;
                }
                m_pairs.push_back({client, server});
            }
        }
    }

    std::string m_target, m_folder;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    Mode m_wantMode = kForwarding;
    unsigned m_modeChanges = 0, m_appliedChanges = 0;
    size_t m_heldCount = 0;
    std::vector<std::pair<int, int>> m_pairs;  // (store side, database side); the thread's own
    std::vector<int> m_held;                   // accepted while stalled; under m_lock
};

}  // namespace server_test
