// The File Tree on real folders: lazy reading, the type filter and colours, RevealPath with
// letter case, the sort popup, the ancestor check and the keys and mouse.
#include <fcntl.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filetypes.h"
#include "core/settings.h"
#include "main/filetreemodel.h"
#include "main/filetreeview.h"
#include "platform/shellicons.h"
#include "support/scriptedprompt.h"

using namespace hv;

namespace {

// The fixtures folder comes from the environment variable HV_FIXTURES. When that is unset the
// result starts at "/pe/", and the copies in filterAndColours fail their QVERIFY.
QString Fixture(const QString& name) { return qEnvironmentVariable("HV_FIXTURES") + QStringLiteral("/pe/") + name; }

// Creates the missing parent folders first, so a test can name a deeply nested file in one call.
// An existing file is truncated and then set to `size` bytes. It has to return void because
// QVERIFY leaves a function with a plain return.
void MakeFile(const QString& path, qint64 size = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

// Lists just the rows the model holds now and never opens a folder itself. An unread folder
// therefore gives an empty list, the same as a folder with nothing in it; callers expand or reveal
// the parent first.
QStringList ChildNames(const FileTreeModel& model, const QModelIndex& parent) {
    QStringList names;
    for (int r = 0; r < model.rowCount(parent); ++r) names << model.nodeData(model.index(r, 0, parent))->Name;
    return names;
}

// The icon the view's delegate draws for the row in its present selection state.
QIcon IconAsDrawn(QTreeView& view, const QModelIndex& index) {
    // initStyleOption is protected, so it can't be called on the delegate from outside. A derived
    // struct may name it as `&Probe::initStyleOption`, and calling through that member pointer
    // still dispatches virtually, so an override in the view's own delegate runs.
    struct Probe : QStyledItemDelegate {
        static void Init(QStyledItemDelegate* d, QStyleOptionViewItem* option, const QModelIndex& i) {
            (d->*&Probe::initStyleOption)(option, i);
        }
    };
    // A delegate of another kind gives an empty icon, which makes the picture comparison in
    // headerAndFolderIcons fail instead of crashing on null.
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegate());
    if (!delegate) return QIcon();
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    // initFrom copies the state of the widget, which knows nothing about single rows, so the
    // selected flag is added by hand from the selection model.
    if (view.selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    Probe::Init(delegate, &option, index);
    return option.icon;
}

} // namespace

// Qt Test runs initTestCase first and then each private slot. The slots share one temporary folder
// but work in subfolders of their own, so files of one test don't show up in the lists of another.
// Each builds its own Settings and view, calls fillDriveList to create the top-level nodes, and
// then uses revealPath to read down to its folder and make it current; the model indexes are taken
// from there.
class TestFileTree : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_; // the temporary folder, ending in "/"

    // The node of `path` among the nodes already read, or invalid.
    static QModelIndex Find(FileTreeView& view, const QString& path) {
        // The walk starts at the "/" node, not at Home, and descends one path part at a time. The
        // isValid check matters: an invalid parent means the top level, so without it a missing
        // part would restart the search among the drives.
        QModelIndex i = view.fileTreeModel()->matchChild(QModelIndex(), QStringLiteral("/"));
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (i.isValid()) i = view.fileTreeModel()->matchChild(i, part);
        return i;
    }

private slots:
    void initTestCase() {
        // Points the standard settings and data locations at test folders, away from those of the
        // user running the tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        // Symbolic links are resolved because the tests compare paths as plain strings.
        // canonicalPath gives no trailing "/", so it is added here and names can be appended
        // directly.
        root_ = QDir(dir_.path()).canonicalPath() + QLatin1Char('/');
    }

