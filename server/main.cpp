// doubleheader-server: the reference game server. Listens on 127.0.0.1:10015 unless told
// otherwise and keeps its players in one SQLite file, or in a PostgreSQL database that several
// servers may share (--db postgresql://...).
//
//   doubleheader-server [--address A] [--port P] [--db FILE | --data-dir DIR]
//                       [--port-file FILE] [limits...] [--loops N]
//                       [--ws-port P [--ws-port-file FILE]] [--verbose | --quiet]
// (see --help for the limits).
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Numbers.h"
#include "server/GameServer.h"
#include "server/GameService.h"
#include "server/PostgresServerStore.h"
#include "server/ServerLog.h"
#include "server/SqliteServerStore.h"
#include "server/WebSocketBridge.h"

namespace {

// A signal handler gets nothing but the signal number, so it reaches the server through this
// pointer. main() sets it before installing the handler and clears it once Run() has returned. Not
// owned.
server::GameServer* g_server = nullptr;

// Only asks for a stop; the shutting down happens in main() after Run() returns, outside the
// handler. The null test covers a signal that comes after main() has cleared the pointer.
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
                 "  --loops N            event loop threads (default 4; 8 on PostgreSQL)\n"
                 "  --ws-port P          also listen for WebSocket clients (browsers; 0: a free port)\n"
                 "  --ws-port-file FILE  write the WebSocket port to FILE once listening\n"
                 "  --verbose, --quiet   more or fewer log lines\n");
}

// Written whole under a temporary name, so a reader never sees a partial number.
bool WritePortFile(const std::string& path, int port) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    // The number counts as written only when fclose() succeeds too, since buffered output may
    // reach the file only there. The rename comes last, so a failure before it leaves an earlier
    // port file untouched.
    return f && std::fprintf(f, "%d\n", port) >= 0 && std::fclose(f) == 0 &&
           std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A variable that is set but empty counts as unset, otherwise the folder would land at the root as
// /doubleheader-server. With neither variable usable the result is relative to the working
// directory.
std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/doubleheader-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/doubleheader-server";
    return "doubleheader-server-data";
}

