// The built doubleheader-server as a child process on a free loopback port, with its own SQLite
// file: what a player's game meets. Start waits (bounded) for the port file the server writes once
// it listens; Pause and Resume stop and continue the process (the kernel still accepts connections
// and buffers what the game sends), so a test can order answers after the steps a player makes.
// The destructor ends the process.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestPaths.h"

extern char** environ;

namespace server_test {

class ServerProcess {
public:
    explicit ServerProcess(std::string folder) : m_folder(std::move(folder)) {}
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // extra: more flags; with withWebSocket the WebSocket listener too (see wsPort).
    bool Start(const std::vector<std::string>& extra = {}, bool withWebSocket = false) {
        const std::string program = DH_BINARY_DIR + "/bin/doubleheader-server";
        const std::string portFile = m_folder + "/server.port";
        const std::string wsPortFile = m_folder + "/server.wsport";
        const std::string db = m_folder + "/server.sqlite3";
        std::vector<std::string> args = {program, "--address",   "127.0.0.1", "--port",  "0", "--db",
                                         db,      "--port-file", portFile,    "--loops", "1", "--quiet"};
        if (withWebSocket) args.insert(args.end(), {"--ws-port", "0", "--ws-port-file", wsPortFile});
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return false;
        }
        // Bounded: a server that does not come up fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(portFile);
            std::ifstream ws(wsPortFile);
            int port = 0, wsPort = 0;
            if (in >> port && port > 0 && (!withWebSocket || (ws >> wsPort && wsPort > 0))) {
                m_port = port;
                m_wsPort = wsPort;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void Pause() {
        if (m_pid > 0) kill(m_pid, SIGSTOP);
    }
    void Resume() {
        if (m_pid > 0) kill(m_pid, SIGCONT);
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGCONT);
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    int port() const { return m_port; }
    int wsPort() const { return m_wsPort; }
    pid_t pid() const { return m_pid; }

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_wsPort = 0;
};

}  // namespace server_test
