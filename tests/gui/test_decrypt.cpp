// Decrypt and the password queue, driven through the menu with a scripted prompt, on real
// containers and self-playing movies.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <random>

#include "core/cryptfile.h"
#include "core/treedata.h"
#include "dialogs/decrypt.h"
#include "dialogs/encrypt.h"
#include "dialogs/progress.h"
#include "dialogs/qtprompt.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "support/presscancel.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

// The queue's passwords as text, in its order.
static QStringList Queued(const PasswordQueue& queue) {
    QStringList texts;
    // Each password is held as UTF-16 units, and its size counts units, not bytes. QString copies
    // them, so the returned list stays valid after the queue changes.
    for (const SecureText& p : queue.passwords())
        texts << QString(reinterpret_cast<const QChar*>(p.data()), qsizetype(p.size()));
    return texts;
}

// The encrypted inputs are made once in a shared folder, while each test gets a fresh state,
// prompt and window. Outputs stay in the folder, so tests use names of their own. The window is
// declared last and so destroyed first: it was built on references to the state and the prompt.
class DecryptTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;
    // The plain bytes of movie.avi; a decryption passes when its output equals them exactly.
    QByteArray movie;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;

    // A file that cannot be opened reads as empty, which fails any comparison with the movie.
    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Makes a container, or a self-playing movie when a stub is given, without going through the
    // window. The fixed seed and the short made-up thumbnail keep the inputs the same from run to
    // run.
    void encrypt(const QString& name, const std::string& password, const QString& stub = QString()) {
        EncryptJob job{dir + "/movie.avi", dir + "/" + name, stub, QByteArray("\xFF\xD8\xFF\xE0thumb"), password};
        PrngState prng;
        PrngSeedFromTime(prng, 1234);
        CurrentMovie m;
        QVERIFY(EncryptMovieFile(job, prng, m, {}).ok());
    }

    // Selects the file in the File Tree, gives the tree the focus and runs Decrypt.
    void decrypt(const QString& name) {
        // A failed check in this helper returns from the helper alone; the calling test runs on to
        // its own checks.
        QVERIFY(w->fileTree()->revealPath(dir + "/" + name));
        QApplication::setActiveWindow(w.get()); // the Progress window had it last
        w->fileTree()->setFocus();
        QVERIFY(w->fileTree()->hasFocus());
        // The trigger returns after the command has ended, prompts included, so answers must be
        // set before this call and results can be read right after it.
        w->findChild<QAction*>("Decrypt1")->trigger();
    }

    // Counts from the last time the test cleared the recorded calls, not from the last decrypt().
    int passwordDialogs() const {
        return int(std::count_if(prompt->calls.begin(), prompt->calls.end(),
                                 [](const hvtest::PromptCall& c) { return c.kind == "password"; }));
    }

    bool queueCommandsEnabled() const {
        bool action = w->findChild<QAction*>("ClearPWQ")->isEnabled();
        bool button = w->findChild<QToolButton*>("PWQBtn")->isEnabled();
        return action && button;
    }

    // What became of the first message box shown while a dialog asks: its parent, its transient
    // parent and how far its centre is from the dialog's. `type` fills the dialog's edits before OK.
    struct BoxSeen {
        QString text;
        QWidget* parent = nullptr;
        QWindow* transientParent = nullptr;
        // -1 means no box was measured, which is why the tests also demand a value of at least 0.
        int offCentre = -1;
        bool dialogAboveMain = false;
    };
    // Plays the user while exec() blocks the test, from a timer that nested event loops keep
    // running. The ticks pass through three stages: fill in the dialog and press OK, record and
    // accept the box, then reject the dialog. The caller's BoxSeen is held by reference and must
    // outlive the exec(); the other arguments are copied.
    static void WatchFirstBox(const char* dialogName, std::function<void(QWidget*)> type, BoxSeen& seen) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [=, &seen] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Until the box is shown it has no final position to measure, so a later tick
                // tries again.
                if (!box->isVisible() || !box->windowHandle()) return;
                QWidget* dialog = box->parentWidget();
                seen.text = box->text();
                seen.parent = dialog;
                seen.transientParent = box->windowHandle()->transientParent();
                if (dialog)
                    seen.offCentre = (box->frameGeometry().center() - dialog->frameGeometry().center()).manhattanLength();
                // Recorded before the box is accepted, so it tells whether the dialog was still
                // showing underneath.
                seen.dialogAboveMain = dialog && dialog->isVisible();
                box->accept();
            } else if (modal->objectName() == QLatin1String(dialogName)) {
                // A recorded text means the box has come and gone, so the work is done. The timer
                // is deleted later because this is its own slot running.
                if (!seen.text.isEmpty()) {
                    timer->deleteLater();
                    static_cast<QDialog*>(modal)->reject();
                    return;
                }
                // The mark stays on the dialog, so a tick that comes between the click and the box
                // does not press OK a second time.
                if (modal->property("typed").toBool()) return;
                modal->setProperty("typed", true);
                type(modal);
                // Queued so that this slot returns before the click opens the box. Qt does not
                // fire a timer again while its slot is still running, so a direct click would
                // leave the box waiting with nothing to accept it.
                QMetaObject::invokeMethod(modal->findChild<QPushButton*>("OkBtn"), "click", Qt::QueuedConnection);
            }
        });
        timer->start(20);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // The canonical path has no symbolic links, so paths built from it can be compared as text
        // with those the program reports.
        dir = QDir(tmp.path()).canonicalPath();
        std::mt19937 rng(5);
        // 3 * 1048576 + 77 = 3145805 bytes, an odd size, so the movie does not end on an even
        // block boundary and its last piece is a partial one.
        movie.resize(3 * 1024 * 1024 + 77);
        for (auto& c : movie) c = char(rng());
        QFile f(dir + "/movie.avi");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(movie);
        f.close();
        const QString stub = qEnvironmentVariable("HV_FIXTURES") + "/pe/hlvntexe64.exe";
        // a and b share a password so that one can open from the other's queue entry; c needs a
        // different one, and d differs from a in letter case alone.
        encrypt("a.hvx", "secret");
        encrypt("b.exe", "secret", stub);
        encrypt("c.hvx", "other");
        encrypt("d.hvx", "SECRET");
        QFile bad(dir + "/bad.hvx");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(200, 'x'));
    }

    // The new AppState starts with an empty password queue, so what one test queued cannot open a
    // file in the next.
    void init() {
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("test.conf"), QSettings::IniFormat);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
    }

    // The window goes while the state and prompt it refers to still exist; init() then replaces
    // those two.
    void cleanup() { w.reset(); }

    void containerAndSelfPlayingMovieDecryptToTheSource() {
        QVERIFY(!queueCommandsEnabled());
        prompt->passwordAnswers = {QString("secret")};
        prompt->textAnswers = {dir + "/a-out.avi"};
        decrypt("a.hvx");
        QCOMPARE(prompt->calls.first().caption, QString("a.hvx")); // the dialog names the file
        QCOMPARE(prompt->calls[1].kind, QString("save"));
        QCOMPARE(prompt->calls[1].file.fileName, dir + "/a.avi");
        QCOMPARE(prompt->calls[1].file.title, QString("Save decrypted movie"));
        QCOMPARE(prompt->messages(), QStringList{"Decryption complete"});
        QCOMPARE(ReadAll(dir + "/a-out.avi"), movie);
        QCOMPARE(w->fileTree()->focusedNode()->Name, QString("a-out.avi"));
        QVERIFY(queueCommandsEnabled());

        // The second movie under the same password opens from the queue; the trailer is cut.
        prompt->textAnswers = {dir + "/b-out.avi"};
        decrypt("b.exe");
        // Still 1: the calls were not cleared, and the one dialog counted is that of a.hvx.
        QCOMPARE(passwordDialogs(), 1);
        QCOMPARE(ReadAll(dir + "/b-out.avi"), movie);
    }

    void wrongPasswordRetryCancelAndClear() {
        // A queued password that does not fit is skipped silently; a wrong one asks again.
        app->queue.add("secret");
        // "secret" from the queue fails without a word, "nope" brings the question, Yes asks again
        // and "other" opens the movie. The question is therefore calls[1], right after the first
        // password dialog.
        prompt->passwordAnswers = {QString("nope"), QString("other")};
        prompt->messageAnswers = {MsgResult::Yes};
        prompt->textAnswers = {dir + "/c-out.avi"};
        decrypt("c.hvx");
        QCOMPARE(prompt->messages(), (QStringList{"Password is incorrect. Try again?", "Decryption complete"}));
        QCOMPARE(prompt->calls[1].buttons, MsgButtons::YesNo);
        QCOMPARE(ReadAll(dir + "/c-out.avi"), movie);
        // The password that worked goes to the front, and the wrong one is not queued.
        QCOMPARE(Queued(app->queue), (QStringList{"other", "secret"}));

        // After clearing, the movie asks again; Cancel ends quietly.
        w->findChild<QToolButton*>("PWQBtn")->click();
        QVERIFY(app->queue.isEmpty());
        QVERIFY(!queueCommandsEnabled());
        prompt->calls.clear();
        // The scripted passwords are used up by now, and the prompt then answers as Cancel.
        decrypt("c.hvx");
        QCOMPARE(passwordDialogs(), 1);
        QVERIFY(prompt->messages().isEmpty());

        // "No" after a wrong password gives up.
        prompt->calls.clear();
        prompt->passwordAnswers = {QString("nope")};
        prompt->messageAnswers = {MsgResult::No};
        decrypt("c.hvx");
        QCOMPARE(prompt->messages(), QStringList{"Password is incorrect. Try again?"});
    }

    void passwordsDifferingInCaseAreQueuedOnce() {
        prompt->passwordAnswers = {QString("secret")};
        prompt->textAnswers = {dir + "/a-out2.avi"};
        decrypt("a.hvx");
        // Decryption needs the exact case while the queue treats both spellings as one. "SECRET"
        // is therefore not added beside "secret", and the queued spelling does not open d.hvx.
        prompt->passwordAnswers = {QString("SECRET"), QString("SECRET")};
        prompt->textAnswers = {dir + "/d-out.avi", dir + "/d-out2.avi"};
        decrypt("d.hvx");
        decrypt("d.hvx");
        QCOMPARE(Queued(app->queue), QStringList{"secret"});
        // One dialog for a.hvx and two for d.hvx.
        QCOMPARE(passwordDialogs(), 3); // d.hvx asks each time
        QCOMPARE(ReadAll(dir + "/d-out2.avi"), movie);
    }

    void refusalsBeforeAnyDialog() {
        QVERIFY(QDir().mkpath(dir + "/folder"));
        decrypt("bad.hvx");
        decrypt("movie.avi");
        decrypt("folder");
        QCOMPARE(passwordDialogs(), 0);
        QCOMPARE(prompt->errors(),
                 (QStringList{"Invalid header found in " + dir + "/bad.hvx",
                              "Selected file is not a HVX movie:\n\n" + dir + "/movie.avi", "No file selected"}));
    }

    void cancelAndOutputOverSourceLeaveNothing() {
        app->queue.add("secret");
        prompt->textAnswers = {dir + "/cancelled.avi"};
        // Must exist before decrypt(), which does not return until the cancelled run is over.
        hvtest::PressCancelWhenShown press(w->progressForm());
        decrypt("a.hvx");
        QCOMPARE(prompt->messages(), QStringList{"Decryption cancelled"});
        QVERIFY(!QFile::exists(dir + "/cancelled.avi"));

        const QByteArray before = ReadAll(dir + "/a.hvx");
        prompt->textAnswers = {dir + "/a.hvx"};
        decrypt("a.hvx");
        QCOMPARE(prompt->errors().last(), "Output file is the same as the source file: " + dir + "/a.hvx");
        QCOMPARE(ReadAll(dir + "/a.hvx"), before);
    }

    // A name free in the save dialog is never replaced: a file that takes it while the movie
    // is being decrypted stays, and the error names it. A file the dialog asked about is replaced.
    void onlyAConfirmedFileIsReplaced() {
        app->queue.add("secret");
        const QString out = dir + "/taken.avi";
        const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        QTimer meanwhile;
        // An interval of 0 fires whenever events are processed, so the file appears as soon as the
        // progress bar has moved. By then the save dialog has been answered with a name that was
        // still free.
        meanwhile.setInterval(0);
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (w->progressForm()->findChild<QProgressBar*>("ProgressBar1")->value() <= 0) return;
            QFile other(out);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's file");
            meanwhile.stop();
        });
        meanwhile.start();
        prompt->textAnswers = {out};
        decrypt("a.hvx");
        // The timer stops itself after writing, so this proves that the other file really was put
        // there during the decryption.
        QVERIFY(!meanwhile.isActive());
        QCOMPARE(prompt->errors(), QStringList{"File already exists: " + out});
        QCOMPARE(ReadAll(out), QByteArray("someone else's file"));
        QStringList after = QDir(dir).entryList(QDir::Files | QDir::Hidden), expected = before;
        expected << "taken.avi";
        after.sort();
        expected.sort();
        QCOMPARE(after, expected); // no temporary file left

        prompt->calls.clear();
        // The same path again, but now the file exists when the save dialog is answered, so
        // replacing it counts as confirmed.
        prompt->textAnswers = {out};
        decrypt("a.hvx");
        QCOMPARE(prompt->messages(), QStringList{"Decryption complete"});
        QCOMPARE(ReadAll(out), movie);
    }
    // A box the prompt shows while a dialog asks belongs to that dialog: it is the box's parent
    // (so the dialog stays above the main window) and the box is centred over it. The Encrypt
    // dialog's checks, and the password dialog of a self-playing movie, asked before its player
    // window is shown.
    void messageBoxesBelongToTheDialogThatAsks() {
        struct Case {
            const char* name;
            const char* pw1;
            const char* pw2;
            const char* message;
        };
        for (const Case& c : {Case{"encrypt, empty", "", "", "No password entered"},
                              Case{"encrypt, unequal", "one", "two", "Password mismatch"}}) {
            // The real prompt is used here, since the scripted one shows no boxes whose parent
            // could be checked.
            QtPrompt qtPrompt(w.get());
            TEncryptForm form(qtPrompt);
            BoxSeen seen;
            WatchFirstBox("EncryptForm", [&](QWidget* f) {
                f->findChild<QLineEdit*>("PW1Edit")->setText(c.pw1);
                f->findChild<QLineEdit*>("PW2Edit")->setText(c.pw2);
            }, seen);
            // Rejected comes from the watcher, which closes the dialog once the box has been seen;
            // the failed check itself leaves the dialog open.
            QCOMPARE(form.exec(), int(QDialog::Rejected));
            QCOMPARE(seen.text, QString(c.message));
            QVERIFY2(seen.parent == &form, c.name);
            QVERIFY2(seen.transientParent == form.windowHandle(), c.name);
            // The distance is horizontal plus vertical, so a box one pixel off each way gives 2
            // and passes; this leaves room for rounding when sizes are halved.
            QVERIFY2(seen.offCentre >= 0 && seen.offCentre <= 2, qPrintable(QString::number(seen.offCentre)));
            QVERIFY(seen.dialogAboveMain);
        }

        QWidget player; // made, not shown yet
        QtPrompt qtPrompt(&player);
        BoxSeen seen;
        WatchFirstBox("DecryptForm", [](QWidget* f) { f->findChild<QLineEdit*>("PWEdit")->clear(); }, seen);
        // Clearing the edit and pressing OK brings the box, and the rejection after it makes the
        // prompt return no password.
        QCOMPARE(qtPrompt.password("movie.exe"), std::nullopt);
        QCOMPARE(seen.text, QString("No password entered"));
        QVERIFY(seen.parent && seen.parent->objectName() == "DecryptForm");
        QCOMPARE(seen.transientParent, seen.parent->windowHandle());
        QVERIFY2(seen.offCentre >= 0 && seen.offCentre <= 2, qPrintable(QString::number(seen.offCentre)));
    }
};

QTEST_MAIN(DecryptTest)
#include "test_decrypt.moc"
