// Play and Create thumbnail where libmpv and FFmpeg cannot be loaded (the test runs with a
// library path whose files of those names are no libraries, see tests/CMakeLists.txt): the main
// window works without them, and each command says in its own error message which library is
// missing and for which file, instead of the program failing to start or crashing.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "main/binview.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "player/player.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

class WithoutMediaLibrariesTest : public QObject {
    Q_OBJECT

private slots:
    void commandsSayWhichLibraryIsMissing() {
        QVERIFY2(qEnvironmentVariableIsSet("LD_LIBRARY_PATH"), "run by ctest, with the unusable libraries first");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = QDir(tmp.path()).canonicalPath() + "/";
        // Never read: each command stops at the library before it looks into the file.
        QFile movie(dir + "clip.avi");
        QVERIFY(movie.open(QIODevice::WriteOnly));
        movie.write(QByteArray(4096, 'm'));
        movie.close();

        AppState app;
        app.store = std::make_unique<QSettings>(tmp.filePath("t.conf"), QSettings::IniFormat);
        ScriptedPrompt prompt;
        TForm1 w(app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);

        QVERIFY(w.fileTree()->revealPath(dir + "clip.avi"));
        w.fileTree()->setFocus();
        w.findChild<QAction*>(QStringLiteral("Play1"))->trigger();
        QTRY_COMPARE(prompt.errors().size(), 1);
        QVERIFY(!w.playerForm()->isVisible());
        QVERIFY2(prompt.errors().first().startsWith("Cannot open " + dir + "clip.avi: the player library libmpv.so."),
                 qPrintable(prompt.errors().first()));

        prompt.calls.clear();
        QFile list(dir + "list.hmb");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QFile::encodeName(dir + "clip.avi") + "\r\n");
        list.close();
        w.LoadBinList(dir + "list.hmb");
        BinView* bin = w.movieBin();
        QApplication::setActiveWindow(&w);
        bin->setFocus();
        bin->selectionModel()->select(bin->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w.findChild<QAction*>(QStringLiteral("Createthumbnail1"))->trigger();
        QCOMPARE(prompt.errors().size(), 1);
        QVERIFY2(prompt.errors().first().startsWith("Cannot open clip.avi: the video library libav"),
                 qPrintable(prompt.errors().first()));
        QVERIFY(!QFile::exists(dir + "clip.avi.htn"));
    }
};

QTEST_MAIN(WithoutMediaLibrariesTest)
#include "test_withoutmedialibraries.moc"
