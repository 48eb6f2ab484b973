// The Movie Bin, headless, on real files: Add to Bin and its folder walk, list files, sorting
// and reordering, thumbnails with the password queue, drops, and the commands that act on the
// Movie Bin's selection.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "core/binlist.h"
#include "core/cryptfile.h"
#include "core/thumbnail.h"
#include "dialogs/progress.h"
#include "main/binview.h"
#include "main/cuttextdelegate.h"
#include "main/filetreemodel.h"
#include "main/filetreeview.h"
#include "main/listcolors.h"
#include "main/mainwindow.h"
#include "platform/folderlist.h"
#include "support/scriptedprompt.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hv;
using hvtest::ScriptedPrompt;

// Set when the tests run in mount and IPC namespaces of their own (as root): what a test mounts
// is seen by this process alone and goes with it.
static bool privateMounts = false;

class MovieBinTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir; // canonical, with a trailing "/"
    QByteArray jpeg;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;

    BinView* bin() const { return w->movieBin(); }
    BinModel* model() const { return w->movieBin()->binModel(); }

    static void write(const QString& path, const QByteArray& bytes = QByteArray()) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void encrypt(const QString& path, const std::string& password) {
        write(dir + "plain.avi", QByteArray(5000, 'm'));
        EncryptJob job{dir + "plain.avi", path, QString(), jpeg, password};
        PrngState prng;
        PrngSeedFromTime(prng, 99);
        CurrentMovie m;
        QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
    }

    QStringList paths() const {
        QStringList out;
        for (const BinEntry& e : model()->entries()) out << e.data.fullPath().mid(dir.size());
        return out;
    }
    QList<ThumbnailState> states() const {
        QList<ThumbnailState> out;
        for (const BinEntry& e : model()->entries()) out << e.state;
        return out;
    }
    int passwordDialogs() const {
        return int(std::count_if(prompt->calls.begin(), prompt->calls.end(),
                                 [](const hvtest::PromptCall& c) { return c.kind == "password"; }));
    }
    void trigger(const char* name) {
        QApplication::setActiveWindow(w.get()); // the Progress window may have had it last
        w->findChild<QAction*>(QLatin1String(name))->trigger();
    }
    bool checked(const char* name) { return w->findChild<QAction*>(QLatin1String(name))->isChecked(); }

    // Selects these File Tree entries (paths below dir) and runs Add to Bin.
    void addFromTree(const QStringList& names) {
        FileTreeView* tree = w->fileTree();
        FileTreeModel* m = tree->fileTreeModel();
        tree->collapseAll();
        tree->selectionModel()->clearSelection();
        // Each folder on the way is read once, so earlier finds stay valid.
        QModelIndexList found;
        for (const QString& n : names) {
            qsizetype used = 0;
            QModelIndex i = m->matchDrive(dir + n, &used);
            for (const QString& part : QString(dir + n).mid(used).split('/', Qt::SkipEmptyParts)) {
                if (m->canFetchMore(i)) m->populateFolder(i);
                i = m->matchChild(i, part);
                QVERIFY2(i.isValid(), qPrintable(n));
            }
            found << i;
        }
        for (const QModelIndex& i : found) {
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) tree->expand(p);
            tree->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QCOMPARE(tree->selectedNodes().size(), names.size());
        trigger("Add1");
    }
    // Selects these rows of the Movie Bin and gives it the focus.
    void selectRows(const QList<int>& rows) {
        QApplication::setActiveWindow(w.get());
        bin()->setFocus();
        bin()->selectionModel()->clearSelection();
        for (int r : rows)
            bin()->selectionModel()->select(model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!rows.isEmpty())
            bin()->selectionModel()->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    }
    // Drops what a file manager would drag onto the Movie Bin; true when it was taken.
    bool drop(QMimeData* mime) {
        const QPoint at = bin()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bin()->viewport(), &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bin()->viewport(), &dropped);
        return dropped.isAccepted();
    }
    void loadList(const QByteArray& bytes) {
        write(dir + "list.hmb", bytes);
        w->LoadBinList(dir + "list.hmb");
    }

