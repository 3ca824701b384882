// Opens links on the desktop: the opener program (xdg-open) is started with
// the link as its one argument, never through a shell, and left to run on its
// own so a browser that stays open never blocks or haunts the game.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/Log.h"
#include "engine/platform/HostUrl.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#elif !defined(__ANDROID__)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace engine {
namespace {

constexpr const char* kTag = "tenrooms";
constexpr const char* kDefaultOpener = "xdg-open";

std::string& opener() {
    static std::string program = kDefaultOpener;
    return program;
}

#if !defined(__ANDROID__) && !defined(__EMSCRIPTEN__)
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program itself when it holds a slash, else the first match on PATH; "" when none.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : "";
    const char* env = std::getenv("PATH");
    std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

void writeErrno(int fd) {
    int e = errno;
    ssize_t ignored = write(fd, &e, sizeof e);
    (void)ignored;
}
#endif

}  // namespace

void setDesktopURLOpener(std::string program) {
    opener() = program.empty() ? kDefaultOpener : std::move(program);
}

// Called by the desktop host with a link openURL has already checked.
bool launchDesktopOpener(const std::string& url) {
#ifdef __EMSCRIPTEN__
    // In the browser a link opens in a new tab, and only a web link.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        logLine(LogLevel::Warn, kTag, "openURL: only http and https links open here, not %s",
                url.c_str());
        return false;
    }
    const int opened = EM_ASM_INT(
        {
            const w = window.open(UTF8ToString($0), "_blank", "noopener,noreferrer");
            return w ? 1 : 0;
        },
        url.c_str());
    // With noopener the browser hands back no window even when the tab opened.
    (void)opened;
    logLine(LogLevel::Info, kTag, "openURL: %s", url.c_str());
    return true;
#elif defined(__ANDROID__)
    logLine(LogLevel::Warn, kTag, "openURL: no host to open %s", url.c_str());
    return false;
#else
    const std::string program = opener();
    const std::string path = resolveProgram(program);
    if (path.empty()) {
        logLine(LogLevel::Warn, kTag, "openURL: %s not found; cannot open %s", program.c_str(),
                url.c_str());
        return false;
    }
    // Everything the children need is ready before fork: after it they only
    // make async-signal-safe calls.
    std::string arg0 = program;
    std::string arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        logLine(LogLevel::Warn, kTag, "openURL: pipe failed: %s", std::strerror(errno));
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(fds[0]);
        close(fds[1]);
        logLine(LogLevel::Warn, kTag, "openURL: fork failed: %s", std::strerror(e));
        return false;
    }
    if (child == 0) {
        // The middle child starts the opener and leaves at once; the opener is
        // then adopted by init and reaped there.
        close(fds[0]);
        pid_t grandchild = fork();
        if (grandchild < 0) {
            writeErrno(fds[1]);
            _exit(1);
        }
        if (grandchild == 0) {
            execv(path.c_str(), argv);
            writeErrno(fds[1]);  // only reached when exec failed
            _exit(127);
        }
        _exit(0);
    }
    close(fds[1]);
    // The pipe closes on a successful exec (close-on-exec) or carries errno.
    int err = 0;
    ssize_t n;
    do {
        n = read(fds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n > 0) {
        logLine(LogLevel::Warn, kTag, "openURL: could not start %s: %s", path.c_str(),
                std::strerror(err));
        return false;
    }
    logLine(LogLevel::Info, kTag, "openURL: %s", url.c_str());
    return true;
#endif
}

}  // namespace engine
