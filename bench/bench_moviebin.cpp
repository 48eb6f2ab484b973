// The Movie Bin with 10,000 movies in 100 folders: Add to Bin of the folder through the
// command (folder walk, filter, entries, the Progress window's events once per folder) against
// a plain recursive listing with the same stats; a whole-list sort; loading the same entries
// from a list file.
#include <benchmark/benchmark.h>

#include <memory>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "core/binlist.h"
#include "main/filetreemodel.h"
#include "main/filetreeview.h"
#include "bench/benchwindow.h"

using namespace hv;

namespace {

constexpr int Folders = 100, FilesPerFolder = 100;
QString root;

bool MakeTree(const QString& dir) {
    static const char* const kinds[] = {".avi", ".hvx", ".mpg", ".AVI", ".txt"};
    for (int d = 0; d < Folders; ++d) {
        const QString folder = QStringLiteral("%1/movies/folder %2").arg(dir).arg(d);
        if (!QDir().mkpath(folder)) return false;
        for (int i = 0; i < FilesPerFolder; ++i) {
            QFile f(QStringLiteral("%1/clip %2%3").arg(folder).arg((i * 37) % FilesPerFolder).arg(kinds[i % 5]));
            if (!f.open(QIODevice::WriteOnly) || !f.resize(1000 + i)) return false;
        }
    }
    return true;
}

struct Window : BenchWindow {
    bool selectMovies() {
        if (!w->fileTree()->revealPath(root + "/movies")) return false;
        return w->fileTree()->selectedNodes().size() == 1;
    }
};

// Every benchmark here reports the same counter, "entries" (files listed, or entries in the Movie
// Bin): the CSV output takes its columns from the first benchmark run and stops the program at a
// counter it has no column for.
void BM_PlainRecursiveListing(benchmark::State& state) {
    int64_t files = 0;
    for (auto _ : state) {
        int64_t total = 0;
        files = 0;
        QDirIterator it(root + "/movies", QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size() + it.fileInfo().lastModified().toSecsSinceEpoch();
            ++files;
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["entries"] = double(files);
}

void BM_AddToBin(benchmark::State& state) {
    Window win;
    if (!win.selectMovies()) state.SkipWithError("folder not found");
    for (auto _ : state) {
        win.w->findChild<QAction*>("Add1")->trigger();
        state.PauseTiming();
        state.counters["entries"] = win.w->movieBin()->binModel()->size();
        win.w->movieBin()->binModel()->clear();
        state.ResumeTiming();
    }
}

void BM_SortWholeBin(benchmark::State& state) {
    Window win;
    if (!win.selectMovies()) state.SkipWithError("folder not found");
    win.w->findChild<QAction*>("Add1")->trigger();
    const char* items[] = {"MBPathSort", "MBNameSort", "MBSizeSort"};
    for (auto _ : state) win.w->findChild<QAction*>(items[state.range(0)])->trigger();
    state.counters["entries"] = win.w->movieBin()->binModel()->size();
}

void BM_LoadBinList(benchmark::State& state) {
    Window win;
    if (!win.selectMovies()) state.SkipWithError("folder not found");
    win.w->findChild<QAction*>("Add1")->trigger();
    QList<QByteArray> lines;
    for (const BinEntry& e : win.w->movieBin()->binModel()->entries()) lines << e.data.localPath();
    const QString list = root + "/list.hmb";
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(WriteBinList(lines).bytes) < 0) state.SkipWithError("cannot write list");
    f.close();
    for (auto _ : state) {
        win.w->movieBin()->binModel()->clear();
        win.w->LoadBinList(list);
    }
    state.counters["entries"] = win.w->movieBin()->binModel()->size();
}

} // namespace

BENCHMARK(BM_PlainRecursiveListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddToBin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortWholeBin)->DenseRange(0, 2)->ArgName("path_name_size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    root = QDir(dir.path()).canonicalPath();
    if (!dir.isValid() || !MakeTree(root)) {
        fprintf(stderr, "cannot build the test folder\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