// mkdir -p; true when the folder exists afterwards.
bool MakeDirs(const std::string& path) {
    // Creates each prefix in turn: for /a/b the calls are mkdir("/a") and mkdir("/a/b"). Starting
    // at 1 skips a leading slash, which would give an empty part, and pos == path.size() takes the
    // last part, which has no slash after it. An empty path skips the loop and fails at the stat()
    // below.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // mkdir() reports EEXIST for a plain file of that name too, so the end result is checked to be
    // a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the command line sets.
struct Settings {
    server::ServerOptions options;
    server::GameService::Limits limits;
    std::string dataDir, dbPath, portFile, wsPortFile;
    long long wsPort = -1;  // no WebSocket listener
    bool loopsGiven = false;
};

// A flag's number, in strtol's spelling, which the flags have always had: white space may lead
// it, nothing may follow it.
bool ParseNumber(const char* text, long long min, long long max, long long& out) {
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    const std::string number = text;
    if (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) return false;
    return eng::ParseInt(number, min, max, &out);
}

struct NumberFlag {
    const char* name;
    long long min, max;
    const char* refusal;  // the message for a value outside [min, max] or not a number
    void (*store)(Settings&, long long);
};

const NumberFlag kNumberFlags[] = {
    {"--port", 0, 65535, "bad port", [](Settings& s, long long n) { s.options.port = int(n); }},
    {"--ws-port", 0, 65535, "bad WebSocket port", [](Settings& s, long long n) { s.wsPort = n; }},
    {"--idle-timeout-ms", 1, 3600000, "bad idle time-out",
     [](Settings& s, long long n) { s.options.idleTimeoutMs = int(n); }},
    {"--max-connections", 1, 1000000, "bad connection limit",
     [](Settings& s, long long n) { s.options.maxConnections = size_t(n); }},
    {"--request-timeout-ms", 1, 3600000, "bad request time-out",
     [](Settings& s, long long n) { s.options.requestTimeoutMs = int(n); }},
    {"--max-per-address", 1, 1000000, "bad per-address limit",
     [](Settings& s, long long n) { s.options.maxConnectionsPerAddress = size_t(n); }},
    {"--max-buffered-bytes", 65536, 1LL << 40, "bad buffer limit (at least 65536)",
     [](Settings& s, long long n) { s.options.maxBufferedBytes = size_t(n); }},
    {"--account-rate", 0, 1000000, "bad account rate",
     [](Settings& s, long long n) { s.limits.accountsPerMinute = int(n); }},
    {"--tap-rate", 0, 1000000, "bad tap rate",
     [](Settings& s, long long n) { s.limits.iconTapsPerMinute = int(n); }},
    {"--loops", 1, 64, "bad loop count",
     [](Settings& s, long long n) {
         s.options.loops = int(n);
         s.loopsGiven = true;
     }},
};

struct TextFlag {
    const char* name;
    void (*store)(Settings&, const char*);
};

const TextFlag kTextFlags[] = {
    {"--address", [](Settings& s, const char* v) { s.options.address = v; }},
    {"--data-dir", [](Settings& s, const char* v) { s.dataDir = v; }},
    {"--db", [](Settings& s, const char* v) { s.dbPath = v; }},
    {"--ws-port-file", [](Settings& s, const char* v) { s.wsPortFile = v; }},
    {"--port-file", [](Settings& s, const char* v) { s.portFile = v; }},
};

constexpr int kGoOn = -1;  // the command line is read: start the server

// Reads the flag at argv[i] (and its value, moving i past it) into settings; kGoOn, or the exit
// code the program ends with.
int ReadFlag(int argc, char** argv, int& i, Settings& settings) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "doubleheader-server: %s needs a value\n", name);
            return nullptr;
        }
        return argv[++i];
    };
    for (const NumberFlag& flag : kNumberFlags) {
        if (arg != flag.name) continue;
        const char* text = value(flag.name);
        if (!text) return 2;
        long long n = 0;
        if (!ParseNumber(text, flag.min, flag.max, n)) {
            std::fprintf(stderr, "doubleheader-server: %s\n", flag.refusal);
            return 2;
        }
        flag.store(settings, n);
        return kGoOn;
    }
    for (const TextFlag& flag : kTextFlags) {
        if (arg != flag.name) continue;
        const char* text = value(flag.name);
        if (!text) return 2;
        flag.store(settings, text);
        return kGoOn;
    }
    if (arg == "--no-group-commit") {
        settings.options.groupCommit = false;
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
    return kGoOn;
}

// The flags in order; kGoOn, or the exit code of the first flag that ends the program.
int ReadFlags(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const int verdict = ReadFlag(argc, argv, i, settings);
        if (verdict != kGoOn) return verdict;
    }
    return kGoOn;
}

