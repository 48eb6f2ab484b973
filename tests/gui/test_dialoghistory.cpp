// The file dialogs leave no trace of the folders they were used in: Qt's settings file shared by
// every Qt program (QtProject.conf) stays as it was, and no other file under the settings
// folder names them but the program's own settings.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/settingsstore.h"
#include "dialogs/qtprompt.h"
#include "support/files.h"

using namespace hv;
using hvtest::ReadAll;
using hvtest::WriteAll;

namespace {

// The settings folder, set before anything asks Qt where the settings are.
QTemporaryDir* configHome = nullptr;

} // namespace

class DialogHistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // Answers the next file dialog with `choose` (a file, or empty for the folder it shows).
    void answerNextDialog(const QString& choose) {
        QTimer::singleShot(0, this, [choose] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            if (!choose.isEmpty()) d->selectFile(choose);
            QMetaObject::invokeMethod(d, "accept"); // as the dialog's own button does
        });
    }

private slots:
    void openSaveAndFolderDialogsKeepNoFolder() {
        const QString collection = tmp.path() + QStringLiteral("/Private collection");
        QVERIFY(QDir().mkpath(collection + QStringLiteral("/Inner")));
        QVERIFY(WriteAll(collection + QStringLiteral("/movie.hvx"), "movie"));
        // Another Qt program's dialog settings, as the user may have them.
        const QString shared = configHome->filePath(QStringLiteral("QtProject.conf"));
        const QByteArray others = "[FileDialog]\nhistory=file:///home/other\nlastVisited=file:///home/other\n";
        QVERIFY(WriteAll(shared, others));

        QtPrompt prompt;
        FileDialogOptions o;
        o.title = QStringLiteral("Open");
        o.filter = QStringLiteral("Halvanto files (*.hvx)|*.hvx");
        o.folder = collection;
        answerNextDialog(collection + QStringLiteral("/movie.hvx"));
        QCOMPARE(prompt.openFile(o), std::optional<QString>(collection + QStringLiteral("/movie.hvx")));

        o.title = QStringLiteral("Save");
        o.folder = collection + QStringLiteral("/Inner");
        o.fileName = QStringLiteral("out.hvx");
        answerNextDialog(QString());
        const std::optional<SaveFileChoice> saved = prompt.saveFile(o);
        QVERIFY(saved);
        QCOMPARE(saved->path, collection + QStringLiteral("/Inner/out.hvx"));

        answerNextDialog(QString());
        QCOMPARE(prompt.browseForFolder(QStringLiteral("Folder"), collection), std::optional<QString>(collection));

        QCOMPARE(ReadAll(shared), others);
        QDirIterator files(configHome->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!ReadAll(file).contains("Private collection"), qPrintable(file));
        }
        // The program's own settings stay where they were, and are written.
        auto own = OpenSettingsStore();
        QCOMPARE(own->fileName(), configHome->filePath(QStringLiteral("Oskarel/Halvanto.conf")));
        own->setValue(QStringLiteral("StartUpDir"), collection);
        own->sync();
        QCOMPARE(own->status(), QSettings::NoError);
        QVERIFY(ReadAll(own->fileName()).contains("Private collection"));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir config;
    configHome = &config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    DialogHistoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialoghistory.moc"
