// A throwaway PostgreSQL cluster for a test or benchmark program: started once through
// scripts/pg-throwaway in a temp folder (Unix socket only), stopped when the object goes, and
// stopped by the script's watcher should the program die first. NewDatabase gives each case a
// database of its own; Crash and Restart kill the postmaster and start the cluster again.
#pragma once

#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestPaths.h"

namespace server_test {

class PgCluster {
public:
    PgCluster() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-pg-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) return;
        m_parent = made;
        chmod(m_parent.c_str(), 0711);  // the cluster may run as another user (postgres)
        m_dir = m_parent + "/cluster";
        std::string command = Script() + " start '" + m_dir + "' " + std::to_string(getpid()) + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return;
        char line[1024];
        std::string out;
        while (std::fgets(line, sizeof line, pipe)) out += line;
        const int status = pclose(pipe);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        size_t last = out.rfind('\n');
        std::string url = last == std::string::npos ? out : out.substr(last + 1);
        if (status == 0 && url.rfind("postgresql://", 0) == 0) {
            m_url = url;
        } else {
            m_error = out;
        }
    }
    ~PgCluster() {
        if (!m_dir.empty()) {
            std::string command = Script() + " stop '" + m_dir + "' >/dev/null 2>&1";
            int ignored = std::system(command.c_str());
            (void)ignored;
        }
        std::error_code ignored;
        if (!m_parent.empty()) std::filesystem::remove_all(m_parent, ignored);
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool IsReady() const { return !m_url.empty(); }

    // The postmaster's pid (first line of its pid file), or 0.
    pid_t PostmasterPid() const {
        std::ifstream in(m_dir + "/data/postmaster.pid");
        long pid = 0;
        return in >> pid ? pid_t(pid) : 0;
    }
    // Kills the postmaster with SIGKILL, as a crash would, and waits (bounded) until it is gone.
    bool Crash() {
        const pid_t pid = PostmasterPid();
        if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
        for (int i = 0; i < 1000; ++i) {
            if (kill(pid, 0) != 0 || IsZombie(pid)) return true;
            usleep(10000);
        }
        return false;
    }
    // Starts the crashed cluster again on its data (the script retries while the old backends
    // still hold its shared memory); true once it accepts connections.
    bool Restart() {
        std::string command = Script() + " start '" + m_dir + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    const std::string& error() const { return m_error; }

    // Creates a database (name: lower-case letters, digits and '_') and returns its URL, or an
    // empty string.
    std::string NewDatabase(const std::string& name) {
        PGconn* conn = PQconnectdb(m_url.c_str());
        bool ok = PQstatus(conn) == CONNECTION_OK;
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        if (ok) {
            PGresult* r = PQexec(conn, ("DROP DATABASE IF EXISTS " + name).c_str());
            PQclear(r);
            r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok) m_error = PQresultErrorMessage(r);
            PQclear(r);
        } else {
            m_error = PQerrorMessage(conn);
        }
        PQfinish(conn);
        if (!ok) return {};
        std::string url = m_url;
        url.replace(url.find("/postgres?"), 10, "/" + name + "?");
        return url;
    }

private:
    // Dead, not yet reaped (the postmaster's parent is whoever adopted it).
    static bool IsZombie(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    }
    static std::string Script() { return "'" + DH_SOURCE_DIR + "/scripts/pg-throwaway'"; }

    std::string m_parent, m_dir, m_url, m_error;
};

}  // namespace server_test