bool IsPostgresUrl(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// Without --db, the SQLite file in the data folder, which is made with its parents.
bool ChooseDatabase(Settings& settings) {
    if (!settings.dbPath.empty()) return true;
    if (settings.dataDir.empty()) settings.dataDir = DefaultDataDir();
    if (!MakeDirs(settings.dataDir)) {
        std::fprintf(stderr, "doubleheader-server: cannot create data folder %s: %s\n",
                     settings.dataDir.c_str(), std::strerror(errno));
        return false;
    }
    settings.dbPath = settings.dataDir + "/server.sqlite3";
    return true;
}

// SQLite: one store shared by the loops (taking turns). PostgreSQL (a URL given with --db): a
// connection and store per loop, so requests run in parallel. described names the database for
// the start-up line.
bool OpenStores(const Settings& settings, bool postgres,
                std::vector<std::unique_ptr<server::ServerStore>>& stores, std::string& described) {
    std::string error;
    if (postgres) {
        for (int i = 0; i < settings.options.loops; ++i) {
            auto pg = server::PostgresServerStore::Open(settings.dbPath, error);
            // The URL may carry a password: never echo it.
            if (!pg) {
                std::fprintf(stderr, "doubleheader-server: cannot open the PostgreSQL database: %s\n",
                             error.c_str());
                return false;
            }
            described = pg->Describe() + " (" + std::to_string(settings.options.loops) + " connections)";
            stores.push_back(std::move(pg));
        }
        return true;
    }
    auto store = server::SqliteServerStore::Open(settings.dbPath, error);
    described = settings.dbPath;
    if (!store) {
        std::fprintf(stderr, "doubleheader-server: cannot open database %s: %s\n", settings.dbPath.c_str(),
                     error.c_str());
        return false;
    }
    stores.push_back(std::move(store));
    return true;
}

// A service per store; the services share the first one's rate limits.
std::vector<server::RequestHandler*> MakeServices(
    const std::vector<std::unique_ptr<server::ServerStore>>& stores,
    const server::GameService::Limits& limits, std::vector<std::unique_ptr<server::GameService>>& services) {
    std::vector<server::RequestHandler*> handlers;
    for (auto& store : stores) {
        services.push_back(std::make_unique<server::GameService>(*store));
        if (services.size() == 1)
            services[0]->SetLimits(limits);
        else
            services.back()->ShareLimitsWith(*services[0]);
        handlers.push_back(services.back().get());
    }
    return handlers;
}

// Browsers reach the same server through the WebSocket bridge, each by its own address; it takes
// the game server's limits. Null (and a message) when it cannot listen.
std::unique_ptr<server::WebSocketBridge> StartWebSocket(const Settings& settings,
                                                        server::GameServer& gameServer) {
    const server::ServerOptions& options = settings.options;
    server::WebSocketOptions ws;
    ws.address = options.address;
    ws.port = int(settings.wsPort);
    ws.requestTimeoutMs = options.requestTimeoutMs;
    ws.idleTimeoutMs = options.idleTimeoutMs;
    ws.maxConnections = options.maxConnections;
    ws.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    ws.maxPayloadLength = options.maxPayloadLength;
    auto bridge = std::make_unique<server::WebSocketBridge>(gameServer, ws);
    std::string error;
    if (bridge->Bind(error) && !settings.wsPortFile.empty() &&
        !WritePortFile(settings.wsPortFile, bridge->GetPort()))
        error = "cannot write " + settings.wsPortFile;
    if (!error.empty()) {
        std::fprintf(stderr, "doubleheader-server: WebSocket listener: %s\n", error.c_str());
        return nullptr;
    }
    bridge->Start();
    server::Log(server::LogLevel::kInfo, "server", "WebSocket on %s:%d", ws.address.c_str(),
                bridge->GetPort());
    return bridge;
}

// SIGINT and SIGTERM stop the server; a peer gone mid-send is an error return, not a signal.
void InstallSignals(server::GameServer& gameServer) {
    g_server = &gameServer;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Listens, serves until a signal and stops; the exit code.
int Serve(const Settings& settings, const std::vector<server::RequestHandler*>& handlers,
          const std::string& described) {
    server::GameServer gameServer(handlers, settings.options);
    std::string error;
    if (!gameServer.Bind(error)) {
        std::fprintf(stderr, "doubleheader-server: cannot listen: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<server::WebSocketBridge> wsBridge;
    if (settings.wsPort >= 0 && !(wsBridge = StartWebSocket(settings, gameServer))) return 1;
    InstallSignals(gameServer);
    if (!settings.portFile.empty() && !WritePortFile(settings.portFile, gameServer.GetPort())) {
        std::fprintf(stderr, "doubleheader-server: cannot write %s\n", settings.portFile.c_str());
        return 1;
    }
    server::Log(server::LogLevel::kInfo, "server", "listening on %s:%d, database %s",
                settings.options.address.c_str(), gameServer.GetPort(), described.c_str());
    gameServer.Run();
    if (wsBridge) wsBridge->Stop();
    g_server = nullptr;
    server::Log(server::LogLevel::kInfo, "server", "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const int verdict = ReadFlags(argc, argv, settings); verdict != kGoOn) return verdict;
    // Only --db names a PostgreSQL database, never a path made from the data folder.
    const bool postgres = IsPostgresUrl(settings.dbPath);
    if (postgres && !settings.loopsGiven) settings.options.loops = server::kPostgresLoops;
    if (!ChooseDatabase(settings)) return 1;
    std::string described;
    std::vector<std::unique_ptr<server::ServerStore>> stores;
    if (!OpenStores(settings, postgres, stores, described)) return 1;
    std::vector<std::unique_ptr<server::GameService>> services;
    const std::vector<server::RequestHandler*> handlers = MakeServices(stores, settings.limits, services);
    return Serve(settings, handlers, described);
}