public:
    // Before the application object, while this is the process's only thread: a process of
    // several threads cannot leave its namespaces.
    static void initMain() {
        privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS | CLONE_NEWIPC) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir = QDir(tmp.path()).canonicalPath() + "/";
        RgbImage picture(ThumbnailWidth, ThumbnailHeight);
        for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = uint8_t(i * 7);
        jpeg = EncodeThumbnail(picture);
        QVERIFY(!jpeg.isEmpty());

        write(dir + "movies/b.avi", QByteArray(1234567, 'b'));
        write(dir + "movies/a.avi", QByteArray(10, 'a'));
        write(dir + "movies/notes.txt");
        write(dir + "movies/clips.avi/inner.avi", QByteArray(3, 'i'));
        write(dir + "other/readme.txt");
        write(dir + "other/Film.avi", QByteArray(5, 'f'));
        write(dir + "thumbs/one.avi");
        write(dir + "thumbs/one.avi.htn", jpeg);
        write(dir + "thumbs/two.avi");
        write(dir + "thumbs/two.avi.htn", jpeg);
        write(dir + "thumbs/none.avi");
        write(dir + "thumbs/empty.avi");
        write(dir + "thumbs/empty.avi.htn");
        write(dir + "thumbs/damaged.avi");
        write(dir + "thumbs/damaged.avi.htn", QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
        QVERIFY(QDir().mkpath(dir + "crypt"));
        encrypt(dir + "crypt/c1.hvx", "secret");
        encrypt(dir + "crypt/c2.hvx", "secret");
        encrypt(dir + "crypt/c3.hvx", "secret");
    }

    void init() {
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("settings.conf"), QSettings::IniFormat);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QApplication::setActiveWindow(w.get());
    }
    void cleanup() { w.reset(); }

    void setUpAsTheListIsBuilt() {
        QHeaderView* h = bin()->header();
        QCOMPARE(h->height(), 20);
        QCOMPARE(h->logicalIndex(0), int(BinModel::ThumbnailColumn)); // shown first, at the left
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Thumbnail"));
        QCOMPARE(h->sectionSize(BinModel::ThumbnailColumn), 122);
        QCOMPARE(h->sectionResizeMode(BinModel::ThumbnailColumn), QHeaderView::Fixed);
        // Moved to the right, the thumbnail column keeps its width; the path fills the rest.
        h->moveSection(0, 1);
        QCOMPARE(h->sectionSize(BinModel::ThumbnailColumn), 122);
        QCOMPARE(h->sectionSize(BinModel::PathColumn) + 122, h->viewport()->width());
        h->moveSection(1, 0);
        QVERIFY(checked("MBPathSort") && checked("MBAscending"));
        // A click on the header, with the left or the right button, opens the sort popup.
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            QTest::mouseClick(h->viewport(), button, {}, QPoint(150, 10));
            QTRY_VERIFY(bin()->sortPopup()->isVisible());
            bin()->sortPopup()->close();
        }
        QVERIFY(w->findChild<QAction*>("Add1")->isEnabled());
        // The thumbnail commands follow the focus, the Thumb button with them.
        auto* thumbBtn = w->findChild<QWidget*>("ThumbBtn");
        w->fileTree()->setFocus();
        QVERIFY(!w->findChild<QMenu*>("Thumbnail2")->isEnabled() && !thumbBtn->isEnabled());
        bin()->setFocus();
        QVERIFY(w->findChild<QMenu*>("Thumbnail2")->isEnabled() && thumbBtn->isEnabled());
        w->fileTree()->setFocus();
        QVERIFY(!w->findChild<QMenu*>("Thumbnail2")->isEnabled() && !thumbBtn->isEnabled());
    }

    void addToBinWalksFoldersCountsAndRefuses() {
        // A folder and a plain file from another folder: the folder's text file is not
        // counted, the selected readme is; clips.avi is a folder, walked and not added.
        addFromTree({"movies", "other/readme.txt"});
        QCOMPARE(prompt->messages().last(),
                 QStringLiteral("Movie files added to Movie Bin: 3\nNon-movie files skipped: 1"));
        QStringList got = paths();
        got.sort();
        QCOMPARE(got, QStringList({"movies/a.avi", "movies/b.avi", "movies/clips.avi/inner.avi"}));
        QVERIFY(checked("MBUnsorted"));
        const BinEntry& b = model()->entries()[size_t(paths().indexOf("movies/b.avi"))];
        QVERIFY(b.data.IsMovie && !b.data.IsEncrypted && !b.data.IsFolder);
        QCOMPARE(b.data.Size, 1234567);
        QCOMPARE(b.data.Path, dir + "movies/");
        // The walk keeps the folder's own order, a subfolder's files where it was met.
        QStringList walk;
        for (const FolderEntry& e : ListFolder(QFile::encodeName(dir + "movies/"))) {
            if (e.name == "clips.avi")
                walk << "movies/clips.avi/inner.avi";
            else if (e.name.endsWith(".avi"))
                walk << "movies/" + e.name;
        }
        QCOMPARE(paths(), walk);
        // The same selection again gives every file twice.
        addFromTree({"movies", "other/readme.txt"});
        QCOMPARE(model()->size(), 6);
        QCOMPARE(paths().mid(3), paths().mid(0, 3));

        // A folder with a file inside it: refused, nothing added.
        addFromTree({"movies", "movies/a.avi"});
        QCOMPARE(prompt->errors().last(),
                 QStringLiteral("Error: Cannot select item \"a.avi\" and its parent directory \"%1\" at the same "
                                "time.")
                     .arg(QDir::toNativeSeparators(dir + "movies")));
        QCOMPARE(model()->size(), 6);

        // Without AddBinCount nothing is said.
        app->settings.AddBinCount = false;
        const qsizetype shown = prompt->calls.size();
        addFromTree({"other/Film.avi"});
        QCOMPARE(prompt->calls.size(), shown);
        QCOMPARE(paths().last(), QStringLiteral("other/Film.avi"));

        // Status bar and selection rule on the Movie Bin.
        selectRows({0, 2, 4});
        QCOMPARE(w->findChild<QLabel*>("ListPanel")->text(), QStringLiteral("Movie Bin"));
        QCOMPARE(w->findChild<QLabel*>("FilePanel")->text(), QStringLiteral("Items selected: 3 of 7"));
        selectRows({int(paths().indexOf("movies/b.avi"))});
        QCOMPARE(w->findChild<QLabel*>("FilePanel")->text(), QDir::toNativeSeparators(dir + "movies/b.avi"));
        QCOMPARE(w->findChild<QLabel*>("SizePanel")->text(), QStringLiteral("1,234,567"));

        // Remove, with Del while the File Tree has the focus too; Clear; Select all.
        selectRows({0, 1});
        QApplication::setActiveWindow(w.get());
        w->fileTree()->setFocus();
        QTest::keyClick(w->fileTree(), Qt::Key_Delete);
        QCOMPARE(model()->size(), 5);
        bin()->selectionModel()->clearSelection();
        trigger("BinRemove1");
        QCOMPARE(prompt->errors().last(), QStringLiteral("No items selected in Movie Bin"));
        w->fileTree()->setFocus();
        trigger("Selectall1");
        QVERIFY(bin()->hasFocus());
        QCOMPARE(bin()->selectedCount(), 5);
        trigger("Clear1");
        QCOMPARE(model()->size(), 0);
        QCOMPARE(w->findChild<QLabel*>("FilePanel")->text(), QStringLiteral("Items selected: 0 of 0"));
    }

    void addToBinWalksEachFolderOnce() {
        // A link inside a folder back to it would walk it again and again.
        app->settings.AddBinCount = false;
        write(dir + "loop/m.avi");
        QVERIFY(QDir().mkpath(dir + "loop/inner"));
        QVERIFY(QFile::link(dir + "loop", dir + "loop/inner/back"));
        addFromTree({"loop"});
        QCOMPARE(paths(), QStringList({"loop/m.avi"}));
        QVERIFY(QFile::remove(dir + "loop/inner/back"));
    }

    // The walk stays on the user's files: no link to a folder is followed (it would name the
    // files again under another path, or walk the whole disk), a folder picked through a link
    // gives real paths, and the kernel's pseudo file systems are not entered.
    void addToBinStaysOnTheUsersFiles() {
        app->settings.AddBinCount = false;
        write(dir + "links/own.avi");
        QVERIFY(QFile::link(dir + "movies", dir + "links/to-movies"));
        QVERIFY(QFile::link(dir + "other/Film.avi", dir + "links/film-link.avi"));
        QVERIFY(QFile::link(dir + "links", dir + "links-alias"));
        addFromTree({"links"});
        QStringList got = paths();
        got.sort();
        QCOMPARE(got, QStringList({"links/film-link.avi", "links/own.avi"}));
        trigger("Clear1");
        QMimeData alias;
        alias.setUrls({QUrl::fromLocalFile(dir + "links-alias")});
        QVERIFY(drop(&alias));
        got = paths();
        got.sort();
        QCOMPARE(got, QStringList({"links/film-link.avi", "links/own.avi"}));
        trigger("Clear1");
        QMimeData kernel;
        kernel.setUrls({QUrl::fromLocalFile("/proc/self"), QUrl::fromLocalFile("/sys/kernel")});
        QVERIFY(drop(&kernel));
        QCOMPARE(model()->size(), 0);
        QVERIFY(!w->busy());
    }

    // A pseudo file system of the kernel's holds none of the user's movies, whatever names are in
    // it: the walk enters none, neither one met on the way nor one picked itself.
    void addToBinSkipsPseudoFileSystems_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("mqueue") << QByteArray("mqueue");
        QTest::newRow("hugetlbfs") << QByteArray("hugetlbfs");
    }
    void addToBinSkipsPseudoFileSystems() {
        QFETCH(QByteArray, kind);
        if (!privateMounts) QSKIP("mounting in a namespace of the test's own needs root");
        app->settings.AddBinCount = false;
        write(dir + "pseudo/own.avi");
        QVERIFY(QDir().mkpath(dir + "pseudo/kernel"));
        const QByteArray point = QFile::encodeName(dir + "pseudo/kernel");
        if (::mount("none", point.constData(), kind.constData(), 0, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("%1 does not mount here: %2").arg(kind, qt_error_string(errno))));
        const auto unmount = qScopeGuard([&] { ::umount2(point.constData(), MNT_DETACH); });
        const int movie = ::open((point + "/m.avi").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(movie >= 0);
        ::close(movie);

        addFromTree({"pseudo"});
        QCOMPARE(paths(), QStringList({"pseudo/own.avi"}));
        trigger("Clear1");
        QMimeData picked;
        picked.setUrls({QUrl::fromLocalFile(dir + "pseudo/kernel")});
        QVERIFY(drop(&picked));
        QCOMPARE(model()->size(), 0);
        QVERIFY(!w->busy());
    }

    // Each insertion of a walk announces exactly the rows it inserts, batch after batch, as Qt's
    // own checks of a model want them (a view would otherwise read rows that are not there).
    void addToBinInsertsTheRowsItAnnounces() {
        app->settings.AddBinCount = false;
        for (int i = 0; i < 700; ++i) write(dir + QStringLiteral("batches/f%1.avi").arg(i));
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
        addFromTree({"batches"});
        QCOMPARE(model()->size(), 700);
        QCOMPARE(inserted.size(), 3); // 256, 256, then the rest
        trigger("Clear1");
        QCOMPARE(model()->size(), 0);
    }

    void addToBinCancelKeepsWhatWasAdded() {
        // Cancel a few folders into the walk: the files of the folders walked before it are in
        // the bin, in the walk's order, though they had not reached it yet in a batch.
        app->settings.AddBinCount = false;
        for (int i = 0; i < 30; ++i) write(dir + QStringLiteral("many/f%1/x.avi").arg(i));
        int passes = 0;
        QTimer eventPasses;
        eventPasses.setInterval(0);
        connect(&eventPasses, &QTimer::timeout, w.get(), [&] {
            if (++passes == 10) w->progressForm()->CancelBtnClick();
        });
        eventPasses.start();
        addFromTree({"many"});
        eventPasses.stop();
        QStringList walk;
        for (const FolderEntry& e : ListFolder(QFile::encodeName(dir + "many/"))) walk << "many/" + e.name + "/x.avi";
        QVERIFY2(model()->size() > 0 && model()->size() < 30, qPrintable(QString::number(model()->size())));
        QCOMPARE(paths(), walk.mid(0, model()->size()));
        QVERIFY(!w->progressForm()->isVisible());
        QVERIFY(!w->busy());
    }

    void saveAndLoadRoundTripInDisplayOrder() {
        app->settings.AddBinCount = false;
        addFromTree({"movies/b.avi", "movies/a.avi", "other/Film.avi"});
        QCOMPARE(paths(), QStringList({"movies/a.avi", "movies/b.avi", "other/Film.avi"}));
        bin()->dropSelectedAt(QPoint(5, 1)); // selection empty: nothing moves
        selectRows({0});
        bin()->dropSelectedAt(bin()->visualRect(model()->index(2, 0)).bottomLeft() + QPoint(5, -1));
        QCOMPARE(paths(), QStringList({"movies/b.avi", "other/Film.avi", "movies/a.avi"}));

        prompt->textAnswers = {dir + "saved.hmb"};
        trigger("Save1");
        QCOMPARE(prompt->calls.last().text,
                 QStringLiteral("Movie Bin saved to ") + QDir::toNativeSeparators(dir + "saved.hmb"));
        QCOMPARE(readAll(dir + "saved.hmb"),
                 (dir + "movies/b.avi\r\n" + dir + "other/Film.avi\r\n" + dir + "movies/a.avi\r\n").toLocal8Bit());
        QCOMPARE(app->settings.LastBinDir, dir);

        // Load: "No" keeps the list, the loaded entries follow it.
        w->findChild<QAction*>("MBPathSort")->trigger();
        prompt->messageAnswers = {MsgResult::No};
        prompt->textAnswers = {dir + "saved.hmb"};
        trigger("Load1");
        QCOMPARE(prompt->calls[prompt->calls.size() - 2].text, QStringLiteral("Clear current list first?"));
        QCOMPARE(prompt->calls.last().file.folder, dir);
        QCOMPARE(model()->size(), 6);
        QVERIFY(checked("MBUnsorted"));
        QVERIFY(bin()->hasFocus());
        // "Yes" clears first: the three entries in the saved order.
        prompt->messageAnswers = {MsgResult::Yes};
        prompt->textAnswers = {dir + "saved.hmb"};
        trigger("Load1");
        QCOMPARE(paths(), QStringList({"movies/b.avi", "other/Film.avi", "movies/a.avi"}));
        QCOMPARE(model()->entry(0).data.Size, 1234567);
        QVERIFY(model()->entry(0).data.IsMovie);
        // Cancel ends it.
        prompt->messageAnswers = {MsgResult::Cancel};
        const qsizetype calls = prompt->calls.size();
        trigger("Load1");
        QCOMPARE(prompt->calls.size(), calls + 1);
        // "Yes", then Cancel in the file dialog: the list stays as it was.
        prompt->messageAnswers = {MsgResult::Yes};
        prompt->textAnswers = {std::nullopt};
        trigger("Load1");
        QCOMPARE(paths(), QStringList({"movies/b.avi", "other/Film.avi", "movies/a.avi"}));

        // Saving again asks the dialog, which confirmed the replace; an empty bin is refused.
        prompt->textAnswers = {dir + "saved.hmb"};
        trigger("Save1");
        QCOMPARE(prompt->calls.last().text.left(19), QStringLiteral("Movie Bin saved to "));
        trigger("Clear1");
        trigger("Save1");
        QCOMPARE(prompt->errors().last(), QStringLiteral("Movie Bin is empty"));
    }

    void listFileLinesThatNameNothing() {
        const QByteArray a = (dir + "movies/a.avi").toLocal8Bit(), b = (dir + "movies/b.avi").toLocal8Bit();
        // An empty line names nothing: OK goes on, Cancel stops there.
        prompt->messageAnswers = {MsgResult::Ok};
        loadList(a + "\r\n\r\n" + b + "\r\n");
        QCOMPARE(prompt->errors(), QStringList({"File not found: "}));
        QCOMPARE(paths(), QStringList({"movies/a.avi", "movies/b.avi"}));
        trigger("Clear1");
        prompt->messageAnswers = {MsgResult::Cancel};
        loadList(a + "\r\n\r\n" + b + "\r\n");
        QCOMPARE(paths(), QStringList({"movies/a.avi"}));
        QCOMPARE(prompt->calls.last().buttons, MsgButtons::OkCancel);
        trigger("Clear1");

        // Names are looked up as stored: another letter case names nothing on this file
        // system, the exact name is found; the folder part stays as written (here with a
        // doubled "/").
        prompt->messageAnswers = {MsgResult::Ok};
        loadList((dir + "other/film.avi\n" + dir + "other//Film.avi").toLocal8Bit());
        QCOMPARE(prompt->errors().last(), QStringLiteral("File not found: ") + dir + "other/film.avi");
        QCOMPARE(model()->size(), 1);
        QCOMPARE(model()->entry(0).data.Path, dir + "other//");
        QCOMPARE(model()->entry(0).data.Name, QStringLiteral("Film.avi"));

        // A list that cannot be opened: said, nothing read, LastBinDir and Unsorted already set.
        w->findChild<QAction*>("MBNameSort")->trigger();
        w->LoadBinList(dir + "nowhere/missing.hmb");
        QCOMPARE(prompt->errors().last(), QStringLiteral("Cannot open file ") + dir + "nowhere/missing.hmb");
        QCOMPARE(app->settings.LastBinDir, dir + "nowhere/");
        QVERIFY(checked("MBUnsorted"));
        QCOMPARE(model()->size(), 1);
    }

    // A list file may come from someone else: each line names exactly the file of its bytes, or
    // nothing; a file that is not a list, or never ends, is refused at once.
    void hostileListFiles() {
        // A relative line names nothing, whatever the working folder is.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir + "movies"));
        prompt->messageAnswers = {MsgResult::Ok, MsgResult::Ok};
        loadList("a.avi\r\n./b.avi\r\n");
        QDir::setCurrent(cwd);
        QCOMPARE(prompt->errors(), QStringList({"File not found: a.avi", "File not found: ./b.avi"}));
        QCOMPARE(model()->size(), 0);

        // Bytes that are not text find the file of those bytes, not the one their decoded name
        // would give.
        const QByteArray raw = QFile::encodeName(dir) + "raw/\xff"
                                                        "bad.avi";
        write(dir + "raw/\ufffd"
                    "bad.avi",
              "the other file");
        QVERIFY(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600)) == 0);
        loadList(raw + "\r\n");
        QCOMPARE(model()->size(), 1);
        QCOMPARE(model()->entry(0).data.localPath(), raw);
        QCOMPARE(model()->entry(0).data.Size, 0);
        trigger("Clear1");

        // A line far longer than any path: refused, and the message stays short.
        prompt->calls.clear();
        prompt->messageAnswers = {MsgResult::Ok};
        loadList("/" + QByteArray(10 << 20, 'a') + "\r\n");
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY(prompt->errors().first().startsWith("File not found: /aaaa"));
        QVERIFY(prompt->errors().first().size() < 300);

        // Neither a FIFO (an open would wait for a writer) nor a device that never ends is read.
        const QByteArray fifo = QFile::encodeName(dir) + "fifo.hmb", zero = QFile::encodeName(dir) + "zero.hmb";
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink("/dev/zero", zero.constData()), 0);
        for (const QByteArray& list : {fifo, zero}) {
            const QString shown = QFile::decodeName(list);
            w->LoadBinList(shown);
            QCOMPARE(prompt->errors().last(),
                     QStringLiteral("Cannot open file %1\n\n%1 is not a regular file").arg(shown));
        }
        QCOMPARE(model()->size(), 0);
        QVERIFY(!w->busy());
    }

    // A name with a line break would come back as other lines, one of them any path the folder's
    // maker chose: Save leaves it out and says so. A replaced list keeps its permissions.
    void saveLeavesOutNamesAListCannotHold() {
        app->settings.AddBinCount = false;
        addFromTree({"movies/a.avi"});
        TTreeData evil = model()->entry(0).data;
        evil.Path = dir + "x\n" + dir;
        evil.Name = "secret.avi";
        model()->append(MakeBinEntry(evil));
        addFromTree({"movies/b.avi"});
        write(dir + "shared.hmb", "old");
        QVERIFY(QFile::setPermissions(dir + "shared.hmb", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
        prompt->textAnswers = {dir + "shared.hmb"};
        trigger("Save1");
        QCOMPARE(readAll(dir + "shared.hmb"), QFile::encodeName(dir + "movies/a.avi\r\n" + dir + "movies/b.avi\r\n"));
        QCOMPARE(prompt->calls.last().icon, MsgIcon::Warning);
        QVERIFY2(prompt->calls.last().text.contains("x\\n" + dir + "secret.avi"),
                 qPrintable(prompt->calls.last().text));
        QCOMPARE(QFileInfo(dir + "shared.hmb").permissions() & 0x0777, QFileDevice::Permissions(0x0644));
        // A new list is the owner's only.
        prompt->textAnswers = {dir + "new.hmb"};
        trigger("Save1");
        QCOMPARE(QFileInfo(dir + "new.hmb").permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    }

    // A long list lets events run, shows how far it is and stops at Cancel with what it has.
    void loadShowsProgressAndCancels() {
        // Cancel at the first event pass, after 256 lines: those are in the bin.
        QByteArray list;
        for (int i = 0; i < 2000; ++i) list += QFile::encodeName(dir + "movies/a.avi") + "\r\n";
        QTimer::singleShot(0, w.get(), [this] {
            QVERIFY(w->progressForm()->isVisible());
            w->progressForm()->CancelBtnClick();
        });
        loadList(list);
        QCOMPARE(model()->size(), 256);
        QVERIFY(!w->progressForm()->isVisible());
        QVERIFY(!w->busy());
    }

    void sortKindsDirectionsAndUnsorted() {
        loadList((dir + "other/Film.avi\r\n" + dir + "movies/b.avi\r\n" + dir + "movies/a.avi\r\n" + dir +
                  "crypt/c1.hvx\r\n")
                     .toLocal8Bit());
        const struct {
            const char* item;
            QStringList order;
        } cases[] = {
            {"MBPathSort", {"crypt/c1.hvx", "movies/a.avi", "movies/b.avi", "other/Film.avi"}},
            {"MBDescending", {"other/Film.avi", "movies/b.avi", "movies/a.avi", "crypt/c1.hvx"}},
            {"MBNameSort", {"other/Film.avi", "crypt/c1.hvx", "movies/b.avi", "movies/a.avi"}},
            {"MBAscending", {"movies/a.avi", "movies/b.avi", "crypt/c1.hvx", "other/Film.avi"}},
            {"MBExtSort", {"movies/a.avi", "movies/b.avi", "other/Film.avi", "crypt/c1.hvx"}},
            {"MBSizeSort", {"other/Film.avi", "movies/a.avi", "crypt/c1.hvx", "movies/b.avi"}},
            {"MBThumbnailSort", {"movies/a.avi", "movies/b.avi", "other/Film.avi", "crypt/c1.hvx"}},
            // Unsorted only checks itself; a direction then orders by full path.
            {"MBUnsorted", {"movies/a.avi", "movies/b.avi", "other/Film.avi", "crypt/c1.hvx"}},
            {"MBDescending", {"other/Film.avi", "movies/b.avi", "movies/a.avi", "crypt/c1.hvx"}},
        };
        for (const auto& c : cases) {
            trigger(c.item);
            QCOMPARE(paths(), c.order);
        }
        QVERIFY(checked("MBUnsorted") && checked("MBDescending"));
        // Date sort: the file written last comes last.
        {
            QFile f(dir + "movies/a.avi");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        }
        trigger("Clear1");
        loadList((dir + "movies/a.avi\r\n" + dir + "movies/b.avi\r\n").toLocal8Bit());
        trigger("MBDateSort");
        QCOMPARE(paths(), QStringList({"movies/b.avi", "movies/a.avi"})); // still descending
        // Dragging an entry leaves the list Unsorted, the entry where it was dropped.
        selectRows({0});
        bin()->dropSelectedAt(bin()->visualRect(model()->index(1, 0)).center() + QPoint(0, 2));
        QCOMPARE(paths(), QStringList({"movies/a.avi", "movies/b.avi"}));
        QVERIFY(checked("MBUnsorted"));
    }

    void thumbnailsShowHideAndResort() {
        const QString t = dir + "thumbs/";
        loadList((t + "two.avi\r\n" + t + "one.avi\r\n" + t + "none.avi\r\n").toLocal8Bit());
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Hidden, ThumbnailState::Hidden, ThumbnailState::Unavailable}));
        const int defaultHeight = bin()->visualRect(model()->index(0, 0)).height();
        QVERIFY(defaultHeight < 92);
        // A click on an unavailable box changes nothing.
        QVERIFY(!(model()->flags(model()->index(2, 0)) & Qt::ItemIsUserCheckable));
        model()->setData(model()->index(2, 0), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(states()[2], ThumbnailState::Unavailable);

        // Thumbnail sort: every change re-sorts at once. Toggle on both Hidden entries shows
        // only the first (two.avi): it moves behind one.avi and no selected entry follows it.
        trigger("MBThumbnailSort");
        QCOMPARE(paths(), QStringList({"thumbs/none.avi", "thumbs/one.avi", "thumbs/two.avi"}));
        selectRows({1, 2});
        bin()->selectionModel()->setCurrentIndex(model()->index(1, 0), QItemSelectionModel::NoUpdate);
        model()->setData(model()->index(1, 0), Qt::Checked, Qt::CheckStateRole); // one.avi
        QCOMPARE(paths(), QStringList({"thumbs/none.avi", "thumbs/two.avi", "thumbs/one.avi"}));
        QCOMPARE(model()->entry(2).data.Thumbnail, jpeg);
        QCOMPARE(bin()->visualRect(model()->index(2, 1)).height(), 92);
        QCOMPARE(bin()->visualRect(model()->index(1, 1)).height(), defaultHeight);
        trigger("MBDescending");
        QCOMPARE(paths(), QStringList({"thumbs/one.avi", "thumbs/two.avi", "thumbs/none.avi"}));
        trigger("MBAscending");

        // Space with Ctrl hides (one.avi), with Shift and Ctrl together toggles.
        selectRows({2});
        QTest::keyClick(bin(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Unavailable, ThumbnailState::Hidden, ThumbnailState::Hidden}));
        QVERIFY(model()->entry(2).data.Thumbnail.isEmpty());
        QCOMPARE(bin()->visualRect(model()->index(2, 1)).height(), defaultHeight);
        selectRows({1, 2});
        QTest::keyClick(bin(), Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(paths(), QStringList({"thumbs/none.avi", "thumbs/two.avi", "thumbs/one.avi"}));
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Unavailable, ThumbnailState::Hidden, ThumbnailState::Shown}));
        // Show over all, the unavailable entry passed over; Show reloads nothing shown.
        selectRows({0, 1, 2});
        QFile::remove(t + "one.avi.htn");
        QTest::keyClick(bin(), Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Unavailable, ThumbnailState::Shown, ThumbnailState::Shown}));
        QVERIFY(prompt->errors().isEmpty());
        // Hide all, then Show reads again: one.avi's side file is gone now.
        trigger("Hide1");
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Unavailable, ThumbnailState::Hidden, ThumbnailState::Hidden}));
        trigger("MBPathSort");
        selectRows({0, 1, 2}); // none, one, two
        trigger("Show1");
        QCOMPARE(prompt->errors(),
                 QStringList({"Error loading thumbnail file:\n\n" + QDir::toNativeSeparators(t + "one.avi.htn")}));
        // The walk ends at the failure: two.avi after it is not touched.
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Unavailable, ThumbnailState::Hidden, ThumbnailState::Hidden}));
        write(t + "one.avi.htn", jpeg);
    }

    void thumbnailsEmptyAndDamagedSideFiles() {
        const QString t = dir + "thumbs/";
        loadList((t + "empty.avi\r\n" + t + "damaged.avi\r\n").toLocal8Bit());
        selectRows({0, 1});
        trigger("Toggle1");
        // A zero-byte side file: shown, a tall row, nothing drawn; the damaged one is said once.
        QCOMPARE(states(), (QList<ThumbnailState>{ThumbnailState::Shown, ThumbnailState::Shown}));
        QCOMPARE(bin()->visualRect(model()->index(0, 1)).height(), 92);
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY(prompt->errors().first().contains(QDir::toNativeSeparators(t + "damaged.avi")));
        for (int i = 0; i < 3; ++i) {
            bin()->viewport()->repaint();
            (void)bin()->grab();
        }
        QCOMPARE(prompt->errors().size(), 1);
    }

    void thumbnailPictureIsPaintedOnePixelIn() {
        // Red on the left half, blue on the right: JPEG keeps such areas close to exact.
        RgbImage picture(ThumbnailWidth, ThumbnailHeight);
        for (int y = 0; y < ThumbnailHeight; ++y)
            for (int x = 0; x < ThumbnailWidth; ++x) {
                uint8_t* p = picture.pixel(x, y);
                p[0] = x < 60 ? 255 : 0;
                p[2] = x < 60 ? 0 : 255;
            }
        write(dir + "thumbs/halves.avi");
        write(dir + "thumbs/halves.avi.htn", EncodeThumbnail(picture));
        loadList((dir + "thumbs/halves.avi\r\n").toLocal8Bit());
        selectRows({0});
        trigger("Show1");
        bin()->selectionModel()->clearSelection();
        const QRect cell = bin()->visualRect(model()->index(0, BinModel::ThumbnailColumn));
        QCOMPARE(cell.size(), QSize(122, 92));
        const QImage shot = bin()->viewport()->grab().toImage();
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
                   std::abs(a.blue() - b.blue()) < 40;
        };
        const QPoint in = cell.topLeft() + QPoint(1, 1);

        QVERIFY(near(shot.pixelColor(in), Qt::red));
        QVERIFY(near(shot.pixelColor(in + QPoint(50, 88)), Qt::red));
        QVERIFY(near(shot.pixelColor(in + QPoint(119, 89)), Qt::blue));
        // The frame of one pixel around it is the list's own background.
        QVERIFY(!near(shot.pixelColor(cell.topLeft()), Qt::red));
        QVERIFY(!near(shot.pixelColor(in + QPoint(120, 45)), Qt::blue));
        QVERIFY(!near(shot.pixelColor(in + QPoint(30, 90)), Qt::red));
    }

    void containersAskOnceAndCancelLeavesHidden() {
        const QString c = dir + "crypt/";
        // Toggle over three Hidden entries, the second a container whose password is
        // cancelled: the first is shown, the second stays Hidden, the third is not touched.
        loadList((dir + "thumbs/one.avi\r\n" + c + "c1.hvx\r\n" + dir + "thumbs/two.avi\r\n").toLocal8Bit());
        selectRows({0, 1, 2});
        trigger("Toggle1");
        QCOMPARE(states(),
                 (QList<ThumbnailState>{ThumbnailState::Shown, ThumbnailState::Hidden, ThumbnailState::Hidden}));
        QCOMPARE(passwordDialogs(), 1);
        QVERIFY(prompt->errors().isEmpty());
        trigger("Clear1");

        // Three containers under one password: asked once, the others open from the queue.
        loadList((c + "c1.hvx\r\n" + c + "c2.hvx\r\n" + c + "c3.hvx\r\n").toLocal8Bit());
        QCOMPARE(states(), QList<ThumbnailState>(3, ThumbnailState::Hidden));
        prompt->passwordAnswers = {QStringLiteral("secret")};
        selectRows({0, 1, 2});
        trigger("Show1");
        QCOMPARE(passwordDialogs(), 2);
        QCOMPARE(states(), QList<ThumbnailState>(3, ThumbnailState::Shown));
        for (const BinEntry& e : model()->entries()) QCOMPARE(e.data.Thumbnail, jpeg);
        QVERIFY(w->findChild<QAction*>("ClearPWQ")->isEnabled());
    }

    void doubleClickPlaysExceptOnTheCheckBox() {
        loadList((dir + "thumbs/one.avi\r\n").toLocal8Bit());
        QSignalSpy plays(bin(), &BinView::playRequested);
        const QRect cell = bin()->visualRect(model()->index(0, BinModel::PathColumn));
        // The box leads the cell; the path follows it.
        const QPoint box(cell.left() + bin()->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 3,
                         cell.center().y());
        QTest::mouseDClick(bin()->viewport(), Qt::LeftButton, {}, box);
        QCOMPARE(plays.count(), 0);
        QTest::mouseDClick(bin()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 120, cell.center().y()));
        QCOMPARE(plays.count(), 1);
    }

    void playDecryptAndEncryptActOnTheBinSelection() {
        loadList((dir + "crypt/c1.hvx\r\n" + dir + "movies/a.avi\r\n").toLocal8Bit());
        // Two selected: the rule names the Movie Bin.
        selectRows({0, 1});
        trigger("Play1");
        QCOMPARE(prompt->errors().last(), QStringLiteral("More than one file selected in Movie Bin"));
        // Encrypt refuses an encrypted movie, from the bin's entry.
        selectRows({0});
        trigger("Encrypt1");
        QCOMPARE(prompt->errors().last(), QStringLiteral("Cannot encrypt c1.hvx: it is an encrypted movie already."));
        // Decrypt of the bin's entry while the File Tree is not focused; the File Tree then
        // shows the new file.
        prompt->passwordAnswers = {QStringLiteral("secret")};
        prompt->textAnswers = {dir + "decrypted.avi"};
        selectRows({0});
        trigger("Decrypt1");
        QCOMPARE(prompt->messages().last(), QStringLiteral("Decryption complete"));
        QCOMPARE(readAll(dir + "decrypted.avi"), QByteArray(5000, 'm'));
        QCOMPARE(w->fileTree()->focusedNode()->fullPath(), dir + "decrypted.avi");
        // A plain movie that is not decrypted: said so, naming the bin's file.
        selectRows({1});
        trigger("Decrypt1");
        QVERIFY(prompt->errors().last().endsWith(QDir::toNativeSeparators(dir + "movies/a.avi")));
    }

    void dropsFromOtherPrograms() {
        app->settings.AddBinCount = true;
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(dir + "movies"), QUrl::fromLocalFile(dir + "other/readme.txt"),
                       QUrl::fromLocalFile(dir + "crypt/c2.hvx")});
        QVERIFY(drop(&files));
        QCOMPARE(prompt->messages().last(),
                 QStringLiteral("Movie files added to Movie Bin: 4\nNon-movie files skipped: 1"));
        QVERIFY(model()->entries().back().data.IsEncrypted);
        QCOMPARE(model()->entries().back().state, ThumbnailState::Hidden);
        // A folder with a file inside it is refused as in the File Tree.
        QMimeData nested;
        nested.setUrls({QUrl::fromLocalFile(dir + "movies"), QUrl::fromLocalFile(dir + "movies/a.avi")});
        QVERIFY(drop(&nested));
        QVERIFY(prompt->errors().last().startsWith("Error: Cannot select item \"a.avi\""));
        QCOMPARE(model()->size(), 4);
        // Text, or an address that is not a local file, is refused.
        QMimeData text;
        text.setText(dir + "movies/a.avi");
        QVERIFY(!drop(&text));
        QMimeData web;
        web.setUrls({QUrl("https://example.com/a.avi")});
        QVERIFY(!drop(&web));
        QCOMPARE(model()->size(), 4);
    }

    // The built-in colours of movie names keep 4.5:1 against the list's background on a dark
    // theme as on a light one, in their own hue; a colour the user chose is drawn as chosen.
    void movieColoursStandOutOnAnyTheme() {
        const QPalette original = QGuiApplication::palette();
        const auto restore = qScopeGuard([&] { QGuiApplication::setPalette(original); });
        addFromTree({"movies/a.avi", "crypt/c1.hvx"});
        const auto colour = [&](int row) { return model()->data(model()->index(row, 0), Qt::ForegroundRole); };
        for (const QColor base : {QColor(0x1e, 0x1e, 0x1e), QColor(0x2b, 0x2b, 0x3b), QColor(Qt::white)}) {
            QPalette palette = original;
            palette.setColor(QPalette::Base, base);
            QGuiApplication::setPalette(palette);
            const Settings builtIn;
            for (int row : {0, 1}) {
                const uint32_t stored =
                    model()->entry(row).data.IsEncrypted ? builtIn.EncryptedMovieColor : builtIn.OtherMovieColor;
                const QColor drawn = colour(row).value<QColor>();
                QVERIFY2(ContrastRatio(drawn, base) >= 4.5, qPrintable(drawn.name() + " on " + base.name()));
                QCOMPARE(drawn.hslHue(), FromWindowsColor(stored).hslHue());
            }
        }
        // A colour of the user's own, however dark, is theirs.
        app->settings.OtherMovieColor = 0x202020;
        const int plain = model()->entry(0).data.IsEncrypted ? 1 : 0;
        QCOMPARE(colour(plain).value<QColor>(), QColor(0x20, 0x20, 0x20));
        // On white, blue stays the blue it was.
        QCOMPARE(ListTextColor(Settings{}.OtherMovieColor, Settings{}.OtherMovieColor, Qt::white), QColor(Qt::blue));
    }

    // A name too long for its list shows whole in a tooltip, in the Movie Bin and in the File
    // Tree; one that fits has none. The Movie Bin cuts a long path in its middle, so the file
    // name at its end stays in sight.
    void cutNamesShowWholeInTooltips() {
        const QString longName = QString(200, QLatin1Char('x')) + QStringLiteral("-end.avi");
        write(dir + "long/" + longName, QByteArray(4, 'l'));
        addFromTree({"long/" + longName, "movies/a.avi"});
        const auto tipAt = [](QAbstractItemView* view, const QModelIndex& index) {
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const int longRow = paths().indexOf("long/" + longName), shortRow = paths().indexOf("movies/a.avi");
        QVERIFY(longRow >= 0 && shortRow >= 0);
        // Wherever the temporary folder is, the short path fits: the window is widened to hold it.
        const int room = bin()->visualRect(model()->index(shortRow, BinModel::PathColumn)).width();
        const int needed = bin()->fontMetrics().horizontalAdvance(dir + "movies/a.avi") + 80;
        if (room < needed) w->resize(w->width() + needed - room, w->height());
        QTRY_VERIFY(bin()->visualRect(model()->index(shortRow, BinModel::PathColumn)).width() >= needed);
        QCOMPARE(tipAt(bin(), model()->index(shortRow, BinModel::PathColumn)), QString());
        // The tip is the whole path in lines that fit the screen, the long name broken inside,
        // with no empty line; its window lies on the screen.
        const QString tip = tipAt(bin(), model()->index(longRow, BinModel::PathColumn));
        QCOMPARE(QString(tip).remove('\n'), dir + "long/" + longName);
        const QRect screen = bin()->screen()->availableGeometry();
        const QFontMetrics tipMetrics(QToolTip::font());
        const QStringList lines = tip.split('\n');
        QVERIFY(lines.size() >= 2);
        for (const QString& line : lines) {
            QVERIFY(!line.isEmpty());
            QVERIFY(tipMetrics.horizontalAdvance(line) < screen.width());
        }
        QWidget* tipWindow = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tipWindow = top;
        QVERIFY(tipWindow);
        QVERIFY2(screen.contains(tipWindow->geometry()), qPrintable(QString::number(tipWindow->width())));
        QVERIFY(tipWindow->height() < (lines.size() + 1) * tipMetrics.lineSpacing());
        QCOMPARE(bin()->textElideMode(), Qt::ElideMiddle);

        FileTreeModel* tree = w->fileTree()->fileTreeModel();
        qsizetype used = 0;
        const QModelIndex drive = tree->matchDrive(dir + "long/", &used);
        QModelIndex folder = drive;
        for (const QString& part : QString(dir + "long").mid(used).split('/', Qt::SkipEmptyParts))
            folder = tree->matchChild(folder, part);
        const QModelIndex longNode = tree->matchChild(folder, longName);
        QVERIFY(longNode.isValid());
        QCOMPARE(tipAt(w->fileTree(), longNode).remove(QLatin1Char('\n')), dir + "long/" + longName);
        tipAt(w->fileTree(), folder);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // A path cut to its cell keeps the file name whole while there is room for it, else the
    // name's end; a path that fits stays as it is.
    void cutPathsKeepTheirNameEnd() {
        const QFontMetrics fm(QApplication::font());
        const QString path = QStringLiteral("/home/someone/holiday-films/second-week/harbour-walk.avi");
        const int nameWidth = fm.horizontalAdvance(QStringLiteral("/harbour-walk.avi"));
        const struct {
            int width;
            const char* ends; // the end it keeps
        } cases[] = {
            {fm.horizontalAdvance(path), "/home/someone/holiday-films/second-week/harbour-walk.avi"},
            {nameWidth + fm.horizontalAdvance(QStringLiteral("/home/so\u2026")), "/harbour-walk.avi"},
            {nameWidth / 2, "avi"},
            {fm.horizontalAdvance(QStringLiteral("\u2026.avi")), ".avi"},
        };
        for (const auto& c : cases) {
            const QString cut = ElidePathKeepingName(path, fm, c.width);
            QVERIFY2(cut.endsWith(QLatin1String(c.ends)), qPrintable(cut));
            QVERIFY2(fm.horizontalAdvance(cut) <= c.width, qPrintable(cut));
            QCOMPARE(cut == path, c.width >= fm.horizontalAdvance(path));
        }
    }

    // Where a drop comes from and what it carries decide what it does.
    void dropKinds() {
        using Kind = BinView::DropKind;
        using From = BinView::DropSource;
        const struct {
            From from;
            bool rows;
            int selected;
            bool onEntries;
            bool localFiles;
            Kind kind;
        } cases[] = {
            {From::FileTree, false, 0, false, false, Kind::FileTree},
            {From::FileTree, true, 3, true, true, Kind::FileTree},
            // Inside the list: one entry moves, over the entries or below the last.
            {From::ThisList, true, 1, true, false, Kind::Reorder},
            {From::ThisList, true, 2, true, false, Kind::None},
            {From::ThisList, true, 0, true, false, Kind::None},
            {From::ThisList, true, 1, false, false, Kind::None},
            {From::ThisList, false, 1, true, true, Kind::None},
            {From::OtherProgram, false, 1, false, true, Kind::Files},
            {From::OtherProgram, true, 1, true, false, Kind::None},
            // Another widget of this program (the player, a dialog): nothing.
            {From::OtherWidget, true, 1, true, true, Kind::None},
        };
        for (const auto& c : cases)
            QCOMPARE(int(BinView::ClassifyDrop(c.from, c.rows, c.selected, c.onEntries, c.localFiles)), int(c.kind));
    }

    void startUpWithAListFileThenTheStartUpFolder() {
        write(dir + "start.HMB", (dir + "movies/b.avi\r\n").toLocal8Bit());
        app->settings.StartUpDir = dir + "other";
        w->DeferredStartup({dir + "start.HMB"});
        QCOMPARE(paths(), QStringList({"movies/b.avi"}));
        QCOMPARE(w->fileTree()->focusedNode()->fullPath(), dir + "other");
        QVERIFY(prompt->errors().isEmpty());
    }

    void fileCommandsFindEntriesByExactPath() {
        loadList((dir + "movies/a.avi\r\n" + dir + "movies/b.avi\r\n" + dir + "movies/a.avi\r\n").toLocal8Bit());
        trigger("MBPathSort");
        QCOMPARE(bin()->renameEntries(dir + "movies/A.avi", "x.avi"), 0);
        QVERIFY(checked("MBPathSort"));
        QCOMPARE(bin()->renameEntries(dir + "movies/a.avi", "c.avi"), 2);
        QVERIFY(checked("MBUnsorted"));
        QCOMPARE(paths(), QStringList({"movies/c.avi", "movies/c.avi", "movies/b.avi"}));
        QCOMPARE(bin()->removeEntriesWithPath(dir + "movies/c.avi"), 2);
        QCOMPARE(paths(), QStringList({"movies/b.avi"}));
    }
};

QTEST_MAIN(MovieBinTest)
#include "test_moviebin.moc"
