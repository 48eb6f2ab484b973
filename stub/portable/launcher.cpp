// The portable self-playing movie's launcher: a static program that needs nothing of the system
// but the kernel. It finds the runtime carried in its own file, has a checked copy of it in the
// user's cache (unpacking it the first time), and starts the player there with the runtime's own
// loader, handing it this file, opened, as the movie. The movie's bytes are read from this file
// only; nothing of the movie is ever written anywhere.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "stub/portable/runtimecache.h"

extern char** environ;

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Where a display works, the message also shows in a window, through whichever message tool the
// desktop has; stderr has it always.
[[noreturn]] void Fail(const std::string& message, bool displayWorks = true) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (displayWorks && (Set("DISPLAY") || Set("WAYLAND_DISPLAY"))) {
        const std::string title = "Self-playing movie";
        const std::vector<std::vector<std::string>> tools = {
            {"zenity", "--error", "--no-markup", "--title", title, "--text", message},
            {"kdialog", "--title", title, "--error", message},
            {"xmessage", "-center", "-title", title, "-buttons", "OK:0", "-default", "OK", message},
        };
        for (const auto& tool : tools) {
            std::vector<char*> args;
            for (const std::string& a : tool) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            pid_t pid = 0;
            if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) continue;
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) != 127) break;
        }
    }
    std::exit(1);
}

// Whether the Wayland compositor named by WAYLAND_DISPLAY takes a connection (a name is a socket
// in XDG_RUNTIME_DIR, a path names the socket itself); else `why` says what is wrong.
bool WaylandReachable(std::string& why) {
    const std::string display = std::getenv("WAYLAND_DISPLAY");
    std::string path = display;
    if (display[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') {
            why = "XDG_RUNTIME_DIR, where its socket lies, is not set";
            return false;
        }
        path = std::string(runtime) + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        why = path + ": the name is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (result != 0) why = path + ": " + std::strerror(error);
    return result == 0;
}

// What the player must not take from the caller's environment: another system's libraries,
// plugins and fonts setup would be loaded into a runtime they were not built for.
bool Dropped(const char* entry) {
    static const char* const prefixes[] = {"LD_",
                                           "QT_PLUGIN_PATH=",
                                           "QT_QPA_PLATFORM_PLUGIN_PATH=",
                                           "FONTCONFIG_",
                                           "GCONV_PATH=",
                                           "HALVANTO_MOVIE_",
                                           "HALVANTO_PASSWORD_FD=",
                                           "HALVANTO_RENDER=",
                                           "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION="};
    for (const char* p : prefixes)
        if (std::strncmp(entry, p, std::strlen(p)) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The password leaves the process list at once: unpacking may take seconds. The first "-pw"
    // password reaches the player through a pipe, never through an argument list again.
    std::string password;
    bool hasPassword = false;
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "-pw") == 0 && i + 1 < argc) {
            if (!hasPassword) {
                hasPassword = true;
                password = argv[i + 1];
            }
            std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
            ++i;
            continue;
        }
        passOn.emplace_back(argv[i]);
    }

    const int movie = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (movie < 0) Fail(std::string("Cannot open the movie: ") + std::strerror(errno));
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, argv[0]);

    std::string error;
    hv::rt::Footer footer;
    if (!hv::rt::ReadFooter(movie, footer, error)) Fail(error);
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
        Fail("No display: the movie plays on a desktop (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // The player's toolkit ends it with an abort when its display cannot be reached.
    if (std::string why; !Set("DISPLAY") && !WaylandReachable(why))
        Fail("Cannot reach the Wayland display " + std::string(std::getenv("WAYLAND_DISPLAY")) + " (" + why +
                 "): the movie plays on a desktop",
             false);

    std::string root, notice;
    int rootFd = -1;
    if (!hv::rt::OpenCacheRoot(root, rootFd, notice, error)) Fail(error);
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    const std::string name = hv::rt::RuntimeName(footer);
    bool unpacked = false;
    if (!hv::rt::PrepareRuntime(movie, footer, rootFd, name, unpacked, notice, error)) Fail(error + "\n" + root);
    // Not the user's to mend, and mended already: said where it can be read, without stopping.
    if (!notice.empty())
        std::fprintf(stderr, "The movie's player in the cache, %s/%s, %s\n", root.c_str(), name.c_str(),
                     notice.c_str());
    ::close(rootFd);

    const std::string tree = root + "/" + name + "/rt";
    const std::string loader = tree + "/lib/ld-linux-x86-64.so.2";
    const std::string libraries = tree + "/lib";
    const std::string player = tree + "/bin/Runshell";

    // The player reads the movie from this descriptor and shows this file's name.
    ::fcntl(movie, F_SETFD, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!Dropped(*e)) env.emplace_back(*e);
    env.push_back("HALVANTO_MOVIE_FD=" + std::to_string(movie));
    env.push_back(std::string("HALVANTO_MOVIE_NAME=") + self);
    env.push_back("FONTCONFIG_FILE=" + tree + "/etc/fonts/fonts.conf");
    // The runtime carries no graphics driver: mpv draws in software.
    env.push_back("HALVANTO_RENDER=software");
    // The keyboard's layout comes from the X server or the compositor, but its library wants a
    // data folder to exist: a system without one gets the runtime's empty stand-in.
    struct stat xkb {};
    if (!Set("XKB_CONFIG_ROOT") && ::stat("/usr/share/X11/xkb", &xkb) != 0)
        env.push_back("XKB_CONFIG_ROOT=" + tree + "/share/X11/xkb");
    if (Set("WAYLAND_DISPLAY") && !Set("DISPLAY") && !Set("QT_QPA_PLATFORM")) env.push_back("QT_QPA_PLATFORM=wayland");
    // Qt draws window frames on Wayland only through a client buffer integration; the runtime's
    // own draws in software (stub/portable/waylandframes.cpp), where the runtime carries it.
    struct stat frames {};
    if (::stat((tree + "/plugins/wayland-graphics-integration-client/libhvwaylandframes.so").c_str(), &frames) == 0)
        env.push_back("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=halvanto-software-frames");
    if (hasPassword) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) Fail(std::string("Cannot start the player: ") + std::strerror(errno));
        // A password is far shorter than a pipe's buffer: the write never waits for a reader.
        const bool written = password.size() < 4096 &&
                             ::write(pipeFds[1], password.data(), password.size()) == ssize_t(password.size());
        std::memset(password.data(), 0, password.size());
        ::close(pipeFds[1]);
        if (!written) Fail("Cannot start the player: the password is too long");
        ::fcntl(pipeFds[0], F_SETFD, 0);
        env.push_back("HALVANTO_PASSWORD_FD=" + std::to_string(pipeFds[0]));
    }

    std::vector<std::string> args = {argv[0], "--library-path", libraries, "--argv0", argv[0], player};
    args.insert(args.end(), passOn.begin(), passOn.end());
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(loader.c_str(), argp.data(), envp.data());
    Fail("Cannot start the player " + player + ": " + std::strerror(errno));
}
