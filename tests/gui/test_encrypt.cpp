// Encrypt, driven through the menu with a scripted prompt and the real Encrypt dialog, on movies
// made by the ffmpeg command-line tool; the results go back through Decrypt.
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTransform>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/thumbnail.h"
#include "core/treedata.h"
#include "dialogs/encrypt.h"
#include "dialogs/progress.h"
#include "main/filetreemodel.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "media/mediaplayer.h"
#include "player/player.h"
#include "support/files.h"
#include "support/numberedframes.h"
#include "support/presscancel.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ReadAll;
using hvtest::ScriptedPrompt;

namespace {

// Frame n of the test movie is a flat grey of luma 16 + 2n, so a thumbnail tells which frame
// it was taken from.
int ExpectedGrey(int frame) { return qRound((2.0 * frame) * 255.0 / 219.0); }

int CentreGrey(const QByteArray& jpeg) {
    auto picture = DecodeThumbnail(jpeg);
    if (!picture || picture->width != 120 || picture->height != 90) return -1;
    return picture->pixel(60, 45)[1];
}

} // namespace

class EncryptTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir, stub;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;
    std::function<void(TEncryptForm*)> dialogAction;
    std::function<void(TPlayerForm*)> playerAction; // while the player shows, before it closes
    int dialogsShown = 0;

    static bool Ffmpeg(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + arguments);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    template <typename T>
    T* child(QWidget* parent, const char* name) {
        return parent->findChild<T*>(QLatin1String(name));
    }

    // Selects the file in the File Tree, gives the tree the focus and runs the command. While
    // the Encrypt dialog shows, dialogAction plays the user's part.
    void run(const char* command, const QString& name) {
        QVERIFY(w->fileTree()->revealPath(dir + "/" + name));
        trigger(command);
    }

    // Runs the command on the File Tree's selection, as run() does.
    void trigger(const char* command) {
        QApplication::setActiveWindow(w.get());
        w->fileTree()->setFocus();
        QVERIFY(w->fileTree()->hasFocus());
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (w->playerForm()->isVisible()) {
                poll.stop();
                ++dialogsShown;
                if (playerAction) playerAction(w->playerForm());
                w->playerForm()->reject();
                return;
            }
            TEncryptForm* f = w->encryptForm();
            if (!f->isVisible()) return;
            poll.stop();
            ++dialogsShown;
            QTRY_VERIFY(f->previewFrame() >= 0 || !dialogAction);
            if (dialogAction) dialogAction(f);
            if (f->isVisible()) f->reject(); // also when a check in the action failed
        });
        poll.start();
        w->findChild<QAction*>(QLatin1String(command))->trigger();
    }

    // The dialog's answers: a kind, the frame chosen with the slider, a password twice, OK.
    void answerDialog(int kind, int frame, const QString& password) {
        dialogAction = [=, this](TEncryptForm* f) {
            child<QRadioButton>(f, kind ? "HVXType1" : "HVXType0")->click();
            child<QSlider>(f, "TrackBar1")->setValue(frame);
            child<QLineEdit>(f, "PW1Edit")->setText(password);
            child<QLineEdit>(f, "PW2Edit")->setText(password);
            child<QPushButton>(f, "OkBtn")->click();
        };
    }

    // Decrypts through the Decrypt command and returns the result's bytes.
    QByteArray decrypt(const QString& name, const QString& password, const QString& output = "decrypted.avi") {
        app->queue.clear();
        prompt->passwordAnswers = {password};
        prompt->textAnswers = {dir + "/" + output};
        QFile::remove(dir + "/" + output);
        run("Decrypt1", name);
        return ReadAll(dir + "/" + output);
    }

    QStringList leftovers() const { return QDir(dir).entryList({"*.part*", "out*"}, QDir::Files | QDir::Hidden); }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath();
        QVERIFY(Ffmpeg({"-f", "lavfi", "-i",
                        "color=c=black:s=160x120:r=25:d=3,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128", "-c:v",
                        "mjpeg", "-q:v", "2", dir + "/movie.avi"}));
        // A movie with 4 MiB of other data after it: long enough for Cancel to land in the loop.
        QByteArray big = ReadAll(dir + "/movie.avi");
        std::mt19937 rng(9);
        QByteArray tail(4 << 20, 0);
        for (auto& c : tail) c = char(rng());
        QFile f(dir + "/BIG.AVI");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(big + tail) > 0);
        f.close();
        QVERIFY(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", dir + "/sound.mka"}));
        QFile notes(dir + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("Movies to see:\nNosferatu (1922)\n") > 0);
        notes.close();
        QFile broken(dir + "/broken.avi");
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write(QByteArray(5000, 'x')) == 5000);
        broken.close();
        QVERIFY(QDir().mkpath(dir + "/prog"));
        QVERIFY(QDir().mkpath(dir + "/folder"));
        stub = dir + "/prog/Runshell.dat";
        QVERIFY(QFile::copy(qEnvironmentVariable("HV_FIXTURES") + "/pe/hlvntexe64.exe", stub));
    }

    void init() {
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("test.conf"), QSettings::IniFormat);
        app->programPath = dir + "/prog/Halvanto";
        PrngSeedFromTime(app->prng, 77);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        dialogAction = nullptr;
        playerAction = nullptr;
        dialogsShown = 0;
    }

    void cleanup() {
        w.reset();
        for (const QString& name : leftovers()) QFile::remove(dir + "/" + name);
    }

    void containerAndSelfPlayingMovieRoundTrip() {
        const QByteArray movie = ReadAll(dir + "/movie.avi");
        for (int kind : {0, 1}) {
            prompt->calls.clear();
            const QString name = kind ? "out.exe" : "out.hvx";
            answerDialog(kind, 40, "correct horse");
            prompt->textAnswers = {dir + "/" + name};
            run("Encrypt1", "movie.avi");
            QCOMPARE(prompt->messages(), QStringList{"Encryption complete"});
            QCOMPARE(w->encryptForm()->windowTitle(), QString("Encrypt movie.avi"));
            const FileDialogOptions& save = prompt->calls.first().file;
            QCOMPARE(save.title, QString("Save encrypted movie"));
            QCOMPARE(save.fileName, dir + (kind ? "/movie.exe" : "/movie.hvx"));
            QCOMPARE(save.defaultExtension, QString(kind ? "exe" : "hvx"));
            QCOMPARE(save.filter, QString(kind ? "Self-Playing files (*.exe)|*.exe|All files (*.*)|*.*"
                                               : "Halvanto files (*.hvx)|*.hvx|All files (*.*)|*.*"));
            // The new file is selected in the File Tree.
            QCOMPARE(w->fileTree()->focusedNode()->Name, name);

            const QByteArray thumb = w->encryptForm()->thumbnail();
            QVERIFY(qAbs(CentreGrey(thumb) - ExpectedGrey(40)) <= 6);
            const qint64 stubSize = kind ? QFileInfo(stub).size() + 4 : 0;
            QCOMPARE(QFileInfo(dir + "/" + name).size(), stubSize + 80 + thumb.size() + movie.size());
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(dir + "/" + name).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, kind ? 0700u : 0600u);

            // The thumbnail reads back as captured; the movie decrypts to the source.
            app->queue.add("correct horse");
            auto back = LoadMovieThumbnail(dir + "/" + name, true, app->movie, app->queue, *prompt);
            QVERIFY(back);
            QCOMPARE(*back, thumb);
            QCOMPARE(decrypt(name, "correct horse"), movie);
        }
    }

    // Movies as phones, cameras and browsers write them, each with its frame numbers in its
    // pictures: encrypted through the dialog with a chosen frame, played from the container (the
    // frame after a seek read from the window's pixels), and decrypted byte for byte under the
    // type its first bytes tell.
    void everyMovieKindRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("portrait");
        const QStringList h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac"};
        // A phone's portrait video: landscape pictures and a display matrix turning them, the
        // index (moov) at the end as ffmpeg writes it by default.
        QTest::newRow("phone mp4, rotate 90") << "phone.mp4" << h264 << "mp4" << true;
        QTest::newRow("fragmented mp4") << "frag.mp4" << h264 + QStringList{"-movflags", "frag_keyframe+empty_moov"}
                                        << "mp4" << false;
        QTest::newRow("hevc 10-bit mkv, cues at the end")
            << "hevc.mkv" << QStringList{"-c:v",     "libx265",     "-preset",      "ultrafast",
                                         "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=none:keyint=25",
                                         "-c:a",     "aac"}
            << "mkv" << false;
        QTest::newRow("vp9 + opus webm") << "browser.webm"
                                         << QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                                                        "8",    "-g",         "25",        "-c:a",     "libopus"}
                                         << "webm" << false;
        QTest::newRow("camera mov") << "camera.mov" << h264 << "mov" << false;
    }
    void everyMovieKindRoundTrip() {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        QFETCH(QString, type);
        QFETCH(bool, portrait);
        const QSize natural(320, 240);
        const QString made = portrait ? "landscape.mp4" : name;
        QVERIFY(Ffmpeg(QStringList{"-f", "lavfi", "-i", hvtest::numberedSource(natural, 25), "-f", "lavfi", "-i",
                                   "sine=frequency=440", "-t", "3"} +
                       encoding + QStringList{dir + "/" + made}));
        if (portrait)
            QVERIFY(Ffmpeg({"-i", dir + "/" + made, "-c", "copy", "-metadata:s:v:0", "rotate=90", dir + "/" + name}));
        const QByteArray movie = ReadAll(dir + "/" + name);

        // The Encrypt dialog previews it; a drag of the slider seeks on every move.
        prompt->calls.clear();
        dialogAction = [&](TEncryptForm* f) {
            auto* slider = child<QSlider>(f, "TrackBar1");
            QVERIFY2(qAbs(slider->maximum() - 75) <= 1, qPrintable(QString::number(slider->maximum())));
            slider->setSliderDown(true);
            slider->setValue(50);
            QCOMPARE(child<QLabel>(f, "FrameLabel")->text(), QString("Frame: 50"));
            // The picture moved with the drag (a portrait one is checked in the thumbnail below).
            if (!portrait) QCOMPARE(hvtest::frameNumberShown(child<QWidget>(f, "FramePanel")->grab().toImage(), 9), 50);
            slider->setSliderDown(false);
            child<QLineEdit>(f, "PW1Edit")->setText("pw");
            child<QLineEdit>(f, "PW2Edit")->setText("pw");
            child<QPushButton>(f, "OkBtn")->click();
        };
        prompt->textAnswers = {dir + "/out.hvx"};
        run("Encrypt1", name);
        QCOMPARE(prompt->messages(), QStringList{"Encryption complete"});
        dialogAction = nullptr;

        // The thumbnail is frame 50, upright: a portrait picture stands in the middle of the
        // 120x90 frame with black at its sides.
        auto thumb = DecodeThumbnail(w->encryptForm()->thumbnail());
        QVERIFY(thumb && thumb->width == 120 && thumb->height == 90);
        QImage t(thumb->rgb.data(), 120, 90, 360, QImage::Format_RGB888);
        t = t.copy();
        const auto dark = [&](int x) { return qGray(t.pixel(x, 45)) < 20 && qGray(t.pixel(x, 10)) < 20; };
        QCOMPARE(dark(3) && dark(116), portrait);
        const QRect area = portrait ? QRect(28, 0, 64, 90) : t.rect();
        QImage upright = t.copy(area);
        if (portrait) upright = upright.transformed(QTransform().rotate(90));
        QCOMPARE(hvtest::frameNumberShown(upright, hvtest::kBand * upright.height() / natural.height()), 50);

        // Played from the container: a second in shows frame 25, the picture turned as the
        // movie says.
        app->queue.add("pw");
        int shownFrame = -1;
        QRect shownRect;
        playerAction = [&](TPlayerForm* player) {
            MediaPlayer* media = player->mediaPlayer();
            QVERIFY(QTest::qWaitFor([&] { return player->videoReady(); }, 10000));
            shownRect = media->displayRect();
            player->findChild<QSlider*>("TrackBar1")->setValue(1000);
            QVERIFY(media->waitForPosition(10000));
            auto* panel = player->findChild<QWidget*>("PlayerPanel");
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    QImage shown = panel->grab().toImage().copy(media->displayRect());
                    if (portrait) shown = shown.transformed(QTransform().rotate(90));
                    shownFrame = hvtest::frameNumberShown(shown, hvtest::kBand * shown.height() / natural.height());
                    return shownFrame == 25;
                }(),
                10000);
        };
        run("Play1", "out.hvx");
        playerAction = nullptr;
        QCOMPARE(shownFrame, 25);
        QCOMPARE(shownRect.width() < shownRect.height(), portrait);

        // Decrypt proposes the movie's own type and gives it back byte for byte.
        prompt->calls.clear();
        QCOMPARE(decrypt("out.hvx", "pw", "back." + type), movie);
        const auto saves =
            std::find_if(prompt->calls.begin(), prompt->calls.end(), [](auto& c) { return c.kind == "save"; });
        QVERIFY(saves != prompt->calls.end());
        const FileDialogOptions& save = saves->file;
        QCOMPARE(save.defaultExtension, type);
        QCOMPARE(save.fileName, dir + "/out." + type);
        QVERIFY2(save.filter.endsWith("(*." + type + ")|*." + type + "|All files (*.*)|*.*"), qPrintable(save.filter));
        for (const QString& f : {name, made, QString("out.hvx"), "back." + type}) QFile::remove(dir + "/" + f);
    }

    void theChosenStubIsTaken() {
        // Other files than the small stub, each with the same version block in front.
        const QString portable = dir + "/prog/Runshell-portable.dat";
        const QString windows = dir + "/prog/Runshell-windows.dat";
        const QByteArray portableBytes = ReadAll(stub) + QByteArray(70000, 'r');
        const QByteArray windowsBytes = ReadAll(stub) + QByteArray(50000, 'w');
        for (const auto& [path, bytes] : {std::pair{portable, portableBytes}, std::pair{windows, windowsBytes}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        const struct {
            SelfPlayingStub choice;
            QByteArray front;
        } cases[] = {
            {SelfPlayingStub::Portable, portableBytes},
            {SelfPlayingStub::Windows, windowsBytes},
            {SelfPlayingStub::Small, ReadAll(stub)},
        };
        for (const auto& c : cases) {
            app->settings.SelfPlaying = c.choice;
            answerDialog(1, 40, "correct horse");
            prompt->textAnswers = {dir + "/out.exe"};
            run("Encrypt1", "movie.avi");
            QCOMPARE(prompt->messages().last(), QString("Encryption complete"));
            QCOMPARE(ReadAll(dir + "/out.exe").left(c.front.size()), c.front);
            QCOMPARE(decrypt("out.exe", "correct horse"), ReadAll(dir + "/movie.avi"));
            QFile::remove(dir + "/out.exe");
        }

        // The chosen stub missing: said so, nothing written.
        for (const QString& path : {portable, windows}) {
            QVERIFY(QFile::remove(path));
            app->settings.SelfPlaying = path == portable ? SelfPlayingStub::Portable : SelfPlayingStub::Windows;
            prompt->calls.clear();
            answerDialog(1, 40, "correct horse");
            prompt->textAnswers = {dir + "/out.exe"};
            run("Encrypt1", "movie.avi");
            QCOMPARE(prompt->messages(), QStringList{"Error opening EXE stub file: " + path});
            QCOMPARE(prompt->errors(), prompt->messages());
            QVERIFY(leftovers().isEmpty());
        }
        app->settings.SelfPlaying = SelfPlayingStub::Small;
    }

    void dialogRules() {
        // Arrow keys seek on every step; a drag seeks once, at the release.
        QList<int64_t> seen;
        dialogAction = [&](TEncryptForm* f) {
            auto* slider = child<QSlider>(f, "TrackBar1");
            QCOMPARE(slider->maximum(), 75);
            QCOMPARE(child<QLabel>(f, "FrameLabel")->text(), QString("Frame: 0"));
            QCOMPARE(f->previewFrame(), 0);
            slider->setFocus();
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(slider, Qt::Key_Right);
                seen.append(f->previewFrame());
            }
            QCOMPARE(child<QLabel>(f, "FrameLabel")->text(), QString("Frame: 3"));
            slider->setSliderDown(true);
            slider->setValue(50);
            seen.append(f->previewFrame());
            QCOMPARE(child<QLabel>(f, "FrameLabel")->text(), QString("Frame: 50"));
            slider->setSliderDown(false);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
            QTRY_COMPARE(f->previewFrame(), int64_t(50));

            // The strength label and gauge follow the first edit only.
            auto* pw1 = child<QLineEdit>(f, "PW1Edit");
            auto* label = child<QLabel>(f, "StrengthLabel");
            auto* gauge = child<TGauge>(f, "Gauge1");
            const struct {
                int n;
                const char* text;
                QColor color;
            } table[] = {{9, "Strength: Poor", Qt::red},
                         {10, "Strength: Fair", Qt::yellow},
                         {19, "Strength: Fair", Qt::yellow},
                         {20, "Strength: Good", QColor(0, 128, 0)},
                         {29, "Strength: Good", QColor(0, 128, 0)},
                         {30, "Strength: Strong", Qt::black},
                         {45, "Strength: Strong", Qt::black},
                         {0, "Strength", Qt::black}};
            for (const auto& row : table) {
                pw1->setText(QString(row.n, 'a'));
                QCOMPARE(label->text(), QString(row.text));
                QCOMPARE(gauge->foreColor(), row.color);
                QCOMPARE(gauge->value(), std::min(row.n, 30));
            }
            child<QCheckBox>(f, "ShowGauge")->click();
            QVERIFY(!label->isVisible() && !child<QWidget>(f, "StrengthPanel")->isVisible());
            child<QCheckBox>(f, "ShowGauge")->click();
            QVERIFY(label->isVisible());
            QCOMPARE(pw1->echoMode(), QLineEdit::Password);
            child<QCheckBox>(f, "MaskPW")->click();
            QCOMPARE(pw1->echoMode(), QLineEdit::Normal);
            QCOMPARE(child<QLineEdit>(f, "PW2Edit")->echoMode(), QLineEdit::Normal);
            child<QCheckBox>(f, "MaskPW")->click();

            // OK checks: empty, unequal (also by letter case), outside Windows-1252.
            auto* ok = child<QPushButton>(f, "OkBtn");
            pw1->clear();
            ok->click();
            pw1->setText("Secret");
            child<QLineEdit>(f, "PW2Edit")->setText("secret");
            ok->click();
            pw1->setText("日本");
            child<QLineEdit>(f, "PW2Edit")->setText("日本");
            ok->click();
            QVERIFY(f->isVisible());
            f->reject();
        };
        run("Encrypt1", "movie.avi");
        QCOMPARE(seen, (QList<int64_t>{1, 2, 3, 3}));
        QCOMPARE(prompt->errors(), (QStringList{"No password entered", "Password mismatch",
                                                "The password has characters that cannot be used (only "
                                                "Windows-1252 characters can)"}));
        QVERIFY(leftovers().isEmpty());

        // Shown again, the dialog starts with empty edits and keeps the chosen kind.
        dialogAction = [&](TEncryptForm* f) {
            QVERIFY(child<QLineEdit>(f, "PW1Edit")->text().isEmpty());
            QCOMPARE(child<QLabel>(f, "StrengthLabel")->text(), QString("Strength"));
            QCOMPARE(f->focusWidget(), child<QPushButton>(f, "OkBtn"));
            f->reject();
        };
        run("Encrypt1", "movie.avi");
        QCOMPARE(dialogsShown, 2);
    }

    // The dialog-style windows open at their client sizes and keep them: the window manager
    // offers neither resizing nor maximising.
    void dialogShapes() {
        ScriptedPrompt quiet;
        TEncryptForm encrypt(quiet, w.get());
        TProgressForm progress(w.get());
        TStatusForm status(w.get());
        const struct {
            QDialog* dialog;
            QSize client;
        } cases[] = {{&encrypt, {389, 382}}, {&progress, {452, 94}}, {&status, {450, 49}}};
        for (const auto& c : cases) {
            c.dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(c.dialog));
            QCOMPARE(c.dialog->size(), c.client);
            QCOMPARE(c.dialog->minimumSize(), c.client);
            QCOMPARE(c.dialog->maximumSize(), c.client);
            c.dialog->hide();
        }
    }

    // A movie cut off before the length its header declares: End lands on its last real frame,
    // the slider ends there and the label names that frame; the thumbnail is the frame named.
    void cutOffMovieEndsAtItsLastFrame() {
        const QByteArray whole = ReadAll(dir + "/movie.avi");
        QFile cut(dir + "/cut.avi");
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(whole.left(whole.size() / 2)) > 0);
        cut.close();
        int64_t last = -1;
        dialogAction = [&](TEncryptForm* f) {
            auto* slider = child<QSlider>(f, "TrackBar1");
            auto* label = child<QLabel>(f, "FrameLabel");
            const int declared = slider->maximum();
            QVERIFY2(declared >= 70, qPrintable(QString::number(declared)));
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_End);
            last = f->previewFrame();
            QVERIFY2(last > 10 && last < declared - 10, qPrintable(QString::number(last)));
            QCOMPARE(slider->maximum(), int(last));
            QCOMPARE(slider->value(), int(last));
            QCOMPARE(label->text(), QString("Frame: %1").arg(last));
            QTest::keyClick(slider, Qt::Key_Left);
            QCOMPARE(f->previewFrame(), last - 1);
            QCOMPARE(label->text(), QString("Frame: %1").arg(last - 1));
            child<QLineEdit>(f, "PW1Edit")->setText("pw");
            child<QLineEdit>(f, "PW2Edit")->setText("pw");
            child<QPushButton>(f, "OkBtn")->click();
        };
        prompt->textAnswers = {dir + "/outcut.hvx"};
        run("Encrypt1", "cut.avi");
        QCOMPARE(prompt->messages(), QStringList{"Encryption complete"});
        QVERIFY(qAbs(CentreGrey(w->encryptForm()->thumbnail()) - ExpectedGrey(int(last - 1))) <= 6);
    }

    void refusalsAndCancelsLeaveNothing() {
        dialogAction = nullptr; // Cancel in the dialog
        run("Encrypt1", "movie.avi");
        answerDialog(0, 0, "pw"); // Cancel in the save dialog
        run("Encrypt1", "movie.avi");
        run("Encrypt1", "notes.txt");
        run("Encrypt1", "sound.mka");
        run("Encrypt1", "folder");
        run("Encrypt1", "broken.avi");
        QCOMPARE(dialogsShown, 2);
        // What is not a movie is named, with what is wrong with it.
        QCOMPARE(prompt->errors(), (QStringList{"Cannot open notes.txt: it is not a movie (no known movie format).",
                                                "Cannot open sound.mka: The file has no video.", "No file selected",
                                                prompt->errors().value(3)}));
        QVERIFY2(prompt->errors()[3].startsWith("Cannot open broken.avi: "), qPrintable(prompt->errors()[3]));
        QVERIFY(leftovers().isEmpty());

        // A missing stub, the source as output: refused, nothing created.
        prompt->calls.clear();
        QVERIFY(QFile::rename(stub, stub + ".away"));
        answerDialog(1, 0, "pw");
        prompt->textAnswers = {dir + "/out.exe"};
        run("Encrypt1", "movie.avi");
        QVERIFY(QFile::rename(stub + ".away", stub));
        answerDialog(0, 0, "pw");
        const QByteArray before = ReadAll(dir + "/movie.avi");
        prompt->textAnswers = {dir + "/movie.avi"};
        run("Encrypt1", "movie.avi");
        QCOMPARE(prompt->errors(), (QStringList{"Error opening EXE stub file: " + stub,
                                                "Output file is the same as the source file: " + dir + "/movie.avi"}));
        QCOMPARE(ReadAll(dir + "/movie.avi"), before);
        QVERIFY(leftovers().isEmpty());
    }

    // A frame panel of no size cannot be grabbed: the capture at OK fails for real. The user
    // is asked, and either gets a container without a thumbnail or nothing at all.
    void failedCaptureAsksBeforeEncrypting_data() {
        QTest::addColumn<MsgResult>("answer");
        QTest::newRow("go on without") << MsgResult::Yes;
        QTest::newRow("cancel") << MsgResult::No;
    }
    void failedCaptureAsksBeforeEncrypting() {
        QFETCH(MsgResult, answer);
        const bool goOn = answer == MsgResult::Yes;
        prompt->calls.clear();
        prompt->messageAnswers = {answer};
        prompt->textAnswers = {dir + "/out.hvx"};
        dialogAction = [=, this](TEncryptForm* f) {
            child<QWidget>(f, "FramePanel")->setFixedSize(0, 0);
            child<QLineEdit>(f, "PW1Edit")->setText("pw");
            child<QLineEdit>(f, "PW2Edit")->setText("pw");
            child<QPushButton>(f, "OkBtn")->click();
            QVERIFY(!f->isVisible());
        };
        run("Encrypt1", "movie.avi");
        QVERIFY(!prompt->calls.isEmpty());
        const hvtest::PromptCall& question = prompt->calls.first();
        QCOMPARE(question.kind, QString("message"));
        QCOMPARE(question.icon, MsgIcon::Question);
        QCOMPARE(question.buttons, MsgButtons::YesNo);
        QCOMPARE(question.text, QString("The thumbnail could not be captured.\nEncrypt without a thumbnail?"));
        if (goOn) {
            QCOMPARE(prompt->messages().last(), QString("Encryption complete"));
            QCOMPARE(QFileInfo(dir + "/out.hvx").size(), 80 + QFileInfo(dir + "/movie.avi").size());
            QVERIFY(w->encryptForm()->thumbnail().isEmpty());
        } else {
            QCOMPARE(prompt->calls.size(), 1); // no save dialog, no message after the question
            QVERIFY(leftovers().isEmpty());
        }
    }

    // A path that is not valid text cannot be opened by its shown name, which may even be
    // another file's (here a real "caf\uFFFD.avi" beside the Latin-1 "caf\xe9.avi"): each command
    // says so, naming the entry and its folder, and touches nothing.
    void namesThatAreNotTextAreRefused() {
        const QString fffd(QChar(0xFFFD));
        const QByteArray local = QFile::encodeName(dir + "/latin1/");
        const QByteArray movie = ReadAll(dir + "/movie.avi");
        QVERIFY(QDir().mkpath(dir + "/latin1/other"));
        QCOMPARE(::mkdir(local + "d\xe9j\xe0", 0755), 0);
        for (const QByteArray& name :
             {local + "caf\xe9.avi", local + "caf\xef\xbf\xbd.avi", local + "d\xe9j\xe0/film.avi"}) {
            QFile f;
            QVERIFY(f.open(::fdopen(::open(name.constData(), O_CREAT | O_WRONLY, 0644), "w"), QIODevice::WriteOnly,
                           QFileDevice::AutoCloseHandle));
            QVERIFY(f.write(movie) == movie.size());
        }
        const QString shownFolder = dir + "/latin1";
        struct Case {
            QByteArray path;
            QString message;
        };
        const Case cases[] = {
            {local + "caf\xe9.avi",
             "\"caf" + fffd + ".avi\" in " + shownFolder + " cannot be used: its name is not valid text."},
            {local + "d\xe9j\xe0/film.avi", "\"film.avi\" in " + shownFolder + "/d" + fffd + "j" + fffd +
                                                " cannot be used: the name of a folder on its path is not valid text."},
        };
        for (const Case& c : cases) {
            for (const char* command : {"Encrypt1", "Decrypt1", "Play1"}) {
                prompt->calls.clear();
                answerDialog(0, 0, "pw");
                prompt->textAnswers = {dir + "/out.hvx"};
                // Select the node by its bytes: the shown names alone do not tell the files apart.
                FileTreeView* tree = w->fileTree();
                QVERIFY(tree->revealPath(dir + "/latin1"));
                QModelIndex node = tree->currentIndex();
                for (QModelIndex i = tree->model()->index(0, 0, node); i.isValid();) {
                    const TTreeData* d = tree->fileTreeModel()->nodeData(i);
                    if (d->RawPath == c.path) {
                        node = i;
                        break;
                    }
                    // Into the folder on the way, else on to the next row.
                    if (d->IsFolder && c.path.startsWith(d->RawPath + '/') && !d->RawPath.isEmpty()) {
                        tree->expand(i);
                        QTRY_VERIFY(tree->model()->rowCount(i) > 0);
                        i = tree->model()->index(0, 0, i);
                    } else {
                        i = i.siblingAtRow(i.row() + 1);
                    }
                }
                QCOMPARE(tree->fileTreeModel()->nodeData(node)->RawPath, c.path);
                tree->setCurrentIndex(node);
                trigger(command);
                QCOMPARE(prompt->errors(), QStringList{c.message});
                QCOMPARE(prompt->calls.size(), 1);
                QCOMPARE(dialogsShown, 0);
            }
        }
        QCOMPARE(ReadAll(dir + "/latin1/caf" + fffd + ".avi"), movie);
        QVERIFY(leftovers().isEmpty());
    }

    void cancelDuringTheLoopDeletesTheOutput() {
        prompt->calls.clear();
        answerDialog(1, 0, "pw");
        prompt->textAnswers = {dir + "/out.exe"};
        hvtest::PressCancelWhenShown press(w->progressForm());
        run("Encrypt1", "BIG.AVI"); // capital letters are an AVI too
        QCOMPARE(prompt->messages(), QStringList{"Encryption cancelled"});
        QVERIFY(leftovers().isEmpty());
    }

    void fullFileSystemReportsTheWriteError() {
        // The file-size limit makes the writes fall short the way a full disk does.
        prompt->calls.clear();
        answerDialog(0, 0, "pw");
        prompt->textAnswers = {dir + "/out.hvx"};
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 1 << 20;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        run("Encrypt1", "BIG.AVI");
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(prompt->errors(), QStringList{"Error writing to " + dir + "/out.hvx"});
        QVERIFY(leftovers().isEmpty());
    }
};

QTEST_MAIN(EncryptTest)
#include "test_encrypt.moc"
