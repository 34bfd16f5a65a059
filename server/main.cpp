// doubleheader-server: the reference game server. Listens on 127.0.0.1:10015 unless told
// otherwise and keeps its players in one SQLite file, or in a PostgreSQL database that several
// servers may share (--db postgresql://...).
//
//   doubleheader-server [--address A] [--port P] [--db FILE | --data-dir DIR]
//                       [--port-file FILE] [limits...] [--loops N]
//                       [--ws-port P [--ws-port-file FILE]] [--verbose | --quiet]
// (see --help for the limits).
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/GameServer.h"
#include "server/GameService.h"
#include "server/PostgresServerStore.h"
#include "server/ServerLog.h"
#include "server/SqliteServerStore.h"
#include "server/WebSocketBridge.h"

namespace {

server::GameServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server) g_server->RequestStop();
}

void Usage(FILE* out) {
    std::fprintf(out,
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
                 "  --loops N            event loop threads (default 4)\n"
                 "  --ws-port P          also listen for WebSocket clients (browsers; 0: a free port)\n"
                 "  --ws-port-file FILE  write the WebSocket port to FILE once listening\n"
                 "  --verbose, --quiet   more or fewer log lines\n");
}

// Written whole under a temporary name, so a reader never sees a partial number.
bool WritePortFile(const std::string& path, int port) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    return f && std::fprintf(f, "%d\n", port) >= 0 && std::fclose(f) == 0 &&
           std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/doubleheader-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/doubleheader-server";
    return "doubleheader-server-data";
}

