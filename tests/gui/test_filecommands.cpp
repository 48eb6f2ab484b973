// Delete (trash, normal, one-pass wipe), Rename, Create and Remove folder and Drive stats,
// driven through the menu with a scripted prompt and the real Delete dialog, on real files.
#include <functional>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>

#include "core/treedata.h"
#include "dialogs/delwipe.h"
#include "dialogs/progress.h"
#include "main/binview.h"
#include "main/filetreemodel.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "support/files.h"
#include "support/presscancel.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ReadAll;
using hvtest::ScriptedPrompt;
using hvtest::WriteAll;

namespace {

mode_t Mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the user does in the Delete dialog.
struct DeleteChoice {
    int method = 1;
    bool readOnly = false;
    bool thumbnail = true;
    bool ok = true;
    // Runs while the dialog is shown, before it is answered.
    std::function<void()> whileShown = {};
};

} // namespace

class FileCommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir, trashHome;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;
    int dialogsShown = 0;

    QString path(const QString& name) const { return dir + "/" + name; }

    // Selects `target` in the File Tree, gives the tree the focus and runs the command.
    void run(const char* command, const QString& target) {
        QVERIFY(w->fileTree()->revealPath(target));
        trigger(command);
    }
    void trigger(const char* command) {
        QApplication::setActiveWindow(w.get());
        w->fileTree()->setFocus();
        w->findChild<QAction*>(QLatin1String(command))->trigger();
    }
    // Runs Delete on the file, answering the Delete dialog as `choice` says.
    void deleteFile(const QString& target, DeleteChoice choice) {
        QVERIFY(w->fileTree()->revealPath(target));
        answerDelete(choice, [this] { trigger("Delete1"); });
    }
    // Runs `command`, answering the Delete dialog it shows as `choice` says.
    void answerDelete(DeleteChoice choice, const std::function<void()>& command) {
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            TDeleteForm* f = w->deleteForm();
            if (!f->isVisible()) return;
            poll.stop();
            ++dialogsShown;
            const char* names[] = {"MethodRecycle", "MethodNormal", "MethodWipe"};
            if (choice.method >= 0) f->findChild<QRadioButton*>(QLatin1String(names[choice.method]))->setChecked(true);
            f->findChild<QCheckBox*>(QStringLiteral("DeleteROCB"))->setChecked(choice.readOnly);
            f->findChild<QCheckBox*>(QStringLiteral("DeleteThumbCB"))->setChecked(choice.thumbnail);
            if (choice.whileShown) choice.whileShown();
            choice.ok ? f->accept() : f->reject();
        });
        poll.start();
        command();
    }
    // The names the File Tree shows in the test folder, as it holds them now (nothing re-read).
    QStringList shown() {
        FileTreeModel* m = w->fileTree()->fileTreeModel();
        QModelIndexList pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex i = pending.takeLast();
            if (i.isValid() && m->nodeData(i)->fullPath() == dir) {
                QStringList names;
                for (int r = 0; r < m->rowCount(i); ++r) names << m->nodeData(m->index(r, 0, i))->Name;
                names.sort();
                return names;
            }
            for (int r = 0; r < m->rowCount(i); ++r) pending << m->index(r, 0, i);
        }
        return {QStringLiteral("<folder not shown>")};
    }
    // Puts these files into the Movie Bin through a list file.
    void fillBin(const QStringList& files) {
        QByteArray list;
        for (const QString& f : files) list += QFile::encodeName(f) + "\r\n";
        QVERIFY(WriteAll(tmp.filePath("bin.hmb"), list));
        w->LoadBinList(tmp.filePath("bin.hmb"));
        QCOMPARE(binPaths(), files);
    }
    QStringList binPaths() const {
        QStringList paths;
        for (const BinEntry& e : w->movieBin()->binModel()->entries()) paths << e.data.fullPath();
        return paths;
    }
    // Selects the Movie Bin's row and gives the bin the focus.
    void selectInBin(int row) {
        QApplication::setActiveWindow(w.get());
        BinView* bin = w->movieBin();
        bin->setFocus();
        bin->selectionModel()->clearSelection();
        const QModelIndex i = bin->binModel()->index(row, 0);
        bin->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        bin->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    }
    QString focusedPath() const {
        const TTreeData* n = w->fileTree()->focusedNode();
        return n ? n->fullPath() : QString();
    }
    QStringList selectedPaths() const {
        QStringList paths;
        for (const TTreeData* n : w->fileTree()->selectedNodes()) paths << n->fullPath();
        return paths;
    }
    // The File Tree's focus and selection are on `folder` alone, and the status bar says so.
    void checkTarget(const QString& folder) {
        QCOMPARE(focusedPath(), folder);
        QCOMPARE(selectedPaths(), QStringList{folder});
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("FilePanel"))->text(), folder + "/");
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath() + "/files";
        QVERIFY(QDir().mkpath(dir));
        // The desktop's trash of this run: XDG_DATA_HOME/Trash on the same file system.
        trashHome = QDir(tmp.path()).canonicalPath() + "/data";
        QVERIFY(QDir().mkpath(trashHome));
        qputenv("XDG_DATA_HOME", QFile::encodeName(trashHome));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() {
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("test.conf"), QSettings::IniFormat);
        PrngSeedFromTime(app->prng, 99);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        dialogsShown = 0;
    }

    void cleanup() { w.reset(); }

    // A movie and its side file go by each method, from the disk and from the File Tree; the
    // dialog's choices become the settings.
    void deleteMovieWithSideFile_data() {
        QTest::addColumn<int>("method");
        QTest::newRow("trash") << 0;
        QTest::newRow("normal") << 1;
        QTest::newRow("wipe") << 2;
    }
    void deleteMovieWithSideFile() {
        QFETCH(int, method);
        const QString movie = path("my trip%.mpg"), side = movie + ".htn";
        QVERIFY(WriteAll(movie, QByteArray(20000, 'm')));
        QVERIFY(WriteAll(side, QByteArray(3000, 't')));
        QVERIFY(WriteAll(path("other.mpg"), "x"));
        QDir(trashHome + "/Trash").removeRecursively();
        fillBin({movie, path("other.mpg"), movie});
        deleteFile(movie, {method, false, true});
        QCOMPARE(dialogsShown, 1);
        QCOMPARE(binPaths(), QStringList{path("other.mpg")});
        QCOMPARE(w->deleteForm()->windowTitle(), QStringLiteral("Delete file in File Tree"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(movie));
        QVERIFY(!QFileInfo::exists(side));
        QCOMPARE(shown(), QStringList{"other.mpg"});
        QCOMPARE(app->settings.DeleteMethod, method);
        QVERIFY(app->settings.DeleteThumbnail);
        QVERIFY(!app->settings.DeleteReadOnly);
        if (method != 0) return;
        // In the user's trash, where the file manager can put it back: the original path,
        // escaped as a URL, and the time of deletion.
        for (const QString& name : {QStringLiteral("my trip%.mpg"), QStringLiteral("my trip%.mpg.htn")}) {
            QVERIFY2(QFileInfo::exists(trashHome + "/Trash/files/" + name), qPrintable(name));
            const QByteArray info = ReadAll(trashHome + "/Trash/info/" + name + ".trashinfo");
            QVERIFY(info.startsWith("[Trash Info]\n"));
            const QByteArray recorded = QByteArray("Path=") + QUrl::toPercentEncoding(path(name), "/") + "\n";
            QVERIFY2(info.contains(recorded), info.constData());
            QVERIFY(info.contains("\nDeletionDate=20"));
        }
        QCOMPARE(ReadAll(trashHome + "/Trash/files/my trip%.mpg"), QByteArray(20000, 'm'));
    }

    // From the Movie Bin: its selected entry goes, with every other entry of the same file and
    // the File Tree's nodes of the movie and its side file.
    void deleteFromTheMovieBin() {
        const QString movie = path("clip.avi"), side = movie + ".htn";
        QVERIFY(WriteAll(movie, "movie"));
        QVERIFY(WriteAll(side, "thumb"));
        QVERIFY(WriteAll(path("keep.avi"), "keep"));
        QVERIFY(w->fileTree()->revealPath(path("keep.avi")));
        fillBin({movie, path("keep.avi"), movie});
        selectInBin(2);
        answerDelete({1, false, true}, [this] { w->findChild<QAction*>(QStringLiteral("Delete1"))->trigger(); });
        QCOMPARE(dialogsShown, 1);
        QCOMPARE(w->deleteForm()->windowTitle(), QStringLiteral("Delete file in Movie Bin"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(movie) && !QFileInfo::exists(side));
        QCOMPARE(binPaths(), QStringList{path("keep.avi")});
        QCOMPARE(shown(), QStringList{"keep.avi"});
    }

    // A file listed twice in the Movie Bin: both entries take the new name, and the bin's sort
    // mark moves to Unsorted (the order stays).
    void renameInTheMovieBin() {
        QVERIFY(WriteAll(path("a.avi"), "a"));
        QVERIFY(WriteAll(path("z.avi"), "z"));
        fillBin({path("a.avi"), path("z.avi"), path("a.avi")});
        w->findChild<QAction*>(QStringLiteral("MBPathSort"))->trigger();
        QCOMPARE(binPaths(), (QStringList{path("a.avi"), path("a.avi"), path("z.avi")}));
        selectInBin(1);
        prompt->textAnswers = {QStringLiteral("m.avi")};
        w->findChild<QAction*>(QStringLiteral("Rename1"))->trigger();
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(prompt->calls.last().caption, QStringLiteral("Rename file in Movie Bin"));
        QCOMPARE(ReadAll(path("m.avi")), QByteArray("a"));
        QCOMPARE(binPaths(), (QStringList{path("m.avi"), path("m.avi"), path("z.avi")}));
        QVERIFY(w->findChild<QAction*>(QStringLiteral("MBUnsorted"))->isChecked());
    }

    // The read-only mark: it stops the deletion unless "Delete read-only file" is on; with
    // "Delete corresponding thumbnail file" off a read-only side file neither stops it nor
    // loses its mark.
    void readOnlyFiles() {
        const QString movie = path("ro.avi"), side = movie + ".htn";
        QVERIFY(WriteAll(movie, "movie"));
        QVERIFY(WriteAll(side, "thumb"));
        QVERIFY(::chmod(QFile::encodeName(side).constData(), 0444) == 0);

        // The side file's mark blocks when the side file is to go.
        deleteFile(movie, {1, false, true});
        QCOMPARE(prompt->errors(), QStringList{"No permission to delete read-only thumbnail file:\n" + side});
        QVERIFY(QFileInfo::exists(movie));

        // Not when it stays.
        prompt->calls.clear();
        deleteFile(movie, {1, false, false});
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(movie));
        QCOMPARE(Mode(side), mode_t(0444));
        QCOMPARE(shown(), QStringList{"ro.avi.htn"});

        // A read-only movie.
        QVERIFY(WriteAll(movie, "movie"));
        QVERIFY(::chmod(QFile::encodeName(movie).constData(), 0444) == 0);
        prompt->calls.clear();
        deleteFile(movie, {1, false, false});
        QCOMPARE(prompt->errors(), QStringList{"No permission to delete read-only file:\n" + movie});
        QVERIFY(QFileInfo::exists(movie));
        prompt->calls.clear();
        deleteFile(movie, {2, true, true});
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(movie));
        QVERIFY(!QFileInfo::exists(side));
        QCOMPARE(shown(), QStringList());
    }

    void deleteRefusesFoldersAndCancel() {
        QVERIFY(QDir().mkpath(path("sub")));
        QVERIFY(WriteAll(path("keep.avi"), "k"));
        deleteFile(path("sub"), {});
        QCOMPARE(dialogsShown, 0);
        QCOMPARE(prompt->errors(), QStringList{"No file selected in File Tree"});
        prompt->calls.clear();
        deleteFile(path("keep.avi"), {1, false, true, false});
        QCOMPARE(dialogsShown, 1);
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(QFileInfo::exists(path("keep.avi")));
        QCOMPARE(app->settings.DeleteMethod, 0); // not stored without OK

        // A stored method out of range shows none chosen; OK then deletes nothing.
        app->settings.DeleteMethod = 7;
        deleteFile(path("keep.avi"), {-1, false, true});
        QCOMPARE(w->deleteForm()->method(), -1);
        QCOMPARE(prompt->errors(), QStringList{"Error deleting " + path("keep.avi")});
        QVERIFY(QFileInfo::exists(path("keep.avi")));
    }

    // The wipe through the command: the bar in whole percent after each chunk, then the file
    // gone; an empty file goes without a chunk.
    void wipeShowsProgress() {
        QVERIFY(WriteAll(path("w.avi"), QByteArray(20000, 'w')));
        QVERIFY(WriteAll(path("empty.avi"), {}));
        QList<int> bar;
        auto* progress = w->progressForm()->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        connect(progress, &QProgressBar::valueChanged, this, [&](int v) { bar << v; });
        deleteFile(path("w.avi"), {2, false, true});
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(bar, (QList<int>{0, 40, 81, 100}));
        QCOMPARE(w->progressForm()->windowTitle(), QStringLiteral("Wiping"));
        QVERIFY(!w->progressForm()->isVisible());
        bar.clear();
        deleteFile(path("empty.avi"), {2, false, true});
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(bar, QList<int>{0});
        QCOMPARE(shown(), QStringList());
    }

    // Cancel keeps the file under its name with its length; the lists keep it too.
    void cancelledWipe() {
        const QByteArray original(1 << 20, 'c');
        QVERIFY(WriteAll(path("c.avi"), original));
        hvtest::PressCancelWhenShown press(w->progressForm());
        deleteFile(path("c.avi"), {2, false, true});
        QCOMPARE(prompt->messages(), (QStringList{"File wipe cancelled", "Error deleting " + path("c.avi")}));
        QCOMPARE(prompt->calls.first().icon, MsgIcon::Information);
        QCOMPARE(prompt->calls.last().icon, MsgIcon::Error);
        const QByteArray after = ReadAll(path("c.avi"));
        QCOMPARE(after.size(), original.size());
        QCOMPARE(shown(), QStringList{"c.avi"});
    }

    // What the wipe refuses, it says so and leaves alone; normal deletion removes a link itself.
    void wipeRefusesLinks() {
        QVERIFY(WriteAll(path("target.avi"), "target"));
        QVERIFY(::symlink("target.avi", QFile::encodeName(path("link.avi")).constData()) == 0);
        deleteFile(path("link.avi"), {2, false, true});
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY(prompt->errors().first().startsWith("Error deleting " + path("link.avi") + "\n"));
        QVERIFY(prompt->errors().first().contains("symbolic link"));
        QCOMPARE(ReadAll(path("target.avi")), QByteArray("target"));
        QVERIFY(QFileInfo(path("link.avi")).isSymLink());
    }

    void renameWithSideFile() {
        QVERIFY(WriteAll(path("a.avi"), "a"));
        QVERIFY(WriteAll(path("a.avi.htn"), "thumb"));
        prompt->textAnswers = {QStringLiteral("b.avi")};
        run("Rename1", path("a.avi"));
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(prompt->calls.first().caption, QStringLiteral("Rename file in File Tree"));
        QCOMPARE(prompt->calls.first().text, QStringLiteral("Enter new name:"));
        QCOMPARE(ReadAll(path("b.avi")), QByteArray("a"));
        QCOMPARE(ReadAll(path("b.avi.htn")), QByteArray("thumb"));
        QCOMPARE(shown(), (QStringList{"b.avi", "b.avi.htn"}));
        QCOMPARE(focusedPath(), path("b.avi"));
    }

    // Rename never replaces: not the file, not the side file; and what is refused changes nothing.
    void renameRefusals() {
        QVERIFY(WriteAll(path("a.avi"), "a"));
        QVERIFY(WriteAll(path("a.avi.htn"), "a-thumb"));
        QVERIFY(WriteAll(path("taken.avi"), "taken"));
        QVERIFY(WriteAll(path("free.avi.htn"), "someone else's thumb"));
        const struct {
            QString answer;
            QString error;
        } refused[] = {
            {"taken.avi", "Error renaming " + path("a.avi") + " to " + path("taken.avi")},
            {"x\\y.avi", "Invalid characters in file name"},
            {"x/y.avi", "Invalid characters in file name"},
            {"x:y.avi", "Invalid characters in file name"},
            // Names of the folder itself and of its parent, not of a file.
            {".", "Invalid characters in file name"},
            {"..", "Invalid characters in file name"},
        };
        for (const auto& r : refused) {
            prompt->calls.clear();
            prompt->textAnswers = {r.answer};
            run("Rename1", path("a.avi"));
            QCOMPARE(prompt->errors().size(), 1);
            QVERIFY2(prompt->errors().first().startsWith(r.error), qPrintable(prompt->errors().first()));
            QCOMPARE(ReadAll(path("a.avi")), QByteArray("a"));
            QCOMPARE(ReadAll(path("taken.avi")), QByteArray("taken"));
        }
        // The file takes a free name; its side file does not take one that is in use.
        prompt->calls.clear();
        prompt->textAnswers = {QStringLiteral("free.avi")};
        run("Rename1", path("a.avi"));
        QCOMPARE(prompt->errors(), QStringList());
        QCOMPARE(ReadAll(path("free.avi")), QByteArray("a"));
        QCOMPARE(ReadAll(path("free.avi.htn")), QByteArray("someone else's thumb"));
        QCOMPARE(ReadAll(path("a.avi.htn")), QByteArray("a-thumb"));
        // Said in words, with both files named: the renamed movie now sits beside another
        // movie's thumbnail.
        QCOMPARE(prompt->messages(),
                 QStringList{"The thumbnail file could not follow the renamed movie, because " + path("free.avi.htn") +
                             " exists already; it keeps its name:\n" + path("a.avi.htn")});

        // A drive is not renamed; an empty answer or Cancel does nothing.
        prompt->calls.clear();
        prompt->textAnswers = {QStringLiteral("x")};
        run("Rename1", QStringLiteral("/"));
        QCOMPARE(prompt->errors(), QStringList{"Cannot rename root directory: /"});
        prompt->calls.clear();
        prompt->textAnswers = {QString(), std::nullopt};
        run("Rename1", path("free.avi"));
        run("Rename1", path("free.avi"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(QFileInfo::exists(path("free.avi")));
    }

    void renameFolder() {
        QVERIFY(QDir().mkpath(path("old/inner")));
        prompt->textAnswers = {QStringLiteral("new")};
        run("Rename1", path("old"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(QFileInfo(path("new/inner")).isDir());
        QCOMPARE(focusedPath(), path("new"));
    }

    // A name with a line break, a carriage return, a tab, an escape or a C1 control is shown with
    // them written out wherever it is shown (lists, tooltips, the Delete box, messages), while
    // the commands work on the real name: the Create Directory box starts at the real folder,
    // also one whose path is too long to be shown whole.
    void namesWithControlCharactersAreShownWrittenOut() {
        const QString folder = path("Line\nBreak");
        QVERIFY(QDir().mkpath(folder));
        const struct {
            QString name, shown;
        } cases[] = {
            {"Film.avi\nOther.avi", "Film.avi\\nOther.avi"},
            {"Hidden\rcr.avi", "Hidden\\rcr.avi"},
            {"Tab\there.avi", "Tab\\there.avi"},
            {QString("Esc\x1b[31mred") + QChar(0x9B) + ".avi", "Esc\\x1b[31mred\\x9b.avi"},
        };
        FileTreeModel* tree = w->fileTree()->fileTreeModel();
        for (const auto& c : cases) {
            const QString file = folder + "/" + c.name, shownFile = dir + "/Line\\nBreak/" + c.shown;
            QVERIFY(WriteAll(file, "movie"));
            QVERIFY(w->fileTree()->revealPath(file));
            const QModelIndex node = w->fileTree()->currentIndex();
            QCOMPARE(node.data(Qt::DisplayRole).toString(), c.shown);
            QCOMPARE(node.data(Qt::ToolTipRole).toString(), shownFile);
            QCOMPARE(tree->nodeData(node)->fullPath(), file);

            prompt->calls.clear();
            run("Add1", file);
            const int row = int(w->movieBin()->binModel()->entries().size()) - 1;
            QCOMPARE(binPaths().last(), file);
            const QModelIndex entry = w->movieBin()->binModel()->index(row, BinModel::PathColumn);
            QCOMPARE(entry.data(Qt::DisplayRole).toString(), shownFile);
            QCOMPARE(entry.data(Qt::ToolTipRole).toString(), shownFile);

            // The Delete box names the file written out; its read-only refusal too.
            QString boxName;
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
            prompt->calls.clear();
            DeleteChoice keep;
            keep.whileShown = [&] { boxName = w->deleteForm()->findChild<QLabel*>("Panel1")->text(); };
            deleteFile(file, keep);
            QCOMPARE(boxName, c.shown);
            QCOMPARE(prompt->errors(), QStringList{"No permission to delete read-only file:\n" + shownFile});
            QVERIFY(QFileInfo::exists(file));
        }
        // Rename starts from the real name and renames the real file.
        prompt->inputInitials.clear();
        prompt->textAnswers = {QStringLiteral("Renamed\n.avi")};
        run("Rename1", folder + "/Hidden\rcr.avi");
        QCOMPARE(prompt->inputInitials, QStringList{"Hidden\rcr.avi"});
        QVERIFY(QFileInfo::exists(folder + "/Renamed\n.avi"));

        const QString deep = folder + "/" + QString(120, 'd') + "/" + QString(120, 'e');
        QVERIFY(QDir().mkpath(deep));
        for (const QString& start : {folder, deep}) {
            prompt->calls.clear();
            prompt->inputInitials.clear();
            prompt->textAnswers = {QStringLiteral("New")};
            run("Create1", start);
            QCOMPARE(prompt->inputInitials, QStringList{start + "/"});
            QCOMPARE(prompt->messages(), QStringList());
            QVERIFY(QFileInfo(start + "/New").isDir());
        }
    }

    void createNestedFolder() {
        QVERIFY(WriteAll(path("f.avi"), "f"));
        // From a file the box starts at its folder.
        prompt->textAnswers = {path("New/Sub/Deeper")};
        run("Create1", path("f.avi"));
        QCOMPARE(prompt->calls.first().caption, QStringLiteral("Create Directory"));
        QCOMPARE(prompt->calls.first().text, QStringLiteral("Enter new directory name:"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(QFileInfo(path("New/Sub/Deeper")).isDir());
        QCOMPARE(focusedPath(), path("New/Sub/Deeper"));
        // An existing folder is just selected; a relative answer is taken in the folder shown.
        prompt->calls.clear();
        prompt->textAnswers = {path("New")};
        run("Create1", path("f.avi"));
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(focusedPath(), path("New"));
        prompt->textAnswers = {QStringLiteral("Rel")};
        run("Create1", path("New"));
        QVERIFY(QFileInfo(path("New/Rel")).isDir());
        // A file in the way.
        prompt->calls.clear();
        prompt->textAnswers = {path("f.avi/x")};
        run("Create1", path("f.avi"));
        QCOMPARE(prompt->errors(), QStringList{"Error creating " + path("f.avi/x")});
    }

    void removeFolder() {
        QVERIFY(QDir().mkpath(path("empty")));
        QVERIFY(QDir().mkpath(path("full")));
        QVERIFY(WriteAll(path("full/keep.avi"), "keep"));
        QVERIFY(WriteAll(path("file.avi"), "f"));
        run("Remove1", path("empty"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(path("empty")));
        QCOMPARE(shown(), (QStringList{"file.avi", "full"}));

        prompt->calls.clear();
        run("Remove1", path("full"));
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY(prompt->errors().first().startsWith("Error removing directory: " + path("full") +
                                                    "\nOnly empty directories can be removed with this function"));
        QCOMPARE(ReadAll(path("full/keep.avi")), QByteArray("keep"));
        QCOMPARE(shown(), (QStringList{"file.avi", "full"}));

        prompt->calls.clear();
        run("Remove1", path("file.avi"));
        QCOMPARE(prompt->errors(), QStringList{"No directory selected"});
        QVERIFY(QFileInfo::exists(path("file.avi")));

        // The drives: "/" and the home folder.
        for (const QString& root : {QStringLiteral("/"), QDir::homePath()}) {
            prompt->calls.clear();
            QVERIFY(w->fileTree()->revealPath(root));
            trigger("Remove1");
            QCOMPARE(prompt->errors().size(), 1);
            QVERIFY2(prompt->errors().first().startsWith("Cannot remove root directory: "),
                     qPrintable(prompt->errors().first()));
            QVERIFY(QFileInfo(root).isDir());
        }
        // An empty home folder reached as a folder under "Root (/)" rather than as its own drive:
        // a node with a name like any other folder's, which rmdir would take. Still refused.
        QVERIFY(QDir().mkpath(path("home")));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(path("home")));
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        prompt->calls.clear();
        QVERIFY(w->fileTree()->revealPath(QStringLiteral("/")));
        FileTreeModel* model = w->fileTree()->fileTreeModel();
        QModelIndex home = w->fileTree()->currentIndex();
        for (const QString& part : path("home").split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            model->populateFolder(home);
            home = model->matchChild(home, part);
            QVERIFY2(home.isValid(), qPrintable(part));
        }
        QCOMPARE(model->nodeData(home)->Name, QStringLiteral("home"));
        w->fileTree()->setCurrentIndex(home);
        trigger("Remove1");
        QCOMPARE(prompt->errors(), QStringList{"Cannot remove root directory: " + path("home")});
        QVERIFY(QFileInfo(path("home")).isDir());
    }

    // After a node goes, its folder is the focused and selected node, and nothing else: the
    // next command (Remove acts on the focused node) never takes a neighbour nobody picked.
    // Nor does the process's working folder move.
    void theFolderIsTheTargetAfterRemoval() {
        for (const char* name : {"A1", "A2", "sub/B1", "sub/B2"}) QVERIFY(QDir().mkpath(path(name)));
        QVERIFY(WriteAll(path("a.avi"), "a"));
        QVERIFY(WriteAll(path("b.avi"), "b"));
        const QString working = QDir::currentPath();
        run("Remove1", path("A1"));
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(path("A1")));
        checkTarget(dir);
        QCOMPARE(QDir::currentPath(), working);
        // Remove once more: it is the folder's turn, which is not empty.
        trigger("Remove1");
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY2(prompt->errors().first().startsWith("Error removing directory: " + dir + "\n"),
                 qPrintable(prompt->errors().first()));
        QVERIFY(QFileInfo(path("A2")).isDir());

        prompt->calls.clear();
        run("Remove1", path("sub/B1"));
        checkTarget(path("sub"));
        QVERIFY(QFileInfo(path("sub/B2")).isDir());

        deleteFile(path("a.avi"), {1, false, true});
        QCOMPARE(prompt->messages(), QStringList());
        QVERIFY(!QFileInfo::exists(path("a.avi")));
        checkTarget(dir);
        QVERIFY(QFileInfo::exists(path("b.avi")));
        QCOMPARE(QDir::currentPath(), working);
    }

    // A file put under the movie's or the side file's name while the Delete dialog is open is
    // not the one chosen: by no method is anything deleted, and the message names the file.
    void deleteRefusesAFileReplacedMeanwhile_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("replaceSide");
        for (int method : {0, 1, 2}) {
            QTest::addRow("movie, method %d", method) << method << false;
            QTest::addRow("side file, method %d", method) << method << true;
        }
    }
    void deleteRefusesAFileReplacedMeanwhile() {
        QFETCH(int, method);
        QFETCH(bool, replaceSide);
        const QString movie = path("v.avi"), side = movie + ".htn";
        const QString replaced = replaceSide ? side : movie;
        QVERIFY(WriteAll(movie, "chosen movie"));
        QVERIFY(WriteAll(side, "chosen thumb"));
        QVERIFY(WriteAll(path("other"), "someone else's"));
        QDir(trashHome + "/Trash").removeRecursively();
        const auto putOther = [&] {
            QVERIFY(::rename(QFile::encodeName(path("other")).constData(), QFile::encodeName(replaced).constData()) ==
                    0);
        };
        deleteFile(movie, {method, false, true, true, putOther});
        QCOMPARE(dialogsShown, 1);
        const QString what = replaceSide ? "Error deleting thumbnail: " : "Error deleting ";
        QCOMPARE(prompt->errors(),
                 QStringList{what + replaced +
                             "\nAnother file was put under its name after it was chosen; that file is left "
                             "alone.\nNothing was deleted."});
        QCOMPARE(ReadAll(replaced), QByteArray("someone else's"));
        QCOMPARE(ReadAll(replaceSide ? movie : side), replaceSide ? QByteArray("chosen movie") : "chosen thumb");
        QVERIFY(!QFileInfo::exists(trashHome + "/Trash/files/v.avi"));
        QVERIFY(!QFileInfo::exists(trashHome + "/Trash/files/v.avi.htn"));
    }

    // A name that fits, but not with ".htn" after it: the movie would lose its thumbnail, so
    // nothing is renamed and the message names both files.
    void renameRefusesANameItsSideFileCannotTake() {
        const QString longName = QString(249, QLatin1Char('n')) + ".avi"; // 253 bytes
        QVERIFY(WriteAll(path("a.avi"), "a"));
        QVERIFY(WriteAll(path("a.avi.htn"), "thumb"));
        prompt->textAnswers = {longName};
        run("Rename1", path("a.avi"));
        QCOMPARE(prompt->errors().size(), 1);
        const QString error = prompt->errors().first();
        QVERIFY2(error.startsWith("Error renaming " + path("a.avi") + " to "), qPrintable(error));
        QVERIFY2(error.contains(path("a.avi.htn")) && error.contains("too long"), qPrintable(error));
        QCOMPARE(ReadAll(path("a.avi")), QByteArray("a"));
        QCOMPARE(ReadAll(path("a.avi.htn")), QByteArray("thumb"));
        QVERIFY(!QFileInfo::exists(path(longName)));
        // Without a side file the same name is taken.
        QVERIFY(QFile::remove(path("a.avi.htn")));
        prompt->calls.clear();
        prompt->textAnswers = {longName};
        run("Rename1", path("a.avi"));
        QCOMPARE(prompt->messages(), QStringList());
        QCOMPARE(ReadAll(path(longName)), QByteArray("a"));
    }

    void driveStats() {
        QVERIFY(QDir().mkpath(path("sub")));
        run("Drivestats1", path("sub"));
        QCOMPARE(prompt->calls.size(), 1);
        QCOMPARE(prompt->calls.first().icon, MsgIcon::Information);
        const QString text = prompt->calls.first().text;
        const QStorageInfo volume(path("sub"));
        const QRegularExpression form(QStringLiteral("^Drive (.+)\nDisk size: ([0-9,]+)\nBytes free: ([0-9,]+) "
                                                     "\\(([0-9]+\\.[0-9])%\\)$"));
        const QRegularExpressionMatch m = form.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QCOMPARE(m.captured(1), volume.rootPath());
        QCOMPARE(m.captured(2), QLocale().toString(volume.bytesTotal()));
        const double free = QLocale().toLongLong(m.captured(3)), size = double(volume.bytesTotal());
        QCOMPARE(m.captured(4), QLocale().toString(free * 100.0 / size, 'f', 1));

        // A folder that went away meanwhile: its volume still answers.
        prompt->calls.clear();
        QVERIFY(w->fileTree()->revealPath(path("sub")));
        QVERIFY(QDir(path("sub")).removeRecursively());
        trigger("Drivestats1");
        QVERIFY(prompt->messages().first().startsWith("Drive " + volume.rootPath() + "\nDisk size: "));
    }
};

QTEST_MAIN(FileCommandsTest)
#include "test_filecommands.moc"
