// Create thumbnail, headless, on movies the ffmpeg command-line tool makes: the dialog each type
// goes to, the frame a capture takes (read back from movies whose frames carry their numbers),
// the slider rules of both dialogs, the overwrite question and the refusals.
#include <functional>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/thumbnail.h"
#include "dialogs/avithumb.h"
#include "dialogs/progress.h"
#include "dialogs/thumb.h"
#include "main/binview.h"
#include "main/mainwindow.h"
#include "media/framepanel.h"
#include "support/files.h"
#include "support/numberedframes.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ReadAll;
using hvtest::ScriptedPrompt;

namespace {

constexpr int Frames = 260; // every frame number fits the band's eight bits up to 255

// The frame number a thumbnail shows: the 24-pixel band of a 120-pixel-high movie is 18 pixels
// high in the 90-pixel thumbnail.
int NumberInThumbnail(const QByteArray& jpeg) {
    const std::optional<RgbImage> picture = DecodeThumbnail(jpeg);
    if (!picture || picture->width != ThumbnailWidth || picture->height != ThumbnailHeight) return -2;
    QImage image(picture->rgb.data(), picture->width, picture->height, picture->width * 3, QImage::Format_RGB888);
    return hvtest::frameNumberShown(image, hvtest::kBand * ThumbnailHeight / 120);
}

} // namespace

class ThumbDialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir; // canonical, with a trailing "/"
    std::unique_ptr<AppState> app;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<TForm1> w;
    QString dialogSeen; // objectName of the dialog the command showed

    BinModel* model() const { return w->movieBin()->binModel(); }

    static bool Ffmpeg(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    bool numberedMovie(const QString& name, const QStringList& codec) {
        return Ffmpeg(QStringList{"-f", "lavfi", "-i", hvtest::numberedSource(QSize(160, 120), 25), "-frames:v",
                                  QString::number(Frames)} +
                      codec + QStringList{dir + name});
    }

    // Puts these files (names below dir) into the Movie Bin and selects the first, with the focus.
    void binWith(const QStringList& names, const QList<int>& selected = {0}) {
        QByteArray list;
        for (const QString& n : names) list += QFile::encodeName(dir + n) + "\r\n";
        QFile f(dir + "list.hmb");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(list);
        f.close();
        model()->clear();
        w->LoadBinList(dir + "list.hmb");
        QCOMPARE(model()->size(), names.size());
        BinView* bin = w->movieBin();
        QApplication::setActiveWindow(w.get());
        bin->setFocus();
        bin->selectionModel()->clearSelection();
        for (int r : selected)
            bin->selectionModel()->select(model()->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Runs Create thumbnail; while a thumbnail dialog is up, `action` plays the user's part
    // once its first frame shows. A dialog still open afterwards is cancelled.
    void create(const std::function<void(ThumbDialog*)>& action) {
        dialogSeen.clear();
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            for (ThumbDialog* d :
                 {static_cast<ThumbDialog*>(w->thumbForm()), static_cast<ThumbDialog*>(w->aviThumbForm())}) {
                if (!d->isVisible()) continue;
                poll.stop();
                dialogSeen = d->objectName();
                QVERIFY(!w->statusForm()->isVisible());
                QTRY_VERIFY(d->shownFrame() >= 0);
                if (action) action(d);
                if (d->isVisible()) d->reject(); // also when a check in the action failed
            }
        });
        poll.start();
        QApplication::setActiveWindow(w.get());
        w->findChild<QAction*>(QStringLiteral("Createthumbnail1"))->trigger();
        QVERIFY(!w->statusForm()->isVisible());
    }

    static QSlider* slider(ThumbDialog* d) { return d->findChild<QSlider*>(QStringLiteral("TrackBar1")); }
    static QString label(ThumbDialog* d) { return d->findChild<QLabel*>(QStringLiteral("FrameLabel"))->text(); }
    static void ok(ThumbDialog* d) { d->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click(); }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        dir = QDir(tmp.path()).canonicalPath() + "/";
        QVERIFY(numberedMovie("clip.AVI", {"-c:v", "mpeg4", "-q:v", "2", "-g", "50"}));
        QVERIFY(numberedMovie("clip.mpg", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "25"}));
        QVERIFY(numberedMovie("clip.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-g", "40"}));
        QVERIFY(Ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "mp2", dir + "sound.mpg"}));
        // NTSC's 30000/1001 frames a second: a frame lasts 333666.67 units of 100 ns.
        QVERIFY(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001", "-frames:v", "30", "-c:v",
                        "mpeg2video", dir + "ntsc.mpg"}));
        // Movies cut off after about half their frames: the headers still declare them all.
        for (const char* name : {"avi", "mkv"}) {
            const QByteArray whole = ReadAll(dir + "clip." + (name == QLatin1String("avi") ? "AVI" : name));
            QFile cut(dir + "cut." + name);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(whole.left(whole.size() / 2));
        }
        QFile text(dir + "notes.mkv");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a movie at all\n");
        text.close();
        QFile hvx(dir + "sealed.hvx");
        QVERIFY(hvx.open(QIODevice::WriteOnly));
        hvx.close();
    }

    void init() {
        app = std::make_unique<AppState>();
        app->store = std::make_unique<QSettings>(tmp.filePath("settings.conf"), QSettings::IniFormat);
        prompt = std::make_unique<ScriptedPrompt>();
        w = std::make_unique<TForm1>(*app, *prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (const QString& side : QDir(dir).entryList({"*.htn"}, QDir::Files)) QFile::remove(dir + side);
    }
    void cleanup() { w.reset(); }

    void captureThePickedFrame_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("frame"); // -1: OK without touching the slider
        QTest::newRow("AVI, upper-case extension, untouched") << "clip.AVI"
                                                              << "AVIThumbForm" << -1;
        QTest::newRow("AVI, picked") << "clip.AVI"
                                     << "AVIThumbForm" << 137;
        QTest::newRow("MPEG, untouched") << "clip.mpg"
                                         << "ThumbForm" << -1;
        QTest::newRow("MPEG, picked") << "clip.mpg"
                                      << "ThumbForm" << 211;
        QTest::newRow("Matroska, picked") << "clip.mkv"
                                          << "ThumbForm" << 99;
    }
    void captureThePickedFrame() {
        QFETCH(QString, movie);
        QFETCH(QString, dialog);
        QFETCH(int, frame);
        binWith({movie});
        QCOMPARE(model()->entry(0).state, ThumbnailState::Unavailable);
        create([&](ThumbDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Create Thumbnail"));
            QCOMPARE(d->findChild<QLabel*>(QStringLiteral("FilePanel"))->text(), movie + ".htn");
            // A program stream's length is estimated from its timestamps and may fall short.
            if (movie.endsWith(".mpg"))
                QVERIFY(slider(d)->maximum() > Frames * 9 / 10 && slider(d)->maximum() <= Frames);
            else
                QCOMPARE(slider(d)->maximum(), Frames);
            QCOMPARE(d->shownFrame(), 0);
            if (frame >= 0) {
                slider(d)->setValue(frame);
                QCOMPARE(label(d), QStringLiteral("Frame: %1").arg(frame));
                QTRY_COMPARE(d->shownFrame(), int64_t(frame));
            }
            ok(d);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(dialogSeen, dialog);
        const QString side = dir + movie + ".htn";
        const QByteArray written = ReadAll(side);
        QCOMPARE(NumberInThumbnail(written), std::max(frame, 0));
        QCOMPARE(app->thumbnailStream, written);
        QCOMPARE(model()->entry(0).state, ThumbnailState::Shown);
        QCOMPARE(model()->entry(0).data.Thumbnail, written);
        QCOMPARE(prompt->messages(), QStringList{"Thumbnail saved to " + side});
        QCOMPARE(QFile::permissions(side) & 0x7077, QFile::ReadOwner | QFile::WriteOwner); // owner only
    }

    void sliderRules() {
        // Thumb dialog: a frame's media time, and a seek on every change, also during a drag.
        TThumbForm* form = w->thumbForm();
        QString error;
        QVERIFY2(form->LoadMovie(dir + "clip.mpg", &error), qPrintable(error));
        QCOMPARE(form->FrameTime(), 400000.0);
        QCOMPARE(form->lastSeekTime(), int64_t(0));
        QCOMPARE(label(form), QStringLiteral("Frame: 0"));
        slider(form)->setSliderDown(true);
        slider(form)->setValue(250);
        QCOMPARE(form->lastSeekTime(), int64_t(100000000));
        QCOMPARE(form->shownFrame(), int64_t(250));
        slider(form)->setSliderDown(false);
        form->reject();
        // A frame's time is rounded to the nearest unit, not cut: frame 1 of an NTSC movie is at
        // 333667, which is where that frame starts (333666 would land in the frame before).
        QVERIFY2(form->LoadMovie(dir + "ntsc.mpg", &error), qPrintable(error));
        QCOMPARE(qRound64(form->FrameTime() * 3), qint64(1001000));
        for (const auto& [frame, time] : {std::pair{1, 333667}, {2, 667333}, {7, 2335667}}) {
            slider(form)->setValue(frame);
            QCOMPARE(form->lastSeekTime(), int64_t(time));
        }
        form->reject();
        QCOMPARE(slider(form)->maximum(), 0);
        QVERIFY(!slider(form)->isEnabled());

        // AVI dialog: keys seek at once; a drag moves the label and seeks once, at the release.
        binWith({"clip.AVI"});
        create([&](ThumbDialog* d) {
            QSlider* s = slider(d);
            s->setFocus();
            QTest::keyClick(s, Qt::Key_Right);
            QCOMPARE(d->shownFrame(), int64_t(1));
            // The slider runs one past the last frame; End lands on the last, and the slider
            // and the label stop there.
            QTest::keyClick(s, Qt::Key_End);
            QCOMPARE(d->shownFrame(), int64_t(Frames - 1));
            QCOMPARE(label(d), QStringLiteral("Frame: %1").arg(Frames - 1));
            QCOMPARE(s->value(), Frames - 1);
            QCOMPARE(s->maximum(), Frames - 1);
            QTest::keyClick(s, Qt::Key_Home);
            s->setSliderDown(true);
            s->setValue(50);
            QCOMPARE(label(d), QStringLiteral("Frame: 50"));
            QCOMPARE(d->shownFrame(), int64_t(0));
            s->setSliderDown(false);
            QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 2));
            QTRY_COMPARE(d->shownFrame(), int64_t(50));
        });
        QCOMPARE(dialogSeen, QStringLiteral("AVIThumbForm"));
        QVERIFY(!QFile::exists(dir + "clip.AVI.htn"));
    }

    // A movie cut off before the length its header declares: a seek past its last picture
    // shows that picture, the slider ends there and the label and the saved thumbnail name it.
    // Keys and a drag of the slider both end there, in both thumbnail dialogs.
    void cutOffMovieEndsAtItsLastFrame_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("drag");
        QTest::newRow("AVI, End key") << "cut.avi" << "AVIThumbForm" << false;
        QTest::newRow("AVI, dragged near the declared end") << "cut.avi" << "AVIThumbForm" << true;
        QTest::newRow("Matroska, End key") << "cut.mkv" << "ThumbForm" << false;
        QTest::newRow("Matroska, dragged near the declared end") << "cut.mkv" << "ThumbForm" << true;
    }
    void cutOffMovieEndsAtItsLastFrame() {
        QFETCH(QString, movie);
        QFETCH(QString, dialog);
        QFETCH(bool, drag);
        binWith({movie});
        int64_t last = -1;
        create([&](ThumbDialog* d) {
            QSlider* s = slider(d);
            QCOMPARE(s->maximum(), Frames); // what the header says
            s->setFocus();
            if (drag) {
                s->setSliderDown(true);
                s->setValue(Frames - 5);
                s->setSliderDown(false);
                QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 2));
                QTRY_VERIFY(s->maximum() < Frames);
            } else {
                QTest::keyClick(s, Qt::Key_End);
            }
            last = d->shownFrame();
            QVERIFY2(last > 50 && last < Frames - 50, qPrintable(QString::number(last)));
            QCOMPARE(s->maximum(), int(last));
            QCOMPARE(s->value(), int(last));
            QCOMPARE(label(d), QStringLiteral("Frame: %1").arg(last));
            QTest::keyClick(s, Qt::Key_Right); // nothing after the end
            QCOMPARE(d->shownFrame(), last);
            QCOMPARE(label(d), QStringLiteral("Frame: %1").arg(last));
            QTest::keyClick(s, Qt::Key_Left);
            QCOMPARE(d->shownFrame(), last - 1);
            QCOMPARE(label(d), QStringLiteral("Frame: %1").arg(last - 1));
            ok(d);
        });
        QCOMPARE(dialogSeen, dialog);
        QCOMPARE(NumberInThumbnail(ReadAll(dir + movie + ".htn")), int(last - 1));
        QCOMPARE(prompt->messages(), QStringList{"Thumbnail saved to " + dir + movie + ".htn"});
    }

    void anExistingSideFileIsReplacedOnlyAfterOk_data() {
        QTest::addColumn<MsgResult>("question");
        QTest::addColumn<bool>("confirmInDialog");
        QTest::newRow("Cancel to the question") << MsgResult::Cancel << false;
        QTest::newRow("Cancel in the dialog") << MsgResult::Ok << false;
        QTest::newRow("OK to both") << MsgResult::Ok << true;
    }
    void anExistingSideFileIsReplacedOnlyAfterOk() {
        QFETCH(MsgResult, question);
        QFETCH(bool, confirmInDialog);
        const QString side = dir + "clip.mpg.htn";
        RgbImage white(ThumbnailWidth, ThumbnailHeight);
        std::fill(white.rgb.begin(), white.rgb.end(), uint8_t(255));
        const QByteArray old = EncodeThumbnail(white);
        QFile f(side);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        binWith({"clip.mpg"});
        QCOMPARE(model()->entry(0).state, ThumbnailState::Hidden);
        model()->setData(model()->index(0, BinModel::PathColumn), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(model()->entry(0).data.Thumbnail, old);

        prompt->messageAnswers = {question};
        create([&](ThumbDialog* d) {
            slider(d)->setValue(30);
            if (confirmInDialog) ok(d);
        });
        QCOMPARE(prompt->calls.first().text, "Overwrite existing thumbnail file?\n\n" + side);
        QCOMPARE(prompt->calls.first().buttons, MsgButtons::OkCancel);
        QCOMPARE(dialogSeen.isEmpty(), question != MsgResult::Ok);
        if (!confirmInDialog) {
            QCOMPARE(ReadAll(side), old);
            QCOMPARE(model()->entry(0).data.Thumbnail, old);
            QCOMPARE(prompt->calls.size(), 1);
            return;
        }
        QCOMPARE(NumberInThumbnail(ReadAll(side)), 30);
        // The entry showed the old picture and shows the new one now.
        QCOMPARE(model()->entry(0).state, ThumbnailState::Shown);
        QCOMPARE(model()->entry(0).data.Thumbnail, ReadAll(side));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("bin");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing selected") << QStringList{"clip.mpg"} << QList<int>{} << "No file selected in Movie Bin";
        QTest::newRow("two selected") << QStringList{"clip.mpg", "clip.AVI"} << QList<int>{0, 1}
                                      << "More than one file selected in Movie Bin";
        QTest::newRow("encrypted") << QStringList{"sealed.hvx"} << QList<int>{0}
                                   << "Encrypted movies already have a thumbnail";
        QTest::newRow("no video") << QStringList{"sound.mpg"} << QList<int>{0}
                                  << "Cannot open sound.mpg: The file has no video.";
        QTest::newRow("not a movie") << QStringList{"notes.mkv"} << QList<int>{0} << "Cannot open notes.mkv: ";
        QTest::newRow("gone") << QStringList{"clip.mkv"} << QList<int>{0} << "Cannot open clip.mkv: ";
    }
    void refusals() {
        QFETCH(QStringList, bin);
        QFETCH(QList<int>, selected);
        QFETCH(QString, message);
        binWith(bin, selected);
        if (QTest::currentDataTag() == QLatin1String("gone"))
            QVERIFY(QFile::rename(dir + "clip.mkv", dir + "away.mkv"));
        create([](ThumbDialog*) { QFAIL("no dialog may show"); });
        if (QTest::currentDataTag() == QLatin1String("gone"))
            QVERIFY(QFile::rename(dir + "away.mkv", dir + "clip.mkv"));
        QVERIFY(dialogSeen.isEmpty());
        QCOMPARE(prompt->errors().size(), 1);
        QVERIFY2(prompt->errors().first().startsWith(message), qPrintable(prompt->errors().first()));
        QVERIFY(QDir(dir).entryList({"*.htn", ".*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void failuresKeepTheUsersFiles() {
        // A capture that fails says so and leaves the dialog open for another try.
        binWith({"clip.AVI"});
        create([&](ThumbDialog* d) {
            auto* panel = d->findChild<FramePanel*>(QStringLiteral("FramePanel"));
            panel->setFixedSize(0, 0);
            ok(d);
            QCOMPARE(prompt->errors(), QStringList{"Error capturing frame"});
            QVERIFY(d->isVisible());
            panel->setFixedSize(ThumbnailWidth, ThumbnailHeight);
            ok(d);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(NumberInThumbnail(ReadAll(dir + "clip.AVI.htn")), 0);

        // A side file that appears while the dialog is open is never replaced unasked.
        prompt->calls.clear();
        binWith({"clip.mkv"});
        const QString side = dir + "clip.mkv.htn";
        create([&](ThumbDialog* d) {
            QFile other(side);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
            other.close();
            ok(d);
        });
        QCOMPARE(ReadAll(side), QByteArray("someone else's"));
        QCOMPARE(prompt->calls.size(), 1);
        QCOMPARE(prompt->calls.first().icon, MsgIcon::Information);
        QVERIFY(prompt->calls.first().text.startsWith("Error saving thumbnail file:\n\n" + side + "\n\n"));
        QCOMPARE(model()->entry(0).state, ThumbnailState::Unavailable);
    }
};

QTEST_MAIN(ThumbDialogsTest)
#include "test_thumbdialogs.moc"
