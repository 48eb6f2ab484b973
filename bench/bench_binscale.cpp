// The Movie Bin at scale, one measurement per run (bench/bin_at_scale.sh runs the rounds and the
// references):
//   bench_binscale make DIR FOLDERS FILES   a tree of FOLDERS folders of FILES files each, four in
//                                          five of them movies (the rest .txt)
//   bench_binscale add DIR                 Add to Bin of DIR through the command
//   bench_binscale list DIR LIST           the list file of an Add to Bin of DIR, as Save writes it
//   bench_binscale load LIST               Load of LIST into an empty bin through the command
// "add" and "load" print one line: the command's wall and CPU milliseconds, the entries, and the
// bytes of memory the bin took per entry (resident set growth over the command).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

#include "core/binlist.h"
#include "main/filetreeview.h"
#include "bench/benchwindow.h"

using namespace hv;

namespace {

int64_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Make(const QByteArray& dir, int folders, int files) {
    static const char* const kinds[] = {".avi", ".hvx", ".mpg", ".mpeg", ".txt"};
    for (int d = 0; d < folders; ++d) {
        const QByteArray folder = dir + "/folder " + QByteArray::number(d);
        if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) return 1;
        for (int i = 0; i < files; ++i) {
            const QByteArray name = folder + "/clip " + QByteArray::number(i) + kinds[i % 5];
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            ::close(fd);
        }
    }
    return 0;
}

struct Window : BenchWindow {
    bool add(const QString& dir) {
        if (!w->fileTree()->revealPath(dir) || w->fileTree()->selectedNodes().size() != 1) return false;
        w->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
        return true;
    }
    int entries() const { return w->movieBin()->binModel()->size(); }
};

void Report(const char* what, double wall0, double cpu0, int64_t rss0, int entries) {
    const double wall = WallMs() - wall0, cpu = CpuMs() - cpu0;
    const int64_t grown = ResidentBytes() - rss0;
    std::printf("%s wall_ms %.0f cpu_ms %.0f entries %d bytes_per_entry %lld\n", what, wall, cpu, entries,
                static_cast<long long>(entries ? grown / entries : 0));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_binscale make DIR FOLDERS FILES | add DIR | list DIR LIST | load LIST\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    if (mode == "make" && argc == 5) return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString dir = mode == "load" ? QString() : QDir(QFile::decodeName(argv[2])).canonicalPath();
    Window win;
    if (mode == "add") {
        const int64_t rss = ResidentBytes();
        const double wall = WallMs(), cpu = CpuMs();
        if (!win.add(dir)) return 1;
        Report("add", wall, cpu, rss, win.entries());
        return 0;
    }
    if (mode == "list" && argc == 4) {
        if (!win.add(dir)) return 1;
        QList<QByteArray> lines;
        for (const BinEntry& e : win.w->movieBin()->binModel()->entries()) lines << e.data.localPath();
        QFile f(QFile::decodeName(argv[3]));
        return f.open(QIODevice::WriteOnly) && f.write(WriteBinList(lines).bytes) >= 0 ? 0 : 1;
    }
    if (mode == "load") {
        const int64_t rss = ResidentBytes();
        const double wall = WallMs(), cpu = CpuMs();
        win.w->LoadBinList(QFile::decodeName(argv[2]));
        Report("load", wall, cpu, rss, win.entries());
        return 0;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