    // The drives of this machine: the home folder, then "/", then every mounted volume of real
    // storage as /proc/self/mounts lists it. A path in the home folder opens under Home.
    void drivesAreHomeRootAndVolumes() {
        // A second temporary folder acts as the home folder. It lies outside root_, so the test
        // has one path that belongs under Home and one that belongs under "/".
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString h = QDir(home.path()).canonicalPath() + QLatin1Char('/');
        MakeFile(h + "Movies/film.avi");
        const QByteArray savedHome = qgetenv("HOME");
        // HOME must be changed before fillDriveList, which builds the Home node checked below. The
        // trailing "/" is cut off here, while the node's Path is expected to have it.
        qputenv("HOME", QFile::encodeName(h.chopped(1)));

        QStringList volumes;
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        QVERIFY(mounts.open(QIODevice::ReadOnly));
        // Network volumes have a source that doesn't start with "/dev/", so they are recognised by
        // file system type instead.
        const QStringList network{"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            // The fields used are source, mount point and type. The empty piece after the last
            // line break has too few fields and is dropped here.
            if (f.size() < 3) continue;
            // Spaces and other special characters in a mount point are written as \ooo.
            QByteArray point = f[1];
            // Each pass turns one four-character escape into one byte. For "My\040Disk" the
            // backslash is at 2, the digits "040" are octal for 32, and the four characters become
            // a space: "My Disk".
            for (qsizetype i; (i = point.indexOf('\\')) >= 0;)
                point.replace(i, 4, QByteArray(1, char(point.mid(i + 1, 3).toInt(nullptr, 8))));
            // Folder paths end in "/" as in the model, so "/mnt/x" becomes "/mnt/x/" while "/"
            // stays as it is.
            const QString root = QFile::decodeName(point) + (point == "/" ? "" : "/");
            // Squashfs is left out although its images are mounted from loop devices under /dev/.
            const bool storage = (f[0].startsWith("/dev/") && f[2] != "squashfs") || network.contains(f[2]);
            // isDir drops mounts placed on a single file. "/" and the home folder already have
            // their fixed places at the top, "/boot/" and what lies below it are not expected, and
            // a mount point listed twice counts once.
            if (storage && QFileInfo(root).isDir() && root != "/" && root != h && !root.startsWith("/boot/") &&
                !volumes.contains(root))
                volumes << root;
        }

        hv::Settings settings;
        FileTreeView view(settings);
        view.fillDriveList();
        FileTreeModel& model = *view.fileTreeModel();
        QStringList roots;
        for (int r = 0; r < model.rowCount(); ++r) {
            const hv::TTreeData& d = *model.nodeData(model.index(r, 0));
            // A drive node keeps its Name empty and carries its location in Path; the text shown
            // comes from the model's data(). It must offer to open although nothing below it has
            // been read.
            QVERIFY(d.Name.isEmpty() && d.IsFolder && model.hasChildren(model.index(r, 0)));
            roots << d.Path;
        }
        // The order is checked too: volumes follow in the order of the mounts list.
        QCOMPARE(roots, QStringList({h, "/"}) + volumes);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Home (%1)").arg(h.chopped(1)));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Root (/)"));

        QVERIFY(view.revealPath(h + "Movies/film.avi"));
        // The file's parent is Movies and the parent of that is Home in row 0, which shows that
        // the path was opened under Home and not through "/".
        QCOMPARE(view.currentIndex().parent().parent(), model.index(0, 0));
        QVERIFY(view.revealPath(h.chopped(1)));
        QCOMPARE(view.currentIndex(), model.index(0, 0));
        // This path is outside the home folder, so the current node must be the one that Find
        // reaches from "/".
        QVERIFY(view.revealPath(root_));
        QCOMPARE(Find(view, root_), view.currentIndex());

        // Home at "/" is listed once.
        qputenv("HOME", "/");
        // The same view is filled a second time, which must replace the earlier drives and not add
        // to them.
        view.fillDriveList();
        QCOMPARE(model.nodeData(model.index(0, 0))->Path, QStringLiteral("/"));
        QVERIFY(model.rowCount() < 2 || model.nodeData(model.index(1, 0))->Path != QStringLiteral("/"));
        qputenv("HOME", savedHome);
    }

    void lazyExpansionAndCollapse() {
        const QString base = root_ + "lazy/";
        MakeFile(base + "a/x.avi");
        MakeFile(base + "a/y.txt");
        MakeFile(base + "a/deep/z.avi");
        QDir().mkpath(base + "empty");
        hv::Settings settings;
        FileTreeView view(settings);
        view.fillDriveList();
        FileTreeModel& model = *view.fileTreeModel();
        QVERIFY(view.revealPath(base));
        const QModelIndex lazy = view.currentIndex();
        // Folders come before files, and revealPath has already read the revealed folder, so no
        // expand is needed here.
        QCOMPARE(ChildNames(model, lazy), QStringList({"a", "empty"}));
        const QModelIndex a = model.index(0, 0, lazy);
        const QModelIndex empty = model.index(1, 0, lazy);
        QVERIFY(model.hasChildren(a));
        // Whether a folder has anything in it is known before it is opened: the empty one shows no
        // button, while "a" does.
        QVERIFY(!model.hasChildren(empty));
        QCOMPARE(model.rowCount(a), 0); // nothing read before it opens

        view.expand(a);
        // QTRY_COMPARE repeats the check while events are processed, so it holds whether the
        // folder is read inside expand or a little later.
        QTRY_COMPARE(ChildNames(model, a), QStringList({"deep", "x.avi", "y.txt"}));
        QVERIFY(view.isExpanded(a));
        const QModelIndex deep = model.index(0, 0, a);
        view.expand(deep);
        QTRY_COMPARE(model.rowCount(deep), 1);

        // A file added on disk shows after the folder is opened again.
        MakeFile(base + "a/w.avi");
        view.collapse(a);
        // Closing a folder drops its child nodes, which is what makes the next opening read the
        // disk again. The folder keeps its button and becomes the current and only selected row.
        QCOMPARE(model.rowCount(a), 0);
        QVERIFY(model.hasChildren(a));
        QCOMPARE(view.currentIndex(), a);
        QCOMPARE(view.selectedNodes(), QList<const hv::TTreeData*>({model.nodeData(a)}));
        view.expand(a);
        QTRY_COMPARE(ChildNames(model, a), QStringList({"deep", "w.avi", "x.avi", "y.txt"}));
        // The index of "deep" is fetched anew because the old one belonged to a node dropped by
        // the collapse. The new node starts closed although the old one was open.
        QVERIFY(!view.isExpanded(model.index(0, 0, a)));
    }

    void hiddenOnlyFolderLosesItsButton() {
        const QString base = root_ + "notes/";
        MakeFile(base + "only/notes.txt");
        hv::Settings settings;
        // With this off, notes.txt is filtered out, so "only" has content on disk but nothing to
        // show.
        settings.FTDisplayAll = false;
        FileTreeView view(settings);
        view.fillDriveList();
        QVERIFY(view.revealPath(base));
        FileTreeModel& model = *view.fileTreeModel();
        const QModelIndex only = model.index(0, 0, view.currentIndex());
        QCOMPARE(model.nodeData(only)->Name, QStringLiteral("only"));
        // Before opening, the folder counts as having children because the filter result isn't
        // known yet. Once it has been read and no row is left, hasChildren turns false.
        QVERIFY(model.hasChildren(only));
        view.expand(only);
        QTRY_VERIFY(!model.hasChildren(only));
        QCOMPARE(model.rowCount(only), 0);
    }

    void filterAndColours_data() {
        QTest::addColumn<bool>("displayAll");
        QTest::addColumn<QStringList>("names");
        // Both .exe files have the same extension, yet just movie.exe is expected here, so the
        // filter has to look at their content. "Holiday.avi" is a folder and sorts ahead of the
        // files.
        QTest::newRow("movies only") << false << QStringList{"Holiday.avi", "plain", "MOVIE.AVI", "movie.exe", "x.hvx"};
        QTest::newRow("all files") << true << QStringList{"Holiday.avi", "plain",     "MOVIE.AVI", "movie.exe",
                                                          "notes.txt",   "other.exe", "x.hvx"};
    }
    void filterAndColours() {
        QFETCH(bool, displayAll);
        QFETCH(QStringList, names);
        const QString base = root_ + "filter/";
        // Both data rows use the same folder. The second must not build it again, because
        // QFile::copy refuses to overwrite an existing file.
        if (!QFileInfo::exists(base)) {
            MakeFile(base + "MOVIE.AVI", 5);
            MakeFile(base + "x.hvx");
            MakeFile(base + "notes.txt");
            MakeFile(base + "Holiday.avi/inside.txt");
            QDir().mkpath(base + "plain");
            QVERIFY(QFile::copy(Fixture("hlvntexe64.exe"), base + "movie.exe"));
            QVERIFY(QFile::copy(Fixture("otherproduct64.exe"), base + "other.exe"));
        }
        hv::Settings settings;
        settings.FTDisplayAll = displayAll;
        // The colour settings hold red in the lowest byte: 0x00332211 is red 0x11, green 0x22 and
        // blue 0x33, the value of `encrypted` below.
        settings.EncryptedMovieColor = 0x00332211;
        settings.OtherMovieColor = 0x00665544;
        FileTreeView view(settings);
        view.fillDriveList();
        QVERIFY(view.revealPath(base));
        FileTreeModel& model = *view.fileTreeModel();
        const QModelIndex folder = view.currentIndex();
        QCOMPARE(ChildNames(model, folder), names);

        const QColor encrypted(0x11, 0x22, 0x33), movie(0x44, 0x55, 0x66);
        // An invalid QVariant means that the model sets no colour and the view's default applies.
        // The folder "Holiday.avi" gets the movie colour like a file of that name.
        const QMap<QString, QVariant> colours{
            {"x.hvx", encrypted},      {"movie.exe", encrypted},  {"MOVIE.AVI", movie}, {"Holiday.avi", movie},
            {"other.exe", QVariant()}, {"notes.txt", QVariant()}, {"plain", QVariant()}};
        for (int r = 0; r < model.rowCount(folder); ++r) {
            const QModelIndex i = model.index(r, 0, folder);
            const hv::TTreeData& d = *model.nodeData(i);
            QCOMPARE(model.data(i, Qt::ForegroundRole), colours.value(d.Name));
            QCOMPARE(model.data(i, Qt::DisplayRole).toString(), d.Name);
            // Path is the containing folder with its trailing "/", and the entry's own name is
            // held apart in Name.
            QCOMPARE(d.Path, base);
            QCOMPARE(d.DateText.size(), 20);
            QCOMPARE(d.IsFolder, d.Name == "plain" || d.Name == "Holiday.avi");
            // MOVIE.AVI was made with 5 bytes, folders report 0, and the other files must match
            // their size on disk.
            QCOMPARE(d.Size, d.Name == "MOVIE.AVI" ? 5 : d.IsFolder ? 0 : QFileInfo(base + d.Name).size());
            // The model supplies an icon for folders but none for files.
            QCOMPARE(model.data(i, Qt::DecorationRole).isValid(), d.IsFolder);
        }
        // The folder that holds only a hidden-by-filter file still offers to open.
        QVERIFY(model.hasChildren(model.index(0, 0, folder)));
        QVERIFY(!model.hasChildren(model.index(1, 0, folder)));
    }

    // Names that are not valid text (Latin-1 bytes written by another system) are listed with
    // U+FFFD for those bytes; a folder holding only such names can be opened, and so can a
    // folder so named.
    void namesThatAreNotText() {
        // The base path is kept as bytes so that names which are not valid UTF-8 can be appended
        // to it.
        const QByteArray base = QFile::encodeName(root_ + "bytes/");
        const QString fffd(QChar(0xFFFD));
        QVERIFY(QDir().mkpath(root_ + "bytes/only"));
        // The system calls are used directly because a QString can't carry these bytes: 0xE9 as a
        // character would be encoded as two UTF-8 bytes.
        for (const QByteArray& folder : {QByteArray("d\xe9j\xe0"), QByteArray("sub")})
            QCOMPARE(::mkdir(base + folder, 0755), 0);
        // A \x escape runs on for as long as hexadecimal digits follow. In these names each is
        // followed by a letter such as "j" or "t", a dot or the end, so each stays one byte; a
        // following "a" to "f" would be swallowed.
        for (const QByteArray& file :
             {QByteArray("caf\xe9.avi"), QByteArray("notes\xff.txt"), QByteArray("only/\xe9t\xe9.txt"),
              QByteArray("d\xe9j\xe0/film.avi"), QByteArray("sub/\xe0.avi")}) {
            const int fd = ::open(base + file, O_CREAT | O_WRONLY, 0644);
            // The three bytes written are the Size expected for the file below.
            QVERIFY(fd >= 0 && ::write(fd, "abc", 3) == 3);
            ::close(fd);
        }
        struct Case {
            bool displayAll;
            QStringList names;
        };
        // The two lists differ just in the notes file. The folder "only" stays in the filtered one
        // although the file in it will be hidden.
        const Case cases[] = {
            {true, {"d" + fffd + "j" + fffd, "only", "sub", "caf" + fffd + ".avi", "notes" + fffd + ".txt"}},
            {false, {"d" + fffd + "j" + fffd, "only", "sub", "caf" + fffd + ".avi"}},
        };
        for (const Case& c : cases) {
            hv::Settings settings;
            settings.FTDisplayAll = c.displayAll;
            FileTreeView view(settings);
            view.fillDriveList();
            FileTreeModel& model = *view.fileTreeModel();
            QVERIFY(view.revealPath(root_ + "bytes"));
            const QModelIndex folder = view.currentIndex();
            QCOMPARE(ChildNames(model, folder), c.names);
            // Row 3 is the first file in both cases, after the three folders.
            const QModelIndex cafe = model.index(3, 0, folder);
            QCOMPARE(model.data(cafe).toString(), "caf" + fffd + ".avi");
            QCOMPARE(model.nodeData(cafe)->Size, 3);
            // The expected time is read through the byte path, because the listed name with U+FFFD
            // doesn't exist on disk.
            struct stat st {};
            QCOMPARE(::stat(base + "caf\xe9.avi", &st), 0);
            QCOMPARE(model.nodeData(cafe)->DateText, FormatFileTime(QDateTime::fromSecsSinceEpoch(st.st_mtime)));
            QVERIFY(model.nodeData(cafe)->IsMovie);
            // Opened by the real bytes of their names: the folders and what they hold.
            for (int row : {0, 1, 2}) {
                const QModelIndex sub = model.index(row, 0, folder);
                QVERIFY(model.hasChildren(sub));
                view.expand(sub);
            }
            QTRY_COMPARE(ChildNames(model, model.index(0, 0, folder)), QStringList{"film.avi"});
            // The way back to the bytes: kept for every path that is not text, below such a
            // folder too; dragging leaves such entries out.
            const QModelIndex film = model.index(0, 0, model.index(0, 0, folder));
            QCOMPARE(model.nodeData(cafe)->RawPath, base + "caf\xe9.avi");
            // "film.avi" is plain text itself, but its folder is not, so it needs a RawPath as
            // well. For "only", whose whole path is text, RawPath stays empty.
            QCOMPARE(model.nodeData(film)->RawPath, base + "d\xe9j\xe0/film.avi");
            QVERIFY(model.nodeData(model.index(1, 0, folder))->RawPath.isEmpty());
            // mimeData hands ownership to the caller, hence the unique_ptr. Of the three dragged
            // rows just "only" can be written as a URL that leads back to the entry.
            std::unique_ptr<QMimeData> drag(model.mimeData({cafe, film, model.index(1, 0, folder)}));
            QCOMPARE(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(root_ + "bytes/only")});
            // The one file in "only" is a .txt, so opening the folder with the filter on gives no
            // rows.
            QCOMPARE(ChildNames(model, model.index(1, 0, folder)),
                     c.displayAll ? QStringList{fffd + "t" + fffd + ".txt"} : QStringList());
            QCOMPARE(ChildNames(model, model.index(2, 0, folder)), QStringList{fffd + ".avi"});
        }
    }

    void revealPathWithLetterCase() {
        const QString base = root_ + "reveal/";
        MakeFile(base + "Films/New/X.hvx");
        MakeFile(base + "Movies/a.avi");
        // "Movies" and "movies" are two folders here, so the test needs a temporary folder on a
        // case-sensitive file system.
        MakeFile(base + "movies/b.avi");
        hv::Settings settings;
        FileTreeView view(settings);
        view.fillDriveList();
        FileTreeModel& model = *view.fileTreeModel();

        // Only the other spelling exists: found, and shown as stored.
        QVERIFY(view.revealPath(base + "FILMS/new/x.HVX"));
        QCOMPARE(view.focusedNode()->Name, QStringLiteral("X.hvx"));
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("X.hvx"));
        QCOMPARE(view.selectedNodes().size(), 1);
        // Both spellings exist: each path finds its own folder.
        QVERIFY(view.revealPath(base + "movies/b.avi"));
        QCOMPARE(view.focusedNode()->fullPath(), base + "movies/b.avi");
        QVERIFY(view.revealPath(base + "Movies/a.avi"));
        QCOMPARE(view.focusedNode()->fullPath(), base + "Movies/a.avi");
        // A folder is revealed open; a trailing "/" makes no difference.
        QVERIFY(view.revealPath(base + "Films/"));
        QVERIFY(view.isExpanded(view.currentIndex()));
        QCOMPARE(ChildNames(model, view.currentIndex()), QStringList({"New"}));

        // Missing below Films: false, nothing selected, open as far as found.
        QVERIFY(!view.revealPath(base + "Films/Old/x.hvx"));
        QVERIFY(!view.currentIndex().isValid());
        QVERIFY(view.selectedNodes().isEmpty());
        const QModelIndex films = Find(view, base + "Films");
        QVERIFY(films.isValid());
        QVERIFY(view.isExpanded(films));
        QVERIFY(view.isExpanded(films.parent()));

        // Nothing at all: everything closed and freed.
        QVERIFY(!view.revealPath(QString()));
        QVERIFY(view.selectedNodes().isEmpty());
        for (int r = 0; r < model.rowCount(); ++r) {
            QVERIFY(!view.isExpanded(model.index(r, 0)));
            QCOMPARE(model.rowCount(model.index(r, 0)), 0);
        }
    }

    void refreshKeepsTheFocusedPath() {
        const QString base = root_ + "refresh/";
        MakeFile(base + "sub/k.avi");
        hv::Settings settings;
        FileTreeView view(settings);
        view.fillDriveList();
        QVERIFY(view.revealPath(base + "sub/k.avi"));
        // Added after the folder was read, so "j.avi" can appear only if refreshTree reads the
        // disk again.
        MakeFile(base + "sub/j.avi");
        view.refreshTree();
        QCOMPARE(view.focusedNode()->fullPath(), base + "sub/k.avi");
        // The parent is taken from the current index after the refresh, not from an index saved
        // before it.
        QCOMPARE(ChildNames(*view.fileTreeModel(), view.currentIndex().parent()), QStringList({"j.avi", "k.avi"}));
    }

    void sortPopup() {
        const QString base = root_ + "sort/";
        // The sizes are chosen so that the orders differ: by name a, B, c, and by size B (10), c
        // (20), a (30). The capital B also shows that letter case doesn't affect the name order.
        MakeFile(base + "a.txt", 30);
        MakeFile(base + "B.txt", 10);
        MakeFile(base + "c.txt", 20);
        MakeFile(base + "z/inner.txt");
        hv::Settings settings;
        FileTreeView view(settings);
        view.resize(300, 400);
        view.show();
        // The clicks on the header need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.fillDriveList();
        QVERIFY(view.revealPath(base));
        const QModelIndex folder = view.currentIndex();
        view.expand(view.fileTreeModel()->index(0, 0, folder)); // an open subfolder is sorted too

        auto* popup = view.findChild<QMenu*>("FTSortPopup");
        QVERIFY(popup);
        QVERIFY(!popup->isVisible());
        // Either mouse button on the header must open the popup. It is hidden between the clicks
        // so that the second check can't pass on the first popup.
        QTest::mouseClick(view.header()->viewport(), Qt::RightButton, {}, QPoint(20, 5));
        QTRY_VERIFY(popup->isVisible());
        popup->hide();
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QTRY_VERIFY(popup->isVisible());
        popup->hide();

        auto action = [&](const char* name) { return popup->findChild<QAction*>(name); };
        QVERIFY(action("FTNameSort")->isChecked() && action("FTAscending")->isChecked());
        QCOMPARE(action("FTNameSort")->text(), QStringLiteral("&Name sort"));
        QCOMPARE(action("FTDescending")->text(), QStringLiteral("Des&cending order"));
        struct Step {
            const char* action;
            QStringList order;
        };
        // The steps build on each other: each changes either the sort key or the direction and
        // keeps the other. After "FTDescending" the size order is a, c, B; "FTNameSort" then keeps
        // descending and gives c, B, a. The folder "z" stays first throughout.
        const Step steps[] = {
            {"FTSizeSort", {"z", "B.txt", "c.txt", "a.txt"}},
            {"FTDescending", {"z", "a.txt", "c.txt", "B.txt"}},
            {"FTNameSort", {"z", "c.txt", "B.txt", "a.txt"}},
            {"FTAscending", {"z", "a.txt", "B.txt", "c.txt"}},
        };
        for (const Step& s : steps) {
            action(s.action)->trigger();
            QVERIFY(action(s.action)->isChecked());
            QCOMPARE(ChildNames(*view.fileTreeModel(), folder), s.order);
        }
        // Key and direction are exclusive choices: the last two steps chose name and ascending, so
        // size and descending must have lost their marks.
        QVERIFY(!action("FTSizeSort")->isChecked());
        QVERIFY(!action("FTDescending")->isChecked());
        // Indexes stay with their nodes across the sort.
        QCOMPARE(view.focusedNode()->fullPath(), base.chopped(1));
        // A folder opened after the change follows the new order too.
        action("FTSizeSort")->trigger();
        action("FTDescending")->trigger();
        // Collapsing drops the rows, so the order checked next comes from a fresh read under the
        // new settings and not from re-sorting existing nodes.
        view.collapse(folder);
        view.expand(folder);
        QTRY_COMPARE(ChildNames(*view.fileTreeModel(), folder), QStringList({"z", "a.txt", "c.txt", "B.txt"}));
    }

    void noAncestorSelected() {
        const QString base = root_ + "ancestor/";
        MakeFile(base + "a/x.avi");
        MakeFile(base + "b.avi");
        hv::Settings settings;
        FileTreeView view(settings);
        view.fillDriveList();
        QVERIFY(view.revealPath(base + "a/x.avi"));
        const QModelIndex x = view.currentIndex();
        const QModelIndex a = x.parent();
        const QModelIndex folder = a.parent();
        // Find works without another reveal because opening a/x.avi has already read the folder
        // that holds b.avi.
        const QModelIndex b = Find(view, base + "b.avi");
        auto* sel = view.selectionModel();
        // Rows are selected through the selection model, which allows combinations in any order
        // without key modifiers. The old selection is cleared first so that each case stands
        // alone.
        const auto select = [&](QList<QModelIndex> rows) {
            sel->clearSelection();
            for (const QModelIndex& i : rows) sel->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        struct Case {
            QList<QModelIndex> rows;
            QString error;
        };
        const QString msg =
            QStringLiteral("Error: Cannot select item \"x.avi\" and its parent directory \"%1\" at the same time.");
        // Siblings in different branches are allowed. The last case pairs a file with the folder
        // two levels up, so the whole chain of parents counts, and the order of selection doesn't
        // matter.
        const Case cases[] = {
            {{x, b}, QString()},
            {{x, a}, msg.arg(QDir::toNativeSeparators(base + "a"))},
            {{folder, x}, msg.arg(QDir::toNativeSeparators(base.chopped(1)))},
        };
        for (const Case& c : cases) {
            select(c.rows);
            // A new prompt for each case keeps errors of an earlier one out of the comparison. A
            // refused selection must return false and report exactly one error.
            hvtest::ScriptedPrompt prompt;
            QCOMPARE(view.checkNoAncestorSelected(prompt), c.error.isEmpty());
            QCOMPARE(prompt.errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error});
        }
    }

    // The header is 20 pixels high; a selected folder is drawn with the open-folder icon, an
    // unselected one with the closed icon, open or not.
    void headerAndFolderIcons() {
        const QString base = root_ + "icons/";
        MakeFile(base + "open/inner/x.avi");
        MakeFile(base + "closed/y.avi");
        hv::Settings settings;
        FileTreeView view(settings);
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.fillDriveList();
        QCOMPARE(view.header()->height(), 20);

        const QIcon closedIcon = ShellImage(ShellIconIndexes(ShellItem::Folder).normal);
        const QIcon openIcon = ShellImage(ShellIconIndexes(ShellItem::Folder).open);
        // QIcon has no comparison operator, so both icons are drawn at the same size, mode and
        // state and their images are compared.
        const auto picture = [](const QIcon& icon) { return icon.pixmap(16, QIcon::Normal, QIcon::Off).toImage(); };
        // If the two pictures were equal, the cases below would pass with either icon.
        QVERIFY(picture(closedIcon) != picture(openIcon)); // two different pictures

        QVERIFY(view.revealPath(base + "open/inner"));
        const QModelIndex inner = view.currentIndex();
        const QModelIndex open = inner.parent();
        const QModelIndex closed = Find(view, base + "closed");
        // The cases need an expanded folder and a closed one, each drawn both selected and
        // unselected, so that the effect of selection is told apart from that of expansion.
        QVERIFY(view.isExpanded(open) && view.isExpanded(inner) && !view.isExpanded(closed));
        struct Case {
            QModelIndex index;
            bool selected;
            QIcon expected;
        };
        const Case cases[] = {
            {inner, true, openIcon}, {open, false, closedIcon}, {closed, false, closedIcon},
            {open, true, openIcon},  {closed, true, openIcon},
        };
        for (const Case& c : cases) {
            view.selectionModel()->clearSelection();
            if (c.selected)
                view.selectionModel()->select(c.index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QCOMPARE(picture(IconAsDrawn(view, c.index)), picture(c.expected));
        }
    }

    void keysAndMouse() {
        const QString base = root_ + "keys/";
        MakeFile(base + "Bravo.avi");
        MakeFile(base + "alpha/in.avi");
        MakeFile(base + "beta.avi");
        hv::Settings settings;
        FileTreeView view(settings);
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.fillDriveList();
        QSignalSpy play(&view, &FileTreeView::playRequested);
        // QTest's double click lacks the press that comes first in a real one.
        const auto doubleClick = [&](const QModelIndex& i) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(i).center());
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(i).center());
        };

        // Drive nodes never match a search: their shown name is not a Name.
        view.keyboardSearch(QStringLiteral("r"));
        QVERIFY(!view.currentIndex().isValid());
        // Letters typed within the input interval are joined into one search. Waiting a little
        // longer than that keeps this "r" out of the next one.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);

        QVERIFY(view.revealPath(base + "alpha"));
        const QModelIndex alpha = view.currentIndex();
        QVERIFY(view.isExpanded(alpha));
        // revealPath left the folder open, so Return closes it and the keypad's Enter opens it
        // again. On a folder neither may ask to play anything.
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(!view.isExpanded(alpha));
        QTest::keyClick(&view, Qt::Key_Enter);
        QTRY_VERIFY(view.isExpanded(alpha));
        QCOMPARE(play.count(), 0);

        // Incremental search, locale lower case; the same letter again finds the next match.
        QTest::keyClicks(&view, QStringLiteral("BR"));
        QCOMPARE(view.focusedNode()->Name, QStringLiteral("Bravo.avi"));
        view.setCurrentIndex(alpha);
        for (const char* expected : {"beta.avi", "Bravo.avi"}) {
            // The pause before each letter starts a new search. From "alpha" the first "b" stops
            // at beta.avi, and the second moves on from there to Bravo.avi.
            QTest::qWait(QApplication::keyboardInputInterval() + 50);
            QTest::keyClicks(&view, QStringLiteral("b"));
            QCOMPARE(view.focusedNode()->Name, QLatin1String(expected));
        }

        // The current row is now the file Bravo.avi, so the same key that toggled the folder sends
        // one play request.
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(play.count(), 1);

        const QModelIndex bravo = Find(view, base + "Bravo.avi");
        // The mouse helper clicks at the centre of the row's rectangle, so the row has to be
        // scrolled into view first.
        view.scrollTo(bravo);
        doubleClick(bravo);
        // The single click and the double click together add just one request, so a plain click
        // plays nothing.
        QCOMPARE(play.count(), 2);
        QCOMPARE(view.focusedNode()->Name, QStringLiteral("Bravo.avi"));

        // A double click on a folder opens or closes it and plays nothing.
        doubleClick(alpha);
        // The folder was open since the Enter key above, so one double click has to toggle it
        // exactly once and leave it closed.
        QVERIFY(!view.isExpanded(alpha));
        QCOMPARE(play.count(), 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFileTree)
#include "test_filetree.moc"
