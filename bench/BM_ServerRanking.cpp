// Load on the reference game server as the game makes it: one TCP connection per request
// (connect, greeting, request, answer, close) against a database of 1 000 000 players, from 1, 16
// and 64 concurrent clients, on three back ends: SQLite (the embedded default), PostgreSQL with one
// server, and PostgreSQL with two servers on one database (clients alternate between them).
// BM_ServerRanking asks for the ranking around a random player; BM_ServerAccountCreation makes new
// accounts (group commit on, as by default). Requests per second and latency percentiles per
// connection; the CPU column is the whole process's (server and clients) per request, PostgreSQL's
// own processes not included. BM_ServerHostileRss starts the real server program and holds 4 096 hostile
// connections open on it (bare frame headers announcing 64 KiB, from 128 addresses) and reports
// its resident memory.
// Beside them, the floor of this machine for one-request connections: nginx serving a tiny file
// with "Connection: close", measured with wrk in the same run: once with one nginx worker and once
// with a worker per core; and nginx (a worker per core) under this program's own clients, so both
// sides can also be compared with the same load generator.
// The servers run with their default options except the per-address limits (every client here
// comes from 127.0.0.1); DH_BENCH_LOOPS=N overrides the loop count. The PostgreSQL cluster is a
// throwaway one (scripts/pg-throwaway) started by this program. DH_BENCH_PLAYERS=N seeds N players
// instead, for quick runs. After the table, each figure is printed as a multiple of nginx under wrk
// at the same number of clients. Every server, store, cluster and temporary folder is gone before
// the program exits.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/FloorReport.h"
#include "net/CFrameCodec.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/GameServer.h"
#include "server/GameService.h"
#include "server/PostgresServerStore.h"
#include "server/ServerLog.h"
#include "server/SqliteServerStore.h"
#include "tests/server/PgCluster.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kDefaultPlayers = 1000000;
constexpr int kMaxClients = 64;

int Players() {
    static const int players = [] {
        const char* text = std::getenv("DH_BENCH_PLAYERS");
        const int n = text ? std::atoi(text) : 0;
        return n > 0 ? n : kDefaultPlayers;
    }();
    return players;
}
using Clock = std::chrono::steady_clock;

std::string BenchAccountId(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "%032x", n + 1);
    return id;
}

std::string MakeTempFolder(const char* name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    char* made = mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string();
}

const std::vector<server::SeedPlayer>& Seeds() {
    static const std::vector<server::SeedPlayer> seeds = [] {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> score(1, 999999);
        std::vector<server::SeedPlayer> out(static_cast<size_t>(Players()));
        for (int n = 0; n < Players(); ++n) {
            auto& s = out[size_t(n)];
            s.account = server::HashAccountId(BenchAccountId(n));
            char fid[16];
            std::snprintf(fid, sizeof fid, "B%07d", n);
            s.friendId = fid;
            s.nickname = "p" + std::to_string(n % 10000000);
            s.avatarType = n % 105;
            s.bestScore = score(random);
        }
        return out;
    }();
    return seeds;
}

// The loops per server: as the server program runs them, unless DH_BENCH_LOOPS says.
int Loops(bool postgres) {
    const char* loops = std::getenv("DH_BENCH_LOOPS");
    if (loops && std::atoi(loops) > 0) return std::atoi(loops);
    return postgres ? server::kPostgresLoops : server::ServerOptions().loops;
}

size_t ResidentKiB(pid_t pid);

enum BackendKind { kSqlite = 0, kPostgresOne = 1, kPostgresTwo = 2 };
const char* const kBackendNames[] = {"sqlite", "postgresql_1_server", "postgresql_2_servers"};

class Backend;
// Made on first use and torn down by main after the runs, before any static goes: the servers
// stop, the stores close, then the cluster stops.
std::mutex g_backendLock;
std::unique_ptr<Backend> g_backends[3];
std::unique_ptr<server_test::PgCluster> g_cluster;

// One back end: its stores, services and servers (one or two), each server on its own thread,
// seeded once; lives until TearDownBackends.
class Backend {
public:
    static Backend& Get(BackendKind kind) {
        std::lock_guard<std::mutex> guard(g_backendLock);
        if (!g_backends[kind]) g_backends[kind].reset(new Backend(kind));
        return *g_backends[kind];
    }
    bool IsReady() const { return m_ready; }
    // The port a client thread uses: clients alternate between the servers.
    int port(int client) const { return m_ports[size_t(client) % m_ports.size()]; }
    const std::string& error() const { return m_error; }

