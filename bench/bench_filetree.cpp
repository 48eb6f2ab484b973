// Opening a folder of 10,000 files in the File Tree, 1,000 of them programs of several
// megabytes, against plain listings of the same folder. The bytes read per opening show that
// no program is read whole: each .exe costs at most a bounded look at its version resource.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <string>

#include "main/filetreemodel.h"
#include "main/filetreeview.h"

using namespace hv;

namespace {

constexpr int FileCount = 10000;
constexpr int ExeCount = 1000;
constexpr qint64 ExeSize = 4 * 1024 * 1024;

QString folder;

// Bytes passed through read() and its kin by this process so far.
int64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

bool MakeFolder(const QString& dir, const QString& fixtures) {
    static const char* const kinds[] = {".avi", ".hvx", ".txt", ".mpg", ".jpg", ".mpeg", ".doc", ".AVI", ".srt"};
    for (int i = 0; i < FileCount; ++i) {
        const bool exe = i % (FileCount / ExeCount) == 0;
        const QString name =
            QStringLiteral("%1/clip %2%3").arg(dir).arg((i * 7919) % FileCount).arg(exe ? ".exe" : kinds[i % 9]);
        // Every fifth program is a self-playing movie, every fifth another product.
        const int sort = (i / (FileCount / ExeCount)) % 5;
        if (exe && sort < 2) {
            if (!QFile::copy(fixtures + (sort == 0 ? "/pe/hlvntexe64.exe" : "/pe/otherproduct64.exe"), name))
                return false;
        }
        QFile f(name);
        if (!f.open(QIODevice::ReadWrite)) return false;
        if (!f.resize(exe ? ExeSize : 1000 + i)) return false;
    }
    return true;
}

// Every benchmark here reports the same counters: bytes read per opening, and the rows it gives
// (names listed, or the folder's rows in the tree). The CSV output takes its columns from the
// first benchmark run and stops the program at a counter it has no column for.
void Count(benchmark::State& state, int64_t before, int64_t rows) {
    state.counters["bytes_read/iter"] = benchmark::Counter(double(BytesRead() - before) / double(state.iterations()));
    state.counters["rows"] = double(rows);
}

void BM_PlainEntryList(benchmark::State& state) {
    const int64_t before = BytesRead();
    int64_t rows = 0;
    for (auto _ : state) {
        QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        benchmark::DoNotOptimize(names);
        rows = names.size();
    }
    Count(state, before, rows);
}

// The same directory reads and stats the tree needs, without filter, nodes or sort.
void BM_PlainIteratorWithStat(benchmark::State& state) {
    const int64_t before = BytesRead();
    int64_t rows = 0;
    for (auto _ : state) {
        int64_t total = 0;
        rows = 0;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size() + it.fileInfo().lastModified().toSecsSinceEpoch();
            ++rows;
        }
        benchmark::DoNotOptimize(total);
    }
    Count(state, before, rows);
}

void BM_ModelPopulate(benchmark::State& state) {
    hv::Settings settings;
    settings.FTDisplayAll = state.range(0) != 0;
    FileTreeModel model(settings);
    model.fillDriveList();
    bool complete = false;
    const QModelIndex index = model.walkPath(folder, &complete);
    if (!complete) state.SkipWithError("folder not found");
    const int64_t before = BytesRead();
    for (auto _ : state) model.populateFolder(index);
    Count(state, before, model.rowCount(index));
}

// What the user waits for: the view opens the folder and lays out its rows.
void BM_ViewExpand(benchmark::State& state) {
    hv::Settings settings;
    FileTreeView view(settings);
    view.resize(300, 600);
    view.show();
    view.fillDriveList();
    if (!view.revealPath(folder)) state.SkipWithError("folder not found");
    const QModelIndex index = view.currentIndex();
    const int64_t before = BytesRead();
    for (auto _ : state) {
        view.collapse(index);
        view.expand(index);
        QCoreApplication::processEvents();
    }
    Count(state, before, view.model()->rowCount(index));
}

} // namespace

BENCHMARK(BM_PlainEntryList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainIteratorWithStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelPopulate)->Arg(1)->Arg(0)->ArgName("display_all")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewExpand)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    folder = dir.path();
    if (!dir.isValid() || !MakeFolder(folder, QStringLiteral(HV_FIXTURES_DIR))) {
        fprintf(stderr, "cannot build the test folder\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
