// A FIFO put under the name of a movie or of its side file: every command that reads it answers
// at once that it is not a regular file, instead of waiting for a writer that never comes. A
// command that hangs is ended by the alarm, which fails the test.
#include <csignal>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.h"
#include "main/binmodel.h"
#include "main/binview.h"
#include "main/mainwindow.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

class NonRegularFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath() + "/";
    }

    void init() {
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("test.conf"), QSettings::IniFormat);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        ::alarm(60); // a command stuck in an open() ends the test program
    }

    void cleanup() {
        ::alarm(0);
        w.reset();
    }

    void fifoIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("fifo");
        QTest::addColumn<QString>("command"); // an action's name, or "Space" in the Movie Bin
        QTest::newRow("thumbnail of a container") << "a.hvx" << "a.hvx" << "Space";
        QTest::newRow("side file of a movie") << "b.avi" << "b.avi.htn" << "Space";
        QTest::newRow("decrypt a container") << "c.hvx" << "c.hvx" << "Decrypt1";
        QTest::newRow("play a container") << "d.hvx" << "d.hvx" << "Play1";
        QTest::newRow("play a plain movie") << "e.avi" << "e.avi" << "Play1";
    }
    void fifoIsRefusedAtOnce() {
        QFETCH(QString, movie);
        QFETCH(QString, fifo);
        QFETCH(QString, command);
        // Listed while it was a file; the FIFO takes the name afterwards.
        QFile list(dir + "list.hmb");
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(QFile::encodeName(dir + movie) + "\r\n");
        list.close();
        for (const QString& name : {movie, fifo}) QFile(dir + name).open(QIODevice::WriteOnly);
        w->LoadBinList(dir + "list.hmb");
        QCOMPARE(w->movieBin()->binModel()->size(), 1);
        QFile::remove(dir + fifo);
        QVERIFY(::mkfifo(QFile::encodeName(dir + fifo).constData(), 0600) == 0);

        QApplication::setActiveWindow(w.get());
        BinView* bin = w->movieBin();
        bin->setFocus();
        const QModelIndex row = bin->binModel()->index(0, 0);
        bin->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (command == "Space")
            QTest::keyClick(bin, Qt::Key_Space);
        else
            w->findChild<QAction*>(command)->trigger();

        QCOMPARE(prompt->errors().size(), 1);
        const QString error = prompt->errors().first();
        QVERIFY2(error.contains(ShownPath(dir + fifo) + " is not a regular file"), qPrintable(error));
        for (const hvtest::PromptCall& call : prompt->calls) QVERIFY(call.kind != "password");
        QFile::remove(dir + fifo);
        QFile::remove(dir + movie);
    }
};

QTEST_MAIN(NonRegularFilesTest)
#include "test_nonregularfiles.moc"