    ~Backend() {
        for (auto& s : m_servers) s->RequestStop();
        for (auto& t : m_threads) t.join();
        m_servers.clear();
        m_services.clear();
        m_stores.clear();
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }

private:
    explicit Backend(BackendKind kind) {
        server::SetLogLevel(server::LogLevel::kError);
        const auto& seeds = Seeds();
        auto start = Clock::now();
        if (kind == kSqlite) {
            m_dir = MakeTempFolder("dh-bench-server");
            auto store = server::SqliteServerStore::Open(m_dir + "/bench.sqlite3", m_error);
            if (!store) return;
            if (!store->SeedPlayers(seeds)) {
                m_error = "seeding failed";
                return;
            }
            m_stores.push_back(std::move(store));
        } else {
            if (!g_cluster) g_cluster = std::make_unique<server_test::PgCluster>();
            if (!g_cluster->IsReady()) {
                m_error = "no PostgreSQL cluster: " + g_cluster->error();
                return;
            }
            std::string url = g_cluster->NewDatabase(kind == kPostgresOne ? "bench_one" : "bench_two");
            if (url.empty()) {
                m_error = g_cluster->error();
                return;
            }
            // A connection per loop of each server, as the server program opens them.
            const int servers = kind == kPostgresTwo ? 2 : 1;
            for (int i = 0; i < servers * Loops(true); ++i) {
                auto store = server::PostgresServerStore::Open(url, m_error);
                if (!store) return;
                if (i == 0 && !store->SeedPlayers(seeds)) {
                    m_error = "seeding failed";
                    return;
                }
                m_stores.push_back(std::move(store));
            }
        }
        std::fprintf(stderr, "%s: seeded %d players in %.2f s (this process now resident: %zu MB)\n",
                     kBackendNames[kind], Players(),
                     std::chrono::duration<double>(Clock::now() - start).count(),
                     ResidentKiB(getpid()) / 1024);
        const size_t perServer = kind == kSqlite ? 1 : size_t(Loops(true));
        for (auto& store : m_stores) {
            m_services.push_back(std::make_unique<server::GameService>(*store));
            m_services.back()->SetLimits({0, 0});  // the load comes from one address
        }
        for (size_t first = 0; first < m_services.size(); first += perServer) {
            std::vector<server::RequestHandler*> handlers;
            for (size_t k = 0; k < perServer; ++k) handlers.push_back(m_services[first + k].get());
            server::ServerOptions options;
            options.port = 0;
            options.maxConnectionsPerAddress = 4096;
            options.loops = Loops(kind != kSqlite);
            auto gameServer = std::make_unique<server::GameServer>(handlers, options);
            if (!gameServer->Bind(m_error)) return;
            m_ports.push_back(gameServer->GetPort());
            m_servers.push_back(std::move(gameServer));
        }
        for (auto& s : m_servers) m_threads.emplace_back([srv = s.get()] { srv->Run(); });
        m_ready = true;
    }

    std::string m_dir, m_error;
    std::vector<std::unique_ptr<server::ServerStore>> m_stores;
    std::vector<std::unique_ptr<server::GameService>> m_services;
    std::vector<std::unique_ptr<server::GameServer>> m_servers;
    std::vector<std::thread> m_threads;
    std::vector<int> m_ports;
    bool m_ready = false;
};

int ConnectLoopback(int port, const char* source = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request as the game makes it; check judges the answer. Returns false on any failure.
template <typename Check>
bool RoundTrip(int port, const std::vector<uint8_t>& requestFrame, CFrameCodec& codec, const Check& check) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    codec.Reset();
    int payloads = 0;
    bool ok = false, sent = false;
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;  // the server closes after the answer
        codec.Feed(buffer, size_t(n), [&](const uint8_t* payload, size_t length) {
            ++payloads;
            if (payloads == 2) ok = check(payload, length);
        });
        if (payloads >= 1 && !sent) {
            sent = send(fd, requestFrame.data(), requestFrame.size(), MSG_NOSIGNAL) ==
                   ssize_t(requestFrame.size());
            if (!sent) break;
        }
        if (payloads >= 2) break;
    }
    close(fd);
    return ok;
}