// mkdir -p; true when the folder exists afterwards.
bool MakeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ParseInt(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    server::ServerOptions options;
    server::GameService::Limits limits;
    std::string dataDir, dbPath, portFile, wsPortFile;
    long wsPort = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "doubleheader-server: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (arg == "--address") {
            options.address = value("--address");
        } else if (arg == "--port") {
            if (!ParseInt(value("--port"), 0, 65535, n)) {
                std::fprintf(stderr, "doubleheader-server: bad port\n");
                return 2;
            }
            options.port = int(n);
        } else if (arg == "--data-dir") {
            dataDir = value("--data-dir");
        } else if (arg == "--db") {
            dbPath = value("--db");
        } else if (arg == "--ws-port") {
            if (!ParseInt(value("--ws-port"), 0, 65535, wsPort)) {
                std::fprintf(stderr, "doubleheader-server: bad WebSocket port\n");
                return 2;
            }
        } else if (arg == "--ws-port-file") {
            wsPortFile = value("--ws-port-file");
        } else if (arg == "--port-file") {
            portFile = value("--port-file");
        } else if (arg == "--idle-timeout-ms") {
            if (!ParseInt(value("--idle-timeout-ms"), 1, 3600000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad idle time-out\n");
                return 2;
            }
            options.idleTimeoutMs = int(n);
        } else if (arg == "--max-connections") {
            if (!ParseInt(value("--max-connections"), 1, 1000000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad connection limit\n");
                return 2;
            }
            options.maxConnections = size_t(n);
        } else if (arg == "--request-timeout-ms") {
            if (!ParseInt(value("--request-timeout-ms"), 1, 3600000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad request time-out\n");
                return 2;
            }
            options.requestTimeoutMs = int(n);
        } else if (arg == "--max-per-address") {
            if (!ParseInt(value("--max-per-address"), 1, 1000000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad per-address limit\n");
                return 2;
            }
            options.maxConnectionsPerAddress = size_t(n);
        } else if (arg == "--max-buffered-bytes") {
            if (!ParseInt(value("--max-buffered-bytes"), 65536, 1L << 40, n)) {
                std::fprintf(stderr, "doubleheader-server: bad buffer limit (at least 65536)\n");
                return 2;
            }
            options.maxBufferedBytes = size_t(n);
        } else if (arg == "--account-rate") {
            if (!ParseInt(value("--account-rate"), 0, 1000000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad account rate\n");
                return 2;
            }
            limits.accountsPerMinute = int(n);
        } else if (arg == "--tap-rate") {
            if (!ParseInt(value("--tap-rate"), 0, 1000000, n)) {
                std::fprintf(stderr, "doubleheader-server: bad tap rate\n");
                return 2;
            }
            limits.iconTapsPerMinute = int(n);
        } else if (arg == "--no-group-commit") {
            options.groupCommit = false;
        } else if (arg == "--loops") {
            if (!ParseInt(value("--loops"), 1, 64, n)) {
                std::fprintf(stderr, "doubleheader-server: bad loop count\n");
                return 2;
            }
            options.loops = int(n);
        } else if (arg == "--verbose") {
            server::SetLogLevel(server::LogLevel::kDebug);
        } else if (arg == "--quiet") {
            server::SetLogLevel(server::LogLevel::kError);
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "doubleheader-server: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    const bool postgres = dbPath.rfind("postgresql://", 0) == 0 || dbPath.rfind("postgres://", 0) == 0;
    if (dbPath.empty()) {
        if (dataDir.empty()) dataDir = DefaultDataDir();
        if (!MakeDirs(dataDir)) {
            std::fprintf(stderr, "doubleheader-server: cannot create data folder %s: %s\n", dataDir.c_str(),
                         std::strerror(errno));
            return 1;
        }
        dbPath = dataDir + "/server.sqlite3";
    }

    // SQLite: one store shared by the loops (taking turns). PostgreSQL: a connection, store and
    // service per loop, so requests run in parallel; the services share the rate limits.
    std::string error, described;
    std::vector<std::unique_ptr<server::ServerStore>> stores;
    if (postgres) {
        for (int i = 0; i < options.loops; ++i) {
            auto pg = server::PostgresServerStore::Open(dbPath, error);
            // The URL may carry a password: never echo it.
            if (!pg) {
                std::fprintf(stderr, "doubleheader-server: cannot open the PostgreSQL database: %s\n",
                             error.c_str());
                return 1;
            }
            described = pg->Describe() + " (" + std::to_string(options.loops) + " connections)";
            stores.push_back(std::move(pg));
        }
    } else {
        auto store = server::SqliteServerStore::Open(dbPath, error);
        described = dbPath;
        if (!store) {
            std::fprintf(stderr, "doubleheader-server: cannot open database %s: %s\n", dbPath.c_str(),
                         error.c_str());
            return 1;
        }
        stores.push_back(std::move(store));
    }
    std::vector<std::unique_ptr<server::GameService>> services;
    std::vector<server::RequestHandler*> handlers;
    for (auto& store : stores) {
        services.push_back(std::make_unique<server::GameService>(*store));
        if (services.size() == 1)
            services[0]->SetLimits(limits);
        else
            services.back()->ShareLimitsWith(*services[0]);
        handlers.push_back(services.back().get());
    }
    server::GameServer gameServer(handlers, options);
    if (!gameServer.Bind(error)) {
        std::fprintf(stderr, "doubleheader-server: cannot listen: %s\n", error.c_str());
        return 1;
    }

    // Browsers reach the same server through the WebSocket bridge, each by its own address.
    std::unique_ptr<server::WebSocketBridge> wsBridge;
    if (wsPort >= 0) {
        server::WebSocketOptions ws;
        ws.address = options.address;
        ws.port = int(wsPort);
        ws.requestTimeoutMs = options.requestTimeoutMs;
        ws.idleTimeoutMs = options.idleTimeoutMs;
        ws.maxConnections = options.maxConnections;
        ws.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
        ws.maxPayloadLength = options.maxPayloadLength;
        wsBridge = std::make_unique<server::WebSocketBridge>(gameServer, ws);
        error.clear();
        if (wsBridge->Bind(error) && !wsPortFile.empty() && !WritePortFile(wsPortFile, wsBridge->GetPort()))
            error = "cannot write " + wsPortFile;
        if (!error.empty()) {
            std::fprintf(stderr, "doubleheader-server: WebSocket listener: %s\n", error.c_str());
            return 1;
        }
        wsBridge->Start();
        server::Log(server::LogLevel::kInfo, "server", "WebSocket on %s:%d", ws.address.c_str(),
                    wsBridge->GetPort());
    }

    g_server = &gameServer;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!portFile.empty()) {
        // Written whole under a temporary name, so a reader never sees a partial number.
        std::string tmp = portFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", gameServer.GetPort()) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), portFile.c_str()) != 0) {
            std::fprintf(stderr, "doubleheader-server: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    server::Log(server::LogLevel::kInfo, "server", "listening on %s:%d, database %s", options.address.c_str(),
                gameServer.GetPort(), described.c_str());
    gameServer.Run();
    if (wsBridge) wsBridge->Stop();
    g_server = nullptr;
    server::Log(server::LogLevel::kInfo, "server", "stopped");
    return 0;
}
