// xwait: starts a program and times it to its windows. For each REGEX in turn it waits for a shown
// top-level window whose whole title matches it, and prints the moment it saw it and the window's
// id. It listens to the X server's notices (windows made, shown, retitled) instead of asking again
// and again, so the program being timed has the processors to itself.
//   xwait [--timeout SECONDS] [--log FILE] [--drawn] REGEX... -- PROGRAM [ARGUMENT...]
// --drawn before a REGEX: the time is that of the first drawing into the window once it is shown
// (the X server's damage notice), not of its showing or retitling; for a program that draws its
// first picture into a window titled REGEX.
// Prints "start NS PID" as the program starts, then "NS 0xWINDOW" for each window; times are
// nanoseconds since the epoch (as `date +%s%N`). The program's output goes to FILE (else nowhere).
// After the last window xwait waits for the program to end and prints "ended STATUS" (128 + N for
// signal N). Status 1 with "ended STATUS" when the program ends before a window, or with
// "timeout" after the timeout (60 s unless told) for a window; 2 for an X display that cannot be
// reached.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Watcher {
    xcb_connection_t* x;
    xcb_atom_t netName, utf8, wmName;
    std::set<xcb_window_t> mapped;
    // The first drawing into each shown window since it was shown, ns.
    std::map<xcb_window_t, long long> drawn;
    bool damage = false;

    std::string title(xcb_window_t window) {
        for (xcb_atom_t property : {netName, wmName}) {
            const xcb_atom_t type = property == netName ? utf8 : xcb_atom_t(XCB_ATOM_STRING);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 4096), nullptr),
                &std::free);
            if (reply && reply->type != XCB_ATOM_NONE)
                return {static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
        }
        return {};
    }

    // Notices of the window's own title and mapping from now on.
    // From its making on, so that no drawing right after the showing is missed.
    void follow(xcb_window_t window) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &mask);
        if (damage) xcb_damage_create(x, xcb_generate_id(x), window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }

    bool matches(xcb_window_t window, const std::regex& pattern) {
        return mapped.count(window) && std::regex_match(title(window), pattern);
    }
};

} // namespace

int main(int argc, char** argv) {
    double timeout = 60;
    const char* log = "/dev/null";
    std::vector<std::pair<std::string, bool>> titles; // and whether its drawing is waited for
    bool drawn = false;
    int arg = 1;
    for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
        if (std::strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc) {
            timeout = std::atof(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--log") == 0 && arg + 1 < argc) {
            log = argv[++arg];
        } else if (std::strcmp(argv[arg], "--drawn") == 0) {
            drawn = true;
        } else {
            titles.emplace_back(argv[arg], drawn);
            drawn = false;
        }
    }
    if (titles.empty() || arg + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: xwait [--timeout SECONDS] [--log FILE] [--drawn] REGEX... -- PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    char** program = argv + arg + 1;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "xwait: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    Watcher w{x, Atom(x, "_NET_WM_NAME"), Atom(x, "UTF8_STRING"), XCB_ATOM_WM_NAME, {}, {}, false};
    uint8_t damageEvent = 0;
    if (const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x, &xcb_damage_id);
        extension && extension->present) {
        std::free(xcb_damage_query_version_reply(
            x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        damageEvent = extension->first_event + XCB_DAMAGE_NOTIFY;
        w.damage = true;
    }
    for (const auto& [title, wanted] : titles)
        if (wanted && !w.damage) {
            std::fprintf(stderr, "xwait: the X server cannot tell drawings (no DAMAGE extension)\n");
            return 2;
        }

    // New top-level windows first, then the ones already there: none falls between.
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &rootMask);
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &std::free);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            w.follow(children[i]);
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr), &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) w.mapped.insert(children[i]);
        }
    }
    xcb_flush(x);

    // The program gets no share of this connection.
    fcntl(xcb_get_file_descriptor(x), F_SETFD, FD_CLOEXEC);
    std::fflush(stdout);
    const long long started = NowNs();
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(program[0], program);
        std::fprintf(stderr, "xwait: %s cannot be started\n", program[0]);
        _exit(127);
    }
    if (child < 0) {
        std::fprintf(stderr, "xwait: cannot start %s\n", program[0]);
        return 2;
    }
    std::printf("start %lld %d\n", started, int(child));
    std::fflush(stdout);
    const int childFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));

    for (const auto& [title, wanted] : titles) {
        const std::regex pattern(title, std::regex::extended);
        // The window that matched and the moment to print: its match, or its first drawing.
        const auto found = [&, wanted = wanted]() -> std::pair<xcb_window_t, long long> {
            for (xcb_window_t window : w.mapped) {
                if (!std::regex_match(w.title(window), pattern)) continue;
                if (!wanted) return {window, NowNs()};
                if (const auto drawing = w.drawn.find(window); drawing != w.drawn.end())
                    return {window, drawing->second};
            }
            return {XCB_WINDOW_NONE, 0};
        };
        auto [window, when] = found();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        // An event that a reply brought along (a title read is a round trip) waits in xcb's queue,
        // not on the socket: it is taken from there before the wait on the socket.
        xcb_generic_event_t* queued = nullptr;
        while (window == XCB_WINDOW_NONE) {
            bool changed = false;
            while (xcb_generic_event_t* event = queued ? std::exchange(queued, nullptr) : xcb_poll_for_event(x)) {
                const uint8_t type = event->response_type & 0x7f;
                switch (type) {
                case XCB_CREATE_NOTIFY: {
                    // A title set before the window's own notices were asked for is read when
                    // it is shown.
                    const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    if (created->parent == root) w.follow(created->window);
                    xcb_flush(x);
                    break;
                }
                case XCB_MAP_NOTIFY:
                    w.mapped.insert(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                    changed = true;
                    break;
                case XCB_UNMAP_NOTIFY: {
                    const xcb_window_t gone = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
                    w.mapped.erase(gone);
                    w.drawn.erase(gone);
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                    w.mapped.erase(gone);
                    w.drawn.erase(gone);
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    changed |= property->atom == w.netName || property->atom == w.wmName;
                    break;
                }
                default:
                    if (w.damage && type == damageEvent) {
                        const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                        // Each notice is taken as read, so the next drawing is told too.
                        xcb_damage_subtract(x, damaged->damage, XCB_NONE, XCB_NONE);
                        xcb_flush(x);
                        if (w.mapped.count(damaged->drawable)) {
                            w.drawn.emplace(damaged->drawable, NowNs());
                            changed = true;
                        }
                    }
                    break;
                }
                std::free(event);
            }
            if (changed) std::tie(window, when) = found();
            if (window != XCB_WINDOW_NONE) break;
            if (xcb_connection_has_error(x)) {
                std::fprintf(stderr, "xwait: the X connection broke\n");
                return 2;
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::printf("ended %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                return 1;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::printf("timeout\n");
                std::fprintf(stderr, "xwait: no window \"%s\" after %g s\n", title.c_str(), timeout);
                return 1;
            }
            if ((queued = xcb_poll_for_queued_event(x))) continue;
            // The X connection and the program's end both wake the wait; without a process
            // descriptor (an old kernel) the program is looked at every 50 ms.
            pollfd fds[2] = {{xcb_get_file_descriptor(x), POLLIN, 0}, {childFd, POLLIN, 0}};
            poll(fds, childFd >= 0 ? 2 : 1, childFd >= 0 ? static_cast<int>(left.count()) : 50);
        }
        std::printf("%lld 0x%x\n", when, window);
        std::fflush(stdout);
    }
    // The program is this one's child to the end: its end is reaped and told here.
    xcb_disconnect(x);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::printf("ended %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