std::array<std::vector<double>, kMaxClients> g_latencies;  // per client thread, in ms

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// Thread 0 gathers every client's latencies (the framework waits for all of them first).
void ReportLatencies(benchmark::State& state) {
    if (state.thread_index() != 0) return;
    std::vector<double> all;
    for (int t = 0; t < state.threads(); ++t)
        all.insert(all.end(), g_latencies[size_t(t)].begin(), g_latencies[size_t(t)].end());
    state.counters["p50_ms"] = Percentile(all, 0.50);
    state.counters["p99_ms"] = Percentile(all, 0.99);
}

void BM_ServerRanking(benchmark::State& state) {
    const auto kind = BackendKind(state.range(0));
    Backend& bench = Backend::Get(kind);
    if (!bench.IsReady()) {
        state.SkipWithError(("server not ready: " + bench.error()).c_str());
        return;
    }
    const int me = state.thread_index();
    auto& latencies = g_latencies[size_t(me)];
    latencies.clear();
    std::mt19937 random(uint32_t(1000 + me));
    std::uniform_int_distribution<int> player(0, Players() - 1);
    CFrameCodec codec;
    // A few hundred prepared requests for random players, reused in turn.
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 256; ++i) {
        CPacketScoreReqRanking request(BenchAccountId(player(random)));
        request.Create();
        const uint8_t filler[3] = {1, 2, 3};
        frames.push_back(codec.Encode(request.GetData(), size_t(request.GetDataSize()), uint8_t(i), filler));
    }
    auto check = [](const uint8_t* payload, size_t length) {
        CPacketScoreResRanking ranking;
        return ranking.SetPacket(payload, length) && ranking.GetScoreResRankingInfo().size() == 13;
    };
    size_t next = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!RoundTrip(bench.port(me), frames[next++ % frames.size()], codec, check)) {
            state.SkipWithError("request failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(kBackendNames[kind]);
    ReportLatencies(state);
    if (me == 0) state.counters["players"] = Players();
}
BENCHMARK(BM_ServerRanking)
    ->ArgName("backend")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(16)
    ->Threads(64)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

void BM_ServerAccountCreation(benchmark::State& state) {
    const auto kind = BackendKind(state.range(0));
    Backend& bench = Backend::Get(kind);
    if (!bench.IsReady()) {
        state.SkipWithError(("server not ready: " + bench.error()).c_str());
        return;
    }
    const int me = state.thread_index();
    auto& latencies = g_latencies[size_t(me)];
    latencies.clear();
    CFrameCodec codec;
    CPacketSystemReqMakeAccount request(1);
    request.Create();
    const uint8_t filler[3] = {4, 5, 6};
    const std::vector<uint8_t> frame =
        codec.Encode(request.GetData(), size_t(request.GetDataSize()), uint8_t(me), filler);
    auto check = [](const uint8_t* payload, size_t length) {
        CPacketSystemResMakeAccount response;
        return response.SetPacket(payload, length) && response.GetAccountID().size() == 32;
    };
    for (auto _ : state) {
        auto start = Clock::now();
        if (!RoundTrip(bench.port(me), frame, codec, check)) {
            state.SkipWithError("account request failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(kBackendNames[kind]);
    ReportLatencies(state);
}
BENCHMARK(BM_ServerAccountCreation)
    ->ArgName("backend")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(16)
    ->Threads(64)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

// The real server program (defaults, a fresh SQLite file) under 4 096 hostile connections.
size_t ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return size_t(std::strtoull(line.c_str() + 6, nullptr, 10));
    }
    return 0;
}

void BM_ServerHostileRss(benchmark::State& state) {
    const std::string dir = MakeTempFolder("dh-bench-rss");
    const std::string portFile = dir + "/port";
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string program = DH_BINARY_DIR + "/bin/doubleheader-server";
        const std::string db = dir + "/rss.sqlite3";
        execl(program.c_str(), program.c_str(), "--port", "0", "--port-file", portFile.c_str(), "--db",
              db.c_str(), "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream(portFile) >> port;
        if (port == 0) usleep(10000);
    }
    std::vector<int> fds;
    size_t before = 0, after = 0;
    for (auto _ : state) {
        if (port == 0) {
            state.SkipWithError("server program did not start");
            break;
        }
        before = ResidentKiB(pid);
        uint8_t header[16] = {};
        CFrameCodec::WriteLE32(header + 4, 64 * 1024);
        for (int i = 0; i < 4096; ++i) {
            const std::string source = "127.0.0." + std::to_string(2 + i % 128);
            int fd = ConnectLoopback(port, source.c_str());
            if (fd < 0) break;
            ssize_t ignored = send(fd, header, sizeof header, MSG_NOSIGNAL);
            (void)ignored;
            fds.push_back(fd);
        }
        usleep(300000);  // let the server read them all
        after = ResidentKiB(pid);
    }
    state.counters["connections"] = double(fds.size());
    state.counters["rss_before_MB"] = double(before) / 1024;
    state.counters["rss_hostile_MB"] = double(after) / 1024;
    for (int fd : fds) close(fd);
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_ServerHostileRss)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The machine's floor: nginx with Connection: close, measured with wrk ----

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// nginx in a temp folder of its own (config, pid file, logs), in the foreground under a child
// process, so no root and no system paths are needed.
class Nginx {
public:
    explicit Nginx(const std::string& workers) {
        m_dir = MakeTempFolder("dh-bench-nginx");
        if (m_dir.empty()) return;
        // Workers may run as another user when started as root: the folder must be readable.
        chmod(m_dir.c_str(), 0755);
        std::filesystem::create_directories(m_dir + "/www");
        std::filesystem::create_directories(m_dir + "/tmp");
        std::ofstream(m_dir + "/www/tiny.txt") << "ok\n";
        chmod((m_dir + "/www").c_str(), 0755);
        chmod((m_dir + "/www/tiny.txt").c_str(), 0644);
        m_port = FreePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "daemon off;\n"
             << "worker_processes " << workers << ";\n"
             << "pid " << m_dir << "/nginx.pid;\n"
             << "error_log " << m_dir << "/error.log warn;\n"
             << "events { worker_connections 4096; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  client_body_temp_path " << m_dir << "/tmp/body;\n"
             << "  proxy_temp_path " << m_dir << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << m_dir << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << m_dir << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << m_dir << "/tmp/scgi;\n"
             << "  keepalive_timeout 0;\n"
             << "  server { listen 127.0.0.1:" << m_port << "; root " << m_dir << "/www; }\n"
             << "}\n";
        conf.close();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a benchmark that was killed
            std::string confPath = m_dir + "/nginx.conf", errorLog = m_dir + "/error.log";
            execlp("nginx", "nginx", "-p", m_dir.c_str(), "-c", confPath.c_str(), "-e", errorLog.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when it answers a first connection.
        for (int i = 0; i < 200 && !m_ready; ++i) {
            int fd = ConnectLoopback(m_port);
            if (fd >= 0) {
                close(fd);
                m_ready = true;
            } else {
                usleep(10000);
            }
        }
    }
    ~Nginx() {
        if (m_pid > 0) {
            kill(m_pid, SIGQUIT);  // graceful shutdown of master and workers
            int status;
            waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    bool IsReady() const { return m_ready; }
    int port() const { return m_port; }

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// wrk's "99%  1.23ms" line, in ms.
double ParseWrkLatency(const std::string& out, const char* label) {
    size_t pos = out.find(std::string(label) + " ");
    if (pos == std::string::npos) return -1;
    double value = 0;
    char unit[8] = {};
    if (std::sscanf(out.c_str() + pos + std::strlen(label), " %lf%7s", &value, unit) != 2) return -1;
    std::string u = unit;
    if (u == "us") return value / 1000;
    if (u == "ms") return value;
    if (u == "s") return value * 1000;
    return -1;
}

void RunWrkFloor(benchmark::State& state, const std::string& workers) {
    const int clients = int(state.range(0));
    Nginx nginx(workers);
    if (!nginx.IsReady()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const int threads = std::min(clients, 8);
    std::string command =
        "wrk -t" + std::to_string(threads) + " -c" + std::to_string(clients) +
        " -d5s --latency -H 'Connection: close' http://127.0.0.1:" + std::to_string(nginx.port()) +
        "/tiny.txt 2>&1";
    for (auto _ : state) {
        auto start = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("cannot run wrk");
            return;
        }
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (pclose(pipe) != 0) {
            state.SkipWithError(("wrk failed: " + out).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        double rps = 0;
        size_t pos = out.find("Requests/sec:");
        if (pos == std::string::npos || std::sscanf(out.c_str() + pos, "Requests/sec: %lf", &rps) != 1) {
            state.SkipWithError(("no rate in wrk output: " + out).c_str());
            return;
        }
        if (out.find("Non-2xx") != std::string::npos) {
            state.SkipWithError(("nginx answered errors: " + out).c_str());
            return;
        }
        state.counters["req_per_second"] = rps;
        state.counters["p50_ms"] = ParseWrkLatency(out, "50%");
        state.counters["p99_ms"] = ParseWrkLatency(out, "99%");
    }
}

// nginx again, but loaded by this program's own blocking clients (one thread per client, as for
// the game server above), so the two sides of the comparison share the same load generator.
Nginx* g_sharedNginx = nullptr;  // thread 0 starts it before the run and stops it after

void BM_NginxSameClients(benchmark::State& state) {
    if (state.thread_index() == 0) g_sharedNginx = new Nginx("auto");
    const std::string request = "GET /tiny.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    auto& latencies = g_latencies[size_t(state.thread_index())];
    latencies.clear();
    for (auto _ : state) {
        // Read after the run's start barrier, which orders it after thread 0's start.
        if (!g_sharedNginx->IsReady()) {
            state.SkipWithError("nginx did not start");
            break;
        }
        auto start = Clock::now();
        int fd = ConnectLoopback(g_sharedNginx->port());
        bool ok =
            fd >= 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
        char buffer[1024];
        std::string head;
        ssize_t n;
        while (ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            if (head.size() < 12) head.append(buffer, size_t(n));
        }
        if (fd >= 0) close(fd);
        if (!ok || head.compare(0, 12, "HTTP/1.1 200") != 0) {
            state.SkipWithError("nginx request failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (state.thread_index() == 0) {
        std::vector<double> all;
        for (int t = 0; t < state.threads(); ++t)
            all.insert(all.end(), g_latencies[size_t(t)].begin(), g_latencies[size_t(t)].end());
        state.counters["p50_ms"] = Percentile(all, 0.50);
        state.counters["p99_ms"] = Percentile(all, 0.99);
        delete g_sharedNginx;  // every client thread is past its loop here
        g_sharedNginx = nullptr;
    }
}
BENCHMARK(BM_NginxSameClients)->Threads(1)->Threads(16)->Threads(64)->UseRealTime()->MinTime(3.0);

// wrk against one nginx worker, and against one worker per core.
void BM_NginxFloorOneWorker(benchmark::State& state) {
    RunWrkFloor(state, "1");
}
void BM_NginxFloorAllCores(benchmark::State& state) {
    RunWrkFloor(state, "auto");
}
BENCHMARK(BM_NginxFloorOneWorker)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_NginxFloorAllCores)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void TearDownBackends() {
    std::lock_guard<std::mutex> guard(g_backendLock);
    for (auto& backend : g_backends) backend.reset();
    g_cluster.reset();
}

// The figures beside nginx under wrk (a worker per core) at the same number of clients: rates as
// multiples of its rate, latencies as multiples of its latency; and two servers against one.
std::vector<dhbench::CounterPair> FloorPairs() {
    std::vector<dhbench::CounterPair> pairs;
    auto name = [](const char* bench, int backend, int clients) {
        return std::string(bench) + "/backend:" + std::to_string(backend) +
               "/min_time:3.000/process_time/real_time/threads:" + std::to_string(clients);
    };
    auto nginx = [](int clients) {
        return "BM_NginxFloorAllCores/" + std::to_string(clients) + "/iterations:1/manual_time";
    };
    auto label = [](const char* what, int backend, int clients, const char* unit, const char* floor) {
        return std::string(what) + " " + kBackendNames[backend] + " " + std::to_string(clients) +
               " clients " + unit + " / " + floor;
    };
    const std::pair<const char*, const char*> benches[] = {{"BM_ServerRanking", "ranking"},
                                                           {"BM_ServerAccountCreation", "accounts"}};
    for (const auto& [bench, what] : benches) {
        for (int clients : {1, 16, 64}) {
            for (int backend = 0; backend < 3; ++backend)
                pairs.push_back({name(bench, backend, clients), "items_per_second", nginx(clients),
                                 "req_per_second", label(what, backend, clients, "req/s", "nginx")});
        }
    }
    for (int backend = 0; backend < 3; ++backend)
        pairs.push_back({name("BM_ServerRanking", backend, 64), "p99_ms", nginx(64), "p99_ms",
                         label("ranking", backend, 64, "p99", "nginx p99")});
    for (const auto& [bench, what] : benches) {
        for (int clients : {16, 64})
            pairs.push_back({name(bench, kPostgresTwo, clients), "items_per_second",
                             name(bench, kPostgresOne, clients), "items_per_second",
                             label(what, kPostgresTwo, clients, "req/s", "one server")});
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = dhbench::RunWithFloors(argc, argv, {}, FloorPairs());
    TearDownBackends();
    return status;
}
