// The https opener of the X11 backend.
#include "Platform/X11/X11UrlOpener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

extern char** environ;

namespace quenvale::platform::x11 {

bool isOpenableHttpsURL(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    // A host comes before any path, query or fragment.
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#';
}

bool openHttpsURL(const std::string& url, const std::string& opener) {
    if (!isOpenableHttpsURL(url)) return false;
    std::string program = opener;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The program blocks the signals its watcher reads and ignores SIGUSR2; the opener, and the browser it
    // may start, get every signal as usual.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGUSR2, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    // The opener may outlive the call (it can hand over to a browser); it is reaped when it ends.
    std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace quenvale::platform::x11
