// The main window, headless: settings at first start and at close, the status bar, favorites,
// the command line and the start-up folder, the selection rule, single instance.
#include <cerrno>
#include <cstring>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/filetypes.h"
#include "core/treedata.h"
#include "dialogs/about.h"
#include "dialogs/delwipe.h"
#include "dialogs/progress.h"
#include "dialogs/qtprompt.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "platform/singleinstance.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

// Puts an environment variable back as it was when the scope ends.
struct EnvRestore {
    // The flag is kept apart from the value because qgetenv returns an empty array both for an
    // unset variable and for one set to nothing. Only the pointer to the name is stored, so the
    // name must outlive the object; a string literal does.
    explicit EnvRestore(const char* name) : name(name), had(qEnvironmentVariableIsSet(name)), value(qgetenv(name)) {}
    // A variable that was not set is removed again rather than set to an empty value, since code
    // asking whether it is set would see a difference.
    ~EnvRestore() { had ? qputenv(name, value) : qunsetenv(name); }
    const char* name;
    bool had;
    QByteArray value;
};

// A socket of this process's at the path, not listening and without blocking; -1 on failure.
static int BoundSocket(const QByteArray& path) {
    // SOCK_NONBLOCK matters to anotherUsersChannelIsLeftAlone: its accept() must return at once
    // when no connection is waiting instead of hanging the test.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path. The structure was zeroed above, so a shorter path is
    // followed by its terminating zero without one being copied.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. That is how a
    // test can make a channel that has a file but no program behind it. It fails if something
    // already exists at the path.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Qt Test runs the private slots in the order they are declared, with initTestCase first; the
// helpers above that section are not run as tests. All tests share one temporary folder and one
// file tree, but each test that builds the main window uses settings files of its own, because
// closing a window writes its settings and would change what a later test starts from.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Set in initTestCase and only read afterwards. It starts from the canonical path, so
    // comparisons with paths shown by the window do not fail where the temporary folder is reached
    // through a symbolic link.
    QString root; // a real folder tree for the File Tree

    // Builds the state a window is created on, with its settings in an INI file inside the
    // temporary folder. The window takes the state by reference, so callers declare the state
    // first: locals are destroyed in reverse order and the window goes before it.
    std::unique_ptr<AppState> makeApp(const QString& iniName = QStringLiteral("Halvanto.conf")) {
        auto app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath(iniName), QSettings::IniFormat);
        app->programPath = QStringLiteral("/opt/halvanto/Halvanto");
        return app;
    }

    // Looks the label up by its object name. The name must exist in the window, because the result
    // is used without a check.
    QString text(TForm1& w, const char* panel) { return w.findChild<QLabel*>(QLatin1String(panel))->text(); }

    // Creates the file, or empties an existing one, and sets its length without writing contents.
    // A failed QVERIFY here leaves only this helper, but the test running at the time is still
    // marked as failed.
    void touch(const QString& path, qint64 size = 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.resize(size);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // Pins the number format, so that the size check in statusBarAndSelectionRule can expect
        // "1,234,567" with commas whatever the locale of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        root = QDir(tmp.path()).canonicalPath() + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Movies/Tom & Jerry")));
        // Seven digits make the status bar use two thousands separators. Other.avi gives the
        // folder a second file.
        touch(root + QStringLiteral("/Movies/Film.avi"), 1234567);
        touch(root + QStringLiteral("/Movies/Other.avi"), 10);
    }

    // Starts on a settings file that does not exist yet, checks that the built-in values are in
    // force, then closes the window and reads back what was written.
    void firstStartAndCloseWriteEverySetting() {
        auto app = makeApp(QStringLiteral("first.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        QCOMPARE(w.windowTitle(), QStringLiteral("Halvanto 1.10"));
        QCOMPARE(w.size(), QSize(668, 480));
        // Compared with a default-constructed Settings instead of a literal, so a change to the
        // default list needs no change here.
        QCOMPARE(app->settings.OtherList, Settings().OtherList);
        QVERIFY(app->settings.FTDisplayAll && app->settings.MBDisplayOther);
        // Clear PQ waits for a password in the queue, Create thumbnail for the Movie Bin's focus.
        for (const char* name : {"ClearPWQ", "Createthumbnail1"})
            QVERIFY2(!w.findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
        for (const char* name : {"Delete1", "Rename1", "Create1", "Remove1", "Drivestats1"})
            QVERIFY2(w.findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
        QVERIFY(!w.findChild<QToolButton*>(QStringLiteral("PWQBtn"))->isEnabled());
        QVERIFY(w.findChild<QAction*>(QStringLiteral("Preferences1"))->isEnabled());
        // The File Tree's width is read only after the window is shown, since the layout has not
        // been settled before that.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.fileTree()->width(), 196);
        w.close();

        // Opens the same file through a second QSettings and so sees what close() stored,
        // independently of the settings held in the application state.
        QSettings written(tmp.filePath(QStringLiteral("first.conf")), QSettings::IniFormat);
        // Closing writes settings that were never changed too, so a first start leaves the
        // complete set. Adding or dropping a stored setting changes this number.
        QCOMPARE(written.allKeys().size(), 32);
        QCOMPARE(written.value(QStringLiteral("ProgramPath")).toString(), QStringLiteral("/opt/halvanto/Halvanto"));
        QCOMPARE(written.value(QStringLiteral("MainWidth")).toString(), QStringLiteral("668"));
        QCOMPARE(written.value(QStringLiteral("MainMaximized")).toString(), QStringLiteral("0"));
        QCOMPARE(written.value(QStringLiteral("FileTreeWidth")).toString(), QStringLiteral("196"));
        QCOMPARE(written.value(QStringLiteral("EncryptedMovieColor")).toString(), QStringLiteral("255"));
        QCOMPARE(written.value(QStringLiteral("OtherList")).toString(), Settings().OtherList);
    }

    void storedGeometryAndMaximizedClose() {
        // Widths that are not a positive number keep the built-in 668.
        for (const char* width : {"abc", "0", "-5"}) {
            // The file is named after the bad width, which lets the second half of the test pick
            // up "geoabc.conf" again.
            const QString file = QStringLiteral("geo%1.conf").arg(QLatin1String(width));
            {
                // The inner block ends the writer, whose destructor flushes the values, before
                // makeApp opens the same file.
                QSettings s(tmp.filePath(file), QSettings::IniFormat);
                s.setValue(QStringLiteral("MainWidth"), QLatin1String(width));
                s.setValue(QStringLiteral("MainHeight"), QStringLiteral("500"));
                s.setValue(QStringLiteral("FileTreeWidth"), QStringLiteral("250"));
            }
            auto app = makeApp(file);
            ScriptedPrompt prompt;
            TForm1 w(*app, prompt);
            // Width and height are judged separately: the bad width falls back to 668 while the
            // stored height of 500 is still used.
            QCOMPARE(w.size(), QSize(668, 500));
        }
        // Continues with the file from the loop's first pass, which holds the width "abc", the
        // height 500 and a File Tree of 250. The normal size before maximizing is therefore 668 by
        // 500, and those are the numbers expected after the close.
        auto app = makeApp(QStringLiteral("geoabc.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.fileTree()->width(), 250);
        w.showMaximized();
        // The change of window state may arrive through the event loop, so this waits for it.
        // Closing sooner could store the window as not maximized.
        QTRY_VERIFY(w.isMaximized());
        w.close();
        QSettings written(tmp.filePath(QStringLiteral("geoabc.conf")), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("MainMaximized")).toString(), QStringLiteral("1"));
        // The last normal size, not the screen's.
        QCOMPARE(written.value(QStringLiteral("MainWidth")).toString(), QStringLiteral("668"));
        QCOMPARE(written.value(QStringLiteral("MainHeight")).toString(), QStringLiteral("500"));
    }

    void storedFileTreeLeavesTheBinRoom() {
        // A File Tree width saved in a wider window is cut so that the Movie Bin keeps its
        // thumbnails (122) and 200 pixels of path; one that leaves that much stays as stored.
        const struct {
            // In a window of 668 the tree may have at most 668 - 122 - 200 = 346 pixels, so 250
            // stays and 600 is cut to 346. In one of 760 the limit is 438, so 400 stays and 700 is
            // cut to 438.
            int window, tree, shown;
        } cases[] = {{668, 250, 250}, {668, 600, 668 - 122 - 200}, {760, 400, 400}, {760, 700, 760 - 122 - 200}};
        for (const auto& c : cases) {
            const QString label = QStringLiteral("%1-%2").arg(c.window).arg(c.tree);
            const QString file = QStringLiteral("tree%1.conf").arg(label);
            {
                QSettings s(tmp.filePath(file), QSettings::IniFormat);
                s.setValue(QStringLiteral("MainWidth"), QString::number(c.window));
                s.setValue(QStringLiteral("MainHeight"), QStringLiteral("500"));
                s.setValue(QStringLiteral("FileTreeWidth"), QString::number(c.tree));
            }
            auto app = makeApp(file);
            ScriptedPrompt prompt;
            TForm1 w(*app, prompt);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Checked before the tree, because the expected tree widths hold only if the window
            // really got its stored width and was not fitted to a smaller screen.
            QCOMPARE(w.width(), c.window);
            QVERIFY2(w.fileTree()->width() == c.shown,
                     qPrintable(label + " " + QString::number(w.fileTree()->width())));
        }
    }

    void storedSizeIsFittedToTheScreen() {
        // A size that cannot be shown (hand-edited, or saved on a larger screen, or one with
        // less scaling) is cut to the screen's free area, frame included, and the window lies
        // inside it; what fits stays as stored. The size saved is the user's, not the cut one.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The five cases are: far too large both ways, one pixel too wide, one pixel too high,
        // exactly the free area, and a size meant to fit. The fourth is too large only through the
        // window's frame, so it fails if the frame is left out of the sum.
        const QSize stored[] = {
            {100000, 100000}, {area.width() + 1, 400}, {500, area.height() + 1}, area.size(), {700, 500},
        };
        for (const QSize& size : stored) {
            const QString label = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            const QString file = QStringLiteral("fit%1.conf").arg(label);
            {
                QSettings s(tmp.filePath(file), QSettings::IniFormat);
                s.setValue(QStringLiteral("MainWidth"), QString::number(size.width()));
                s.setValue(QStringLiteral("MainHeight"), QString::number(size.height()));
            }
            auto app = makeApp(file);
            ScriptedPrompt prompt;
            TForm1 w(*app, prompt);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The frame is known only once the window is on the screen. The stored size is that of
            // the inner area, so the frame is taken off the free area first. boundedTo then takes
            // the smaller value for each dimension on its own: a window that is only too wide
            // keeps its height of 400.
            const QSize frame = w.frameGeometry().size() - w.size();
            const QSize expected = size.boundedTo(area.size() - frame);
            QTRY_VERIFY2(w.size() == expected, qPrintable(label));
            QVERIFY2(area.contains(w.frameGeometry()), qPrintable(label));
            w.close();
            // The next start, on a larger screen, finds the size the user had.
            QSettings written(tmp.filePath(file), QSettings::IniFormat);
            // The file must still hold the number it started with, for example 100000, although
            // the window was shown much smaller.
            QVERIFY2(written.value(QStringLiteral("MainWidth")).toInt() == size.width(), qPrintable(label));
            QVERIFY2(written.value(QStringLiteral("MainHeight")).toInt() == size.height(), qPrintable(label));
        }
        // Once the user sizes the cut window, that size is the one saved.
        {
            QSettings s(tmp.filePath(QStringLiteral("fitresized.conf")), QSettings::IniFormat);
            // Both dimensions are 100 pixels more than the screen offers, so the window is sure to
            // be cut before it is resized below.
            s.setValue(QStringLiteral("MainWidth"), QString::number(area.width() + 100));
            s.setValue(QStringLiteral("MainHeight"), QString::number(area.height() + 100));
        }
        auto app = makeApp(QStringLiteral("fitresized.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Waits until the window has been fitted, so that the resize below is made to the cut
        // window and counts as the user's own.
        QTRY_VERIFY(w.width() < area.width());
        w.resize(600, 400);
        QTRY_COMPARE(w.size(), QSize(600, 400));
        w.close();
        QSettings written(tmp.filePath(QStringLiteral("fitresized.conf")), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("MainWidth")).toInt(), 600);
        QCOMPARE(written.value(QStringLiteral("MainHeight")).toInt(), 400);
    }

    // The two lists share the toolbar, and a button works on the one with the focus. The wording
    // of the error tells which list was asked: the Movie Bin's names the bin, the File Tree's does
    // not.
    void toolbarButtonsActOnTheListThatHadTheFocus() {
        auto app = makeApp(QStringLiteral("toolbar.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A folder is selected in the File Tree: Play and Encrypt there say it is no file.
        QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies")));
        // Each row gives the list that gets the focus, the button that is clicked and the single
        // error expected. The Movie Bin is empty here, so its buttons have nothing to act on
        // either.
        const struct {
            QWidget* list;
            const char* button;
            QString error;
        } cases[] = {
            {w.fileTree(), "PlayBtn", QStringLiteral("No file selected")},
            {w.fileTree(), "EncryptBtn", QStringLiteral("No file selected")},
            {w.movieBin(), "PlayBtn", QStringLiteral("No file selected in Movie Bin")},
            {w.movieBin(), "EncryptBtn", QStringLiteral("No file selected in Movie Bin")},
        };
        for (const auto& c : cases) {
            c.list->setFocus();
            // Clearing the recorded calls lets the check compare the whole list of errors, so a
            // second, unwanted message would fail too.
            prompt.calls.clear();
            auto* button = w.findChild<QToolButton*>(QLatin1String(c.button));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(prompt.errors() == QStringList{c.error}, qPrintable(prompt.errors().join(u'|')));
            // The click must leave the focus where it was. If a button took it, the next click
            // would no longer know which list was meant.
            QCOMPARE(w.focusWidget(), c.list);
        }
        // Tab goes from list to list and never into the bar.
        w.fileTree()->setFocus();
        // Starting in the File Tree, the first Tab must reach the Movie Bin and the second must
        // come back, which closes the circle. The casts give both entries the same type for the
        // initializer list.
        for (QWidget* next : {static_cast<QWidget*>(w.movieBin()), static_cast<QWidget*>(w.fileTree())}) {
            QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
            QCOMPARE(w.focusWidget(), next);
        }
    }

    void statusBarAndSelectionRule() {
        auto app = makeApp(QStringLiteral("status.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fileTree()->setFocus();
        QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies/Film.avi")));
        // Called directly, so that the texts are up to date here whatever event would otherwise
        // refresh them.
        w.UpdateStatusBar();
        QCOMPARE(text(w, "ListPanel"), QStringLiteral("File Tree"));
        QCOMPARE(text(w, "FilePanel"), QDir::toNativeSeparators(root + QStringLiteral("/Movies/Film.avi")));
        QCOMPARE(text(w, "SizePanel"), QStringLiteral("1,234,567"));
        // Only the length is checked, because the file's time is that of the test run.
        QCOMPARE(text(w, "DatePanel").size(), 20);
        QVERIFY(w.CheckSingleSelection(ListKind::FileTree));

        QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies")));
        w.UpdateStatusBar();
        // A folder is shown with a slash at its end and without a size, which tells it apart from
        // a file.
        QCOMPARE(text(w, "FilePanel"), QDir::toNativeSeparators(root + QStringLiteral("/Movies/")));
        QVERIFY(text(w, "SizePanel").isEmpty());

        w.movieBin()->setFocus();
        w.UpdateStatusBar();
        QCOMPARE(text(w, "ListPanel"), QStringLiteral("Movie Bin"));
        QCOMPARE(text(w, "FilePanel"), QStringLiteral("Items selected: 0 of 0"));
        // The check returns false and also reports the reason through the prompt, so callers need
        // no message of their own. An empty selection and a multiple one give different texts.
        QVERIFY(!w.CheckSingleSelection(ListKind::MovieBin));
        QCOMPARE(prompt.errors().last(), QStringLiteral("No file selected in Movie Bin"));
        // Revealing the Movies folder above has put several entries into the tree, so selecting
        // everything gives more than one.
        w.fileTree()->selectAll();
        QVERIFY(!w.CheckSingleSelection(ListKind::FileTree));
        QCOMPARE(prompt.errors().last(), QStringLiteral("More than one file selected in File Tree"));
    }

    void barsShowTheirWholeTextsInAnyFont() {
        // The user's font decides the room texts need; in a large one nothing is cut off either.
        const QFont saved = QApplication::font();
        // 0 stands for the font the test started with, 22 for the same font at a height of 22
        // pixels.
        for (int pixels : {0, 22}) {
            if (pixels) {
                QFont large = saved;
                large.setPixelSize(pixels);
                // Set before the window is built, so that whatever the window works out from the
                // font while it is constructed uses the large one.
                QApplication::setFont(large);
            }
            const QString size = QString::number(pixels);
            auto app = makeApp(QStringLiteral("font%1.conf").arg(pixels));
            ScriptedPrompt prompt;
            TForm1 w(*app, prompt);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.fileTree()->setFocus();
            QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies/Film.avi")));
            w.UpdateStatusBar();
            QCOMPARE(text(w, "DatePanel").size(), 20); // a date with its seconds
            for (const char* name : {"ListPanel", "SizePanel", "DatePanel"}) {
                auto* panel = w.findChild<QLabel*>(QLatin1String(name));
                const QFontMetrics fm = panel->fontMetrics();
                // A framed label indents its text by half an "x".
                const int indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
                // The indent is taken off the inner width because the text starts behind it.
                // Measuring against the full width would accept a label that cuts off its last few
                // pixels.
                QVERIFY2(panel->contentsRect().width() - indent >= fm.horizontalAdvance(panel->text()),
                         qPrintable(size + QLatin1Char(' ') + QLatin1String(name)));
                QVERIFY2(panel->contentsRect().height() >= fm.height(), qPrintable(size + QLatin1String(name)));
            }

            // Every toolbar button has the room its picture and caption ask for, and the bar
            // shows all of it: nothing is clipped, and nothing moves it after a click.
            auto* scroller = w.findChild<QScrollArea*>(QStringLiteral("PageScroller"));
            auto* bar = w.findChild<QWidget*>(QStringLiteral("ToolBar"));
            for (const char* name :
                 {"FavBtn", "AddBtn", "LoadBtn", "PlayBtn", "EncryptBtn", "DeleteBtn", "ThumbBtn", "PWQBtn"}) {
                auto* b = bar->findChild<QToolButton*>(QLatin1String(name));
                QVERIFY2(b->width() >= b->sizeHint().width() && b->height() >= b->sizeHint().height(),
                         qPrintable(size + QLatin1String(name)));
                // A lower limit that holds in either font, in addition to the room the button
                // itself asks for.
                QVERIFY2(b->height() >= 52, qPrintable(size + QLatin1String(name)));
            }
            // The bar lies in a scroll area, so a bar higher than the visible part could be moved
            // up and down.
            QVERIFY2(bar->height() <= scroller->viewport()->height(), qPrintable(size));
            // The position within the window is noted here and compared after a click, a turn of
            // the wheel and a Page Down. None of the three may scroll the bar.
            const QPoint place = bar->mapTo(&w, QPoint(0, 0));
            QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies"))); // Play says "No file selected"
            QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("PlayBtn")), Qt::LeftButton);
            const QPoint middle = scroller->viewport()->rect().center();
            // An angle of -120 is one notch of an ordinary wheel, turned downwards. The event goes
            // straight to the viewport, where a scroll area receives its wheel events.
            QWheelEvent wheel(middle, scroller->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroller->viewport(), &wheel);
            QTest::keyClick(w.focusWidget(), Qt::Key_PageDown);
            QVERIFY2(bar->mapTo(&w, QPoint(0, 0)) == place, qPrintable(size));
        }
        // The font belongs to the whole application, and the tests that follow measure texts with
        // it.
        QApplication::setFont(saved);
    }

    // The Progress window keeps its width whatever path it shows (the path is shortened in the
    // middle, whole in the tooltip), so Cancel stays on the screen; its bar is busy until the
    // operation gives a first position, and busy again at the next start.
    void progressWindowKeepsItsWidthAndIsBusyUntilAPosition() {
        auto app = makeApp(QStringLiteral("progress.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TProgressForm* progress = w.progressForm();
        auto* bar = progress->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        auto* line = progress->findChild<QLabel*>(QStringLiteral("StatusBar1"));
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("CancelBtn"));
        // A QProgressBar whose minimum and maximum are both 0 shows the moving busy display
        // instead of a percentage.
        const auto busy = [&] { return bar->minimum() == 0 && bar->maximum() == 0; };
        progress->start(QStringLiteral("Loading file list..."), QString());
        QVERIFY(QTest::qWaitForWindowExposed(progress));
        QVERIFY(busy());
        // Taken while no path is shown, as the width that the long path must not change.
        const int width = progress->width();

        QString deep;
        // Each part, such as "/folder0000", has 11 characters. After 181 parts there are 1991, so
        // one more is added and the loop stops at 2002; the ending brings the path to 2013, far
        // more than a window can show.
        for (int i = 0; deep.size() < 2000; ++i) deep += QStringLiteral("/folder%1").arg(i, 4, 10, QLatin1Char('0'));
        deep += QStringLiteral("/last part/");
        progress->setFile(deep);
        // Lets a layout change caused by the new text take effect. Without it the width would be
        // compared before the window had a chance to grow.
        QApplication::processEvents();
        QCOMPARE(progress->width(), width);
        const QRect screen = progress->screen()->geometry();
        QVERIFY(screen.contains(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size())));
        QCOMPARE(line->toolTip(), deep);
        // The start and the end of the path both survive, with the ellipsis character U+2026 in
        // place of the middle.
        QVERIFY2(line->text().startsWith(QStringLiteral("/folder0000/")) &&
                     line->text().endsWith(QStringLiteral("/last part/")) && line->text().contains(QChar(0x2026)),
                 qPrintable(line->text()));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
        // Naming a file is not progress: only a position ends the busy display.
        QVERIFY(busy());

        progress->setPosition(30);
        QVERIFY(!busy());
        QCOMPARE(bar->value(), 30);
        progress->close();
        // The window is used again for the next operation, so start() has to undo the position of
        // 30 left from the last one as well as the path.
        progress->start(QStringLiteral("Encrypting"), QStringLiteral("/short.avi"));
        QVERIFY(busy());
        QCOMPARE(line->text(), QStringLiteral("/short.avi"));
        progress->close();
    }

    void narrowWindowScrollsTheToolbarToEveryButton() {
        auto app = makeApp(QStringLiteral("narrow.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The smallest width the window asks for, at which the buttons no longer all fit.
        w.resize(w.minimumSizeHint().width(), 400);
        auto* left = w.findChild<QToolButton*>(QStringLiteral("ScrollLeft"));
        auto* right = w.findChild<QToolButton*>(QStringLiteral("ScrollRight"));
        QTRY_VERIFY(right->isVisible());
        // At the start there is nothing to the left, so only the right arrow is offered.
        QVERIFY(!left->isVisible());
        // The arrow disappears once the end is reached, which ends the loop. The limit of 20
        // clicks turns an arrow that never goes into a failed check below instead of an endless
        // loop.
        for (int clicks = 0; right->isVisible() && clicks < 20; ++clicks) QTest::mouseClick(right, Qt::LeftButton);
        QVERIFY(left->isVisible() && !right->isVisible());
        // The last button is whole in view, not under an arrow.
        auto* scroller = w.findChild<QScrollArea*>(QStringLiteral("PageScroller"));
        auto* last = w.findChild<QToolButton*>(QStringLiteral("PWQBtn"));
        // The button, the viewport and the arrow have different parents, so their rectangles are
        // compared in screen coordinates.
        const QRect shown(last->mapToGlobal(QPoint(0, 0)), last->size());
        QVERIFY(QRect(scroller->viewport()->mapToGlobal(QPoint(0, 0)), scroller->viewport()->size()).contains(shown));
        QVERIFY(!shown.intersects(QRect(left->mapToGlobal(QPoint(0, 0)), left->size())));
        // Widening the window again shows the whole bar without arrows.
        w.resize(900, 400);
        QTRY_VERIFY(!left->isVisible() && !right->isVisible());
    }

    void favorites() {
        auto app = makeApp(QStringLiteral("fav.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        const QString tom = root + QStringLiteral("/Movies/Tom & Jerry");
        QVERIFY(w.fileTree()->revealPath(tom));
        // The first call adds the focused folder and confirms it. The same call again finds it in
        // the list and reports an error, so no folder is stored twice.
        w.Addcurrentdirectory2Click();
        QCOMPARE(prompt.messages().last(), QStringLiteral("Directory added to favorites list:\n") + tom);
        w.Addcurrentdirectory2Click();
        QCOMPARE(prompt.errors().last(), QStringLiteral("Directory already in favorites list:\n") + tom);
        // A file stands for its folder; a drive root keeps its slash.
        QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies/Film.avi")));
        w.Addcurrentdirectory2Click();
        QVERIFY(w.fileTree()->revealPath(QStringLiteral("/")));
        w.Addcurrentdirectory2Click();
        // The list is one string in the order of adding, with a line break of two characters after
        // each entry, the last included. Film.avi was stored as its folder "/Movies", and the root
        // as a bare "/".
        QCOMPARE(app->settings.FavoriteDirs, tom + QStringLiteral("\r\n") + root + QStringLiteral("/Movies\r\n/\r\n"));

        // Both menus show the ampersand as itself and reveal the folder.
        for (const char* menuName : {"FavMenu", "DirMenu"}) {
            QMenu* menu = w.findChild<QMenu*>(QLatin1String(menuName));
            // Qt takes a single ampersand in an action's text as the mark of a shortcut letter, so
            // the folder "Tom & Jerry" must be given as "Tom && Jerry" to be read as written.
            QAction* item = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QDir::toNativeSeparators(root + QStringLiteral("/Movies/Tom && Jerry"))) item = a;
            QVERIFY2(item, menuName);
            // Moves the focus elsewhere first. Otherwise the folder could still be focused from
            // the step before and the check would pass even if the menu entry did nothing.
            QVERIFY(w.fileTree()->revealPath(QStringLiteral("/")));
            item->trigger();
            const TTreeData* node = w.fileTree()->focusedNode();
            QVERIFY(node);
            // The node's path already ends in its separator, so the two parts joined give the full
            // path.
            QCOMPARE(node->Path + node->Name, tom);
        }
        app->settings.FavoriteDirs = root + QStringLiteral("/Gone\r\n");
        // The setting was changed behind the menus' back, so they have to be built again. The
        // favorite is the last entry of its menu, and choosing one whose folder is gone gives an
        // error.
        w.RebuildFavoriteMenus();
        w.findChild<QMenu*>(QStringLiteral("FavMenu"))->actions().last()->trigger();
        QCOMPARE(prompt.errors().last(), QStringLiteral("Directory \"") + root + QStringLiteral("/Gone\" not found"));
    }

    // The input boxes (Rename, Create Directory, Add new video type) are wide enough for their
    // caption beside the title bar's buttons and for a long name, within the screen.
    // The field draws a line break or another control as a space: the label shows the text
    // with them written out while it holds one, and the answer is the text itself.
    void inputBoxShowsControlCharactersWrittenOut() {
        QtPrompt prompt;
        QStringList labels;
        // inputBox() blocks until the dialog is closed, so the code that works the dialog is
        // queued first and runs inside the dialog's own event loop. The captured locals are still
        // alive then, because this function has not gone on.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            labels << box->labelText();
            for (const QString& typed :
                 {QStringLiteral("x\ty.avi"), QStringLiteral("plain.avi"), QStringLiteral("Line\nbreak.avi")}) {
                // Each change of the text must update the label at once. The last of the three
                // values stays in the field and is the answer that accept() returns.
                box->setTextValue(typed);
                labels << box->labelText();
            }
            QMetaObject::invokeMethod(box, "accept");
        });
        QCOMPARE(prompt.inputBox("Rename file in File Tree", "Enter new name:", "Hidden\rcr.avi"),
                 std::optional<QString>("Line\nbreak.avi"));
        // The first entry is the label for the initial name, before anything was changed. For
        // "plain.avi" the extra line is gone again, and the label is the one the caller passed.
        QCOMPARE(labels, (QStringList{"Enter new name:\nIn the field: Hidden\\rcr.avi",
                                      "Enter new name:\nIn the field: x\\ty.avi",
                                      "Enter new name:", "Enter new name:\nIn the field: Line\\nbreak.avi"}));
    }

    // A self-playing movie names its boxes after its file: a control in the name is written out.
    void messageCaptionShowsControlCharactersWrittenOut() {
        const QString name = QCoreApplication::applicationName();
        // The application name is global, so it is put back even when a failed check leaves the
        // function early.
        const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationName(name); });
        QtPrompt prompt;
        QStringList captions;
        // Without a caption the box takes the application name, with one it takes the caption.
        // Both ways must write the control character out, so each is tried with one.
        for (const QString& caption : {QString(), QStringLiteral("Line\nbreak.exe")}) {
            QCoreApplication::setApplicationName(QStringLiteral("Film\r.exe"));
            QTimer::singleShot(0, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                captions << box->windowTitle();
                box->accept();
            });
            prompt.message(MsgIcon::Error, QStringLiteral("Error"), MsgButtons::Ok, caption);
        }
        QCOMPARE(captions, (QStringList{"Film\\r.exe", "Line\\nbreak.exe"}));
    }

    // A name with markup in it is shown as the text it is: the message, the input box and the
    // Delete box lay it out on one line, as the same name without the markup.
    void namesWithMarkupAreShownAsText() {
        QtPrompt prompt;
        QList<int> heights;
        // QMessageBox gives its text label a fixed object name, which is tried first because the
        // box may hold another label for its icon. The input dialog has no label of that name, so
        // its first one is taken.
        const auto lineHeight = [](QWidget* w) {
            auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (!label) label = w->findChild<QLabel*>();
            return label->sizeHint().height();
        };
        // Each pass adds three heights: message box, input box and Delete box. If "<br>" were
        // taken as markup, the second name would need two lines and its label would be higher.
        for (const QString& name : {QStringLiteral("ab.avi"), QStringLiteral("a<br>b.avi")}) {
            QTimer::singleShot(0, this, [&] {
                QWidget* box = QApplication::activeModalWidget();
                heights << lineHeight(box);
                QMetaObject::invokeMethod(box, "reject");
            });
            prompt.message(MsgIcon::Error, "Error deleting /m/" + name, MsgButtons::Ok);
            QTimer::singleShot(0, this, [&] {
                QWidget* box = QApplication::activeModalWidget();
                heights << lineHeight(box);
                QMetaObject::invokeMethod(box, "reject");
            });
            prompt.inputBox(QStringLiteral("Rename"), "Rename " + name + ":", name);
            // The Delete box is measured without being shown, since a size hint does not need a
            // visible window.
            TDeleteForm form;
            form.setFileName(name);
            heights << form.findChild<QLabel*>(QStringLiteral("Panel1"))->sizeHint().height();
        }
        // The last three heights, from the name with markup, must equal the first three, from the
        // plain name.
        QCOMPARE(heights.mid(3), heights.mid(0, 3));
    }

    void inputBoxesFitTheirCaptionAndALongName() {
        auto app = makeApp(QStringLiteral("inputbox.conf"));
        ScriptedPrompt scripted;
        TForm1 w(*app, scripted);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QtPrompt prompt(&w);
        // The upper limit for a box is four fifths of the screen's free width, for example 640
        // pixels of 800.
        const int room = w.screen()->availableGeometry().width() * 4 / 5;
        const struct {
            QString caption, label, initial;
        } cases[] = {
            {"Rename file in " + QString(70, QLatin1Char('f')),
             "Enter new name:", QString(200, QLatin1Char('n')) + ".avi"},
            {"Create Directory in Movies", "Enter directory name:", QString()},
            {"Add new video type", "File extension:", QString()},
        };
        for (const auto& c : cases) {
            // They start at 0, so if the dialog never appears the check that its width is above 0
            // fails instead of the others passing by accident.
            int dialogWidth = 0, editWidth = 0, captionWidth = 0, nameWidth = 0, typedWidth = 0;
            // The sizes are taken while the dialog is open, because it no longer exists once
            // inputBox() has returned.
            QTimer::singleShot(0, &w, [&] {
                auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                if (!box) return;
                const auto* edit = box->findChild<QLineEdit*>();
                dialogWidth = box->width();
                editWidth = edit->width();
                captionWidth = box->fontMetrics().horizontalAdvance(c.caption);
                nameWidth = edit->fontMetrics().horizontalAdvance(c.initial);
                typedWidth = edit->fontMetrics().horizontalAdvance(QString(40, QLatin1Char('n')));
                box->reject();
            });
            // Rejecting the dialog gives no value at all, which callers can tell from an empty
            // text that was confirmed.
            QCOMPARE(prompt.inputBox(c.caption, c.label, c.initial), std::nullopt);
            QVERIFY2(dialogWidth > 0, qPrintable(c.caption));
            QVERIFY2(dialogWidth <= room, qPrintable(QString::number(dialogWidth)));
            // The caption needs 100 pixels more for the title bar's buttons, but the limit for the
            // screen comes first. The same order holds for the field below, where 80 pixels are
            // left for what surrounds it: with a limit of 640, a long name gets at least 560.
            QVERIFY2(dialogWidth >= std::min(captionWidth + 100, room), qPrintable(c.caption));
            QVERIFY2(editWidth >= std::min(nameWidth, room - 80), qPrintable(QString::number(editWidth)));
            // Holds for an empty initial text too: the field always has room for 40 letters, so a
            // new name can be typed in view.
            QVERIFY2(editWidth >= typedWidth, qPrintable(QString::number(editWidth)));
        }
    }

    // Ctrl+B adds the File Tree's selection to the Movie Bin; Ctrl+D opens the Favorites menu
    // under its button. Both keys show in the menus.
    void keysForAddToBinAndFavorites() {
        auto app = makeApp(QStringLiteral("keys.conf"));
        app->settings.AddBinCount = false;
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Shortcuts work only in the active window, and a headless run has no window manager to
        // activate it.
        QApplication::setActiveWindow(&w);
        QCOMPARE(w.findChild<QAction*>(QStringLiteral("Add1"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
        QCOMPARE(w.findChild<QAction*>(QStringLiteral("Favorites1"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        QVERIFY(w.fileTree()->revealPath(root + QStringLiteral("/Movies/Film.avi")));
        w.fileTree()->setFocus();
        QTest::keyClick(w.fileTree(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(w.movieBin()->binModel()->size(), 1);

        auto* menu = w.findChild<QMenu*>(QStringLiteral("FavMenu"));
        auto* button = w.findChild<QToolButton*>(QStringLiteral("FavBtn"));
        bool shown = false;
        QRect where;
        // The timer fires while the menu is open, notes where it is and closes it. Without that
        // the key press below would wait for a choice nobody makes.
        QTimer::singleShot(0, menu, [&] {
            shown = menu->isVisible();
            where = menu->geometry();
            menu->close();
        });
        int triggered = 0;
        connect(w.findChild<QAction*>(QStringLiteral("Favorites1")), &QAction::triggered, [&] { ++triggered; });
        // The Add's status window took the activation with it (a window manager gives it back).
        QApplication::setActiveWindow(&w);
        w.fileTree()->setFocus();
        QTest::keyClick(w.fileTree(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(triggered, 1);
        QVERIFY(shown);
        // The menu's top left corner lies exactly at the button's bottom left one, although it was
        // opened by a key and not by a click.
        QCOMPARE(where.topLeft(), button->mapToGlobal(QPoint(0, button->height())));
    }

    void commandLineAndStartUpFolder() {
        auto app = makeApp(QStringLiteral("start.conf"));
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt); // loads the settings
        // Set after the window is built, because loading the settings would otherwise overwrite
        // it.
        app->settings.StartUpDir = root + QStringLiteral("/Movies");
        w.show();
        // A file given in other letter case is found, selected and played (this one is no movie,
        // so the media layer says so); the start-up folder is not opened.
        w.DeferredStartup({root + QStringLiteral("/movies/FILM.avi")});
        QCOMPARE(prompt.errors().size(), 1);
        QVERIFY2(prompt.errors().first().contains(QStringLiteral("Film.avi")), qPrintable(prompt.errors().first()));
        // The name is the one on the disk, not the "FILM.avi" that was given.
        QCOMPARE(w.fileTree()->focusedNode()->Name, QStringLiteral("Film.avi"));
        prompt.calls.clear();

        w.DeferredStartup({root + QStringLiteral("/Movies/none.avi")});
        // Comparing the whole list shows that a missing file gives this one message and that
        // nothing else is tried and reported after it.
        QCOMPARE(prompt.errors(), QStringList{QStringLiteral("Command line error. File not found:\n") + root +
                                              QStringLiteral("/Movies/none.avi")});
        // Without arguments the start-up folder is used. Film.avi was focused before, so the focus
        // on Movies shows that the folder was really opened.
        w.DeferredStartup({});
        QVERIFY(w.fileTree()->focusedNode());
        QCOMPARE(w.fileTree()->focusedNode()->Name, QStringLiteral("Movies"));
        app->settings.StartUpDir = root + QStringLiteral("/Nowhere");
        w.DeferredStartup({});
        QCOMPARE(prompt.errors().last(),
                 QStringLiteral("Could not locate startup directory:\n") + root + QStringLiteral("/Nowhere"));
    }

    void f1OnAMenuOpensItsTopic() {
        auto app = makeApp(QStringLiteral("help.conf"));
        app->helpFile = QStringLiteral(HV_SOURCE_DIR "/help/hlvnt.html");
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Pairs each menu's object name with the anchor in the help page that F1 must lead to.
        const std::pair<const char*, QString> menus[] = {
            {"File1", "300"}, {"Bin1", "400"}, {"DirMenu", "500"}, {"Help1", "600"}};
        for (const auto& [name, topic] : menus) {
            QMenu* menu = w.findChild<QMenu*>(QLatin1String(name));
            // popup() returns at once, unlike exec(), so the test can go on and send keys to the
            // open menu.
            menu->popup(w.mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            // One entry is highlighted, as it is when a user moves through the menu. The topic
            // expected is still that of the menu.
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_F1);
            QTRY_VERIFY(!menu->isVisible());
            // The help window need not belong to the main window, and top-level widgets are not
            // children of the application object. So the browser is looked for in every top-level
            // widget when the first search finds nothing.
            auto* browser = qApp->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
            if (!browser)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (!browser) browser = top->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
            QVERIFY(browser);
            // The topic is the part after the "#" in the address of the page shown.
            QCOMPARE(browser->source().fragment(), topic);
        }
    }

    void aboutLinksOnlyToTheShippedHelp() {
        auto app = makeApp(QStringLiteral("about.conf"));
        app->helpFile = QStringLiteral(HV_SOURCE_DIR "/help/hlvnt.html");
        ScriptedPrompt prompt;
        TForm1 w(*app, prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* about = w.findChild<TAboutForm*>();
        auto* link = about->findChild<QLabel*>(QStringLiteral("WebLabel"));
        // The link leads to a file that is there, never to an address that may not exist.
        const QRegularExpressionMatch href =
            QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(link->text());
        QVERIFY2(href.hasMatch(), qPrintable(link->text()));
        const QUrl target(href.captured(1));
        QVERIFY2(target.isLocalFile() && QFileInfo(target.toLocalFile()).isFile(), qPrintable(target.toString()));
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QVERIFY(link->isVisible());
        // Stands for a click on the link. The box must close itself and leave the help open at the
        // file the link names.
        emit link->linkActivated(href.captured(1));
        QTRY_VERIFY(!about->isVisible());
        auto* browser = w.findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        QVERIFY(browser);
        QCOMPARE(browser->source().toLocalFile(), app->helpFile);
        // Without the help beside the program the box offers no link at all.
        TAboutForm bare(tmp.filePath(QStringLiteral("missing/hlvnt.html")));
        // The box is never shown, so isVisible() would be false for any label in it. isVisibleTo()
        // tells whether the label would appear if the box did.
        QVERIFY(!bare.findChild<QLabel*>(QStringLiteral("WebLabel"))->isVisibleTo(&bare));
    }

    void secondStartBringsTheFirstToFront() {
        // The process id keeps two test runs on one machine from finding each other's channel.
        const QString name = QStringLiteral("halvanto-test-%1").arg(QCoreApplication::applicationPid());
        QWidget window;
        window.showMinimized();
        SingleInstance first(name);
        // The order is that of a program start: ask first, and listen only when nobody answered.
        QVERIFY(!first.anotherIsRunning());
        QVERIFY(first.listen(&window));
        SingleInstance second(name);
        // Asking does more than answer yes or no, it also brings the first start's window back.
        // The first one handles that in its event loop, in this same process, so the next line has
        // to wait for it.
        QVERIFY(second.anotherIsRunning());
        QTRY_VERIFY(!window.isMinimized());
    }

    // A socket left behind by a start that crashed is taken over; a file of another kind at the
    // name is left alone. The channel is the owner's only and goes when the program ends.
    void aChannelLeftBehindIsTakenOverAndNothingElse() {
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("channel"));
        const QByteArray path = QFile::encodeName(name);
        // Bound and then closed, the socket leaves its file behind with no process to answer it,
        // as a crash would.
        const int stale = BoundSocket(path);
        QVERIFY(stale >= 0);
        ::close(stale);
        QWidget window;
        window.showMinimized();
        {
            SingleInstance first(name);
            QVERIFY(!first.anotherIsRunning());
            QVERIFY(first.listen(&window));
            struct stat st {};
            QVERIFY(::lstat(path.constData(), &st) == 0);
            // Read and write for the owner and nothing for anyone else, so other users cannot
            // connect to the channel.
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
            QVERIFY(SingleInstance(name).anotherIsRunning());
            QTRY_VERIFY(!window.isMinimized());
        }
        // The first start went out of scope with the block and must have removed its socket file.
        QVERIFY(!QFileInfo::exists(name));

        QFile other(name);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("mine") == 4);
        other.close();
        SingleInstance first(name);
        QVERIFY(!first.anotherIsRunning());
        // The name is taken by an ordinary file, so listening fails. The contents read back below
        // show that the file was neither replaced nor emptied.
        QVERIFY(!first.listen(&window));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("mine"));
    }

    // A channel of another user's at the name, listening or left behind, is neither asked nor
    // taken over: root could connect to it and remove it, but it is not this user's program.
    void anotherUsersChannelIsLeftAlone_data() {
        // Qt Test runs the test of the same name once for each row, so both states of the foreign
        // channel get the same checks.
        QTest::addColumn<bool>("listening");
        QTest::newRow("listening") << true;
        QTest::newRow("left behind") << false;
    }
    void anotherUsersChannelIsLeftAlone() {
        QFETCH(bool, listening);
        if (::geteuid() != 0) QSKIP("giving a socket to another user needs root");
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("channel"));
        const QByteArray path = QFile::encodeName(name);
        const int theirs = BoundSocket(path);
        QVERIFY(theirs >= 0);
        // The descriptor stays open to the end in both rows. A socket that is bound but does not
        // listen refuses connections, just like one whose program is gone.
        const auto closeTheirs = qScopeGuard([&] { ::close(theirs); });
        if (listening) QVERIFY(::listen(theirs, 4) == 0);
        // Any id but that of root, under which the test runs from here on, would serve.
        const uid_t other = 65534;
        QVERIFY(::chown(path.constData(), other, other) == 0);

        QWidget window;
        SingleInstance start(name);
        QVERIFY(!start.anotherIsRunning());
        QVERIFY(!start.listen(&window));
        struct stat st {};
        // Looked at after both calls: still a socket and still the other user's, so it was not
        // removed and made anew.
        QVERIFY(::lstat(path.constData(), &st) == 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_uid, other);
        if (listening) {
            // Nobody knocked.
            QCOMPARE(::accept(theirs, nullptr, nullptr), -1);
            // EAGAIN means that no connection was waiting. Another error would only show that
            // accept() had failed for a different reason.
            QCOMPARE(errno, EAGAIN);
        }
    }

    void startsWithOtherTempFoldersFindEachOther() {
        // Two shells of one session may have different TMPDIRs; the channel must not follow it.
        const EnvRestore runtimeEnv("XDG_RUNTIME_DIR"), tmpEnv("TMPDIR");
        // Created while TMPDIR is still unchanged, so none of the three lies inside another.
        QTemporaryDir runtime, tmpA, tmpB;
        // The XDG rules ask for a runtime folder that only its owner can enter.
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("TMPDIR", QFile::encodeName(tmpA.path()));
        {
            QWidget window;
            window.showMinimized();
            SingleInstance first(SingleInstance::DefaultName());
            QVERIFY(!first.anotherIsRunning());
            QVERIFY(first.listen(&window));
            // Changed between the two calls of DefaultName(). If the name depended on TMPDIR, the
            // second start would look in another place and not find the first.
            qputenv("TMPDIR", QFile::encodeName(tmpB.path()));
            SingleInstance second(SingleInstance::DefaultName());
            QVERIFY(second.anotherIsRunning());
            QTRY_VERIFY(!window.isMinimized());
        }
        // Without a runtime folder the name is keyed on the user, still by full path.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString fallback = SingleInstance::DefaultName();
        QVERIFY2(fallback.startsWith(QLatin1Char('/')), qPrintable(fallback));
        // The user's id in the name keeps the channels of different users apart when there is no
        // runtime folder of their own.
        QVERIFY(fallback.endsWith(QString::number(::geteuid())));
        // TMPDIR was the second folder when the fallback name was made. Back on the first folder,
        // the name must come out the same.
        qputenv("TMPDIR", QFile::encodeName(tmpA.path()));
        QCOMPARE(SingleInstance::DefaultName(), fallback);
    }
};

// Creates the QApplication that widgets need before it runs the tests. The class is declared in a
// source file, so the code moc generates for it has to be included after it here.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
