#include "host/desktop/DesktopLinkOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

// Never through a shell: the URL is one argument of xdg-open, which is reaped by a thread of its
// own so it leaves no zombie.
bool OpenWebLink(const std::string& url) {
    pid_t pid = 0;
    char program[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {program, arg.data(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
