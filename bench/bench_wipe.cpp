// The one-pass wipe of one file, timed from the inside.
//   bench_wipe core FILE     the wipe loop alone (open, write, write through, delete)
//   bench_wipe command FILE  the Delete command with "1-Pass Wipe" through the main window:
//                            menu action, Delete dialog, Progress window, events between chunks
//   bench_wipe cancel FILE   the same command, Cancel pressed a tenth of a second in (while the
//                            writes still run, the disk not yet waited for): prints how long
//                            the command took from then to its end (the file stays)
// Prints "ms N" (and "cancel_ms N"); exit status 1 when the file was not wiped as asked.
#include <cstdio>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "core/prng.h"
#include "core/wipe.h"
#include "dialogs/delwipe.h"
#include "dialogs/progress.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "platform/osrandom.h"
#include "support/scriptedprompt.h"

using namespace hv;

namespace {

int Core(const QString& path) {
    QElapsedTimer t;
    t.start();
    PrngState prng;
    prng.osEntropy = OsRandomBytes;
    PrngSeed(prng);
    FileWipe wipe;
    if (!wipe.open(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(wipe.reason()));
        return 1;
    }
    const WipeResult r = wipe.run(prng, {});
    std::printf("ms %lld\n", static_cast<long long>(t.elapsed()));
    return r.status == WipeResult::Deleted ? 0 : 1;
}

// Early enough that a gibibyte is still being written on a fast disk: the wipe lets events run
// only between its writes, and a file already wiped is deleted before a later press is seen.
constexpr int CancelAfterMs = 100;

int Command(const QString& path, bool cancel) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    AppState app;
    hvtest::ScriptedPrompt prompt;
    TForm1 w(app, prompt);
    w.show();
    QApplication::processEvents();
    if (!w.fileTree()->revealPath(QFileInfo(path).absoluteFilePath())) return 1;
    w.fileTree()->setFocus();
    QApplication::setActiveWindow(&w);
    // The user picks "1-Pass Wipe" and presses OK.
    QTimer::singleShot(0, &w, [&w] {
        TDeleteForm* f = w.deleteForm();
        f->findChild<QRadioButton*>(QStringLiteral("MethodWipe"))->setChecked(true);
        f->accept();
    });
    QElapsedTimer t, sinceCancel;
    qint64 cancelMs = -1;
    if (cancel) {
        QTimer::singleShot(CancelAfterMs, &w, [&] {
            sinceCancel.start();
            w.progressForm()->CancelBtnClick();
        });
    }
    t.start();
    w.findChild<QAction*>(QStringLiteral("Delete1"))->trigger();
    const qint64 ms = t.elapsed();
    // From the moment the user pressed Cancel (CancelAfterMs in; a press waits for the loop to
    // let events run) to the command's end, its two messages answered at once.
    if (sinceCancel.isValid()) cancelMs = ms - CancelAfterMs;
    std::printf("ms %lld\n", static_cast<long long>(ms));
    if (cancel) {
        std::printf("cancel_ms %lld\n", static_cast<long long>(cancelMs));
        return QFileInfo::exists(path) && cancelMs >= 0 ? 0 : 1;
    }
    for (const QString& m : prompt.messages()) std::fprintf(stderr, "message: %s\n", qPrintable(m));
    return QFileInfo::exists(path) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_wipe core|command|cancel FILE\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("core")) return Core(file);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    return Command(file, mode == QLatin1String("cancel"));
}
