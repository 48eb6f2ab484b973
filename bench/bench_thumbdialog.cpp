// The thumbnail dialogs against the player on the same long movies, interleaved in one run:
// opening the movie, and moving to its last frame.
//   player: the media player the player window drives opens the movie (it returns with the
//           first picture decoded), then seeks exactly to the last frame and waits until that
//           picture is on display;
//   dialog: the dialog the Create thumbnail command picks loads the movie and shows itself
//           (MPEG: LoadMovie, shown; AVI: the device opened, shown, the first frame drawn),
//           then its slider goes to the end (MPEG: the slider set to its maximum; AVI: the End
//           key on the slider, which seeks at once);
//   frames: the frame source under the dialogs alone, opened and sought to the last frame.
// Prints the medians and the ratios dialog / player, taken pair by pair within each round.
//   bench_thumbdialog MOVIE.mpg MOVIE.avi [ROUNDS]  (bench/thumb_vs_player.sh makes the movies)
// The movies carry the number of each frame within its minute in a band of 16 black or white
// cells along the bottom, which tells what is on display; a side that does not show the last
// frame, or disagrees about which it is, is named at the end and the exit status is 2.
// HV_BENCH_VERBOSE=1 prints every round; HV_BENCH_PICTURES=DIR keeps the pictures shown.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <vector>

#include "dialogs/avithumb.h"
#include "dialogs/thumb.h"
#include "media/framesource.h"
#include "media/mediaplayer.h"
#include "support/scriptedprompt.h"

using namespace hv;

namespace {

constexpr int kFramesPerMinute = 25 * 60;

// The number in the band of a picture of the movie, at any scale; -1 for no picture.
int bandNumber(const QImage& image) {
    if (image.isNull()) return -1;
    const int y = image.height() - image.height() * 24 / 720 - 1;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int x = (2 * bit + 1) * image.width() / 32;
        if (qGray(image.pixel(x, y)) > 128) number |= 1 << bit;
    }
    return number;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Times {
    double open = 0, seek = 0;
};

// What went wrong or disagreed, printed at the end; the run goes on.
QStringList problems;

void problem(const QString& text) {
    if (!problems.contains(text)) problems << text;
}

struct Movie {
    QString path;
    bool avi = false;
    int64_t lastFrame = -1;    // as the player counts
    bool playerMissed = false; // a seek of the player's did not show the last frame
    std::map<QString, std::vector<double>> times;
    std::map<QString, std::vector<double>> ratios;
};

// HV_BENCH_PICTURES=DIR keeps the last picture each side showed, as DIR/MOVIE-SIDE.png.
void keepPicture(const QImage& picture, const Movie& movie, const char* side) {
    const QString dir = qEnvironmentVariable("HV_BENCH_PICTURES");
    if (dir.isEmpty() || picture.isNull()) return;
    picture.save(QStringLiteral("%1/%2-%3.png")
                     .arg(dir, QFileInfo(movie.path).fileName().replace(QLatin1Char('.'), QLatin1Char('-')), side));
}

// The player window's media player: open, then the last frame.
Times runPlayer(MediaPlayer& player, Movie& movie) {
    Times r;
    player.setFileName(movie.path);
    QElapsedTimer t;
    t.start();
    const bool opened = player.open();
    r.open = ms(t);
    if (!opened) {
        problem(QStringLiteral("player: ") + player.errorText());
        return r;
    }
    player.setTimeFormat(MediaPlayer::TimeFormat::Frames);
    const int64_t last = player.length() - 1;
    t.start();
    player.setPosition(last);
    const bool shown = player.waitForPosition(30000);
    r.seek = ms(t);
    if (!shown) problem(QStringLiteral("player: the seek to frame %1 did not finish").arg(last));
    const QImage picture = player.screenshot();
    keepPicture(picture, movie, "player");
    const int band = bandNumber(picture);
    // At the last picture mpv may count itself at the end, where the position is the length.
    if ((player.position() != last && player.position() != last + 1) || band != last % kFramesPerMinute) {
        movie.playerMissed = true;
        problem(QStringLiteral("player: sent to frame %1, at %2, showing the picture numbered %3 in its minute")
                    .arg(last)
                    .arg(player.position())
                    .arg(band));
    }
    movie.lastFrame = last;
    player.close();
    return r;
}

// The frame source alone, as the dialogs open it and seek in it.
Times runFrames(const Movie& movie) {
    Times r;
    FrameSource source;
    QElapsedTimer t;
    t.start();
    QString error;
    const bool opened = source.open(movie.path, &error);
    r.open = ms(t);
    if (!opened) {
        problem(QStringLiteral("frame source: ") + error);
        return r;
    }
    const int64_t last = source.frameCount() - 1;
    t.start();
    const bool sought = source.seekToFrame(last);
    r.seek = ms(t);
    const QImage picture = source.currentImage();
    keepPicture(picture, movie, "frames");
    const int band = bandNumber(picture);
    if (!sought || source.currentFrame() != last || band != last % kFramesPerMinute)
        problem(QStringLiteral("frame source: %1 frames; sent to frame %2 (%3), at %4, showing the picture "
                               "numbered %5 in its minute")
                    .arg(source.frameCount())
                    .arg(last)
                    .arg(sought ? "done" : "failed")
                    .arg(source.currentFrame())
                    .arg(band));
    if (movie.lastFrame >= 0 && last != movie.lastFrame)
        problem(QStringLiteral("%1: the frame source's last frame is %2, the player's %3")
                    .arg(QFileInfo(movie.path).fileName())
                    .arg(last)
                    .arg(movie.lastFrame));
    return r;
}

// The dialog the Create thumbnail command picks, made once and reused as the program does.
Times runDialog(ThumbDialog& dialog, Movie& movie) {
    Times r;
    QElapsedTimer t;
    QString error;
    auto* slider = dialog.findChild<QSlider*>(QStringLiteral("TrackBar1"));
    t.start();
    bool opened = false;
    if (auto* mpeg = qobject_cast<TThumbForm*>(&dialog)) {
        opened = mpeg->LoadMovie(movie.path, &error);
        if (opened) {
            dialog.show();
            opened = QTest::qWaitForWindowExposed(&dialog);
        }
    } else {
        auto* avi = static_cast<TAVIThumbForm*>(&dialog);
        avi->setFileName(movie.path);
        opened = avi->openDevice(&error);
        if (opened) {
            dialog.show();
            opened = waitFor([&] { return dialog.shownFrame() >= 0; });
        }
    }
    r.open = ms(t);
    if (!opened || !slider) {
        problem(QStringLiteral("dialog: %1 did not open: %2").arg(QFileInfo(movie.path).fileName(), error));
        dialog.reject();
        return r;
    }

    t.start();
    if (movie.avi) {
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_End);
    } else {
        slider->setValue(slider->maximum());
    }
    r.seek = ms(t);

    auto* area = dialog.findChild<QWidget*>(movie.avi ? QStringLiteral("FramePanel") : QStringLiteral("VideoWindow1"));
    const QImage picture = area ? area->grab().toImage() : QImage();
    keepPicture(picture, movie, "dialog");
    const int band = bandNumber(picture);
    if (dialog.shownFrame() != movie.lastFrame || band != movie.lastFrame % kFramesPerMinute)
        problem(QStringLiteral("dialog: %1: slider at %2 of %3, shows frame %4 (the player's last is %5), the "
                               "picture numbered %6 in its minute")
                    .arg(QFileInfo(movie.path).fileName())
                    .arg(slider->value())
                    .arg(slider->maximum())
                    .arg(dialog.shownFrame())
                    .arg(movie.lastFrame)
                    .arg(band));
    dialog.reject();
    QApplication::processEvents();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("HALVANTO_MPV_AO")) qputenv("HALVANTO_MPV_AO", "null");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_thumbdialog MOVIE.mpg MOVIE.avi [ROUNDS]\n");
        return 1;
    }
    const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 5;
    const bool verbose = qEnvironmentVariableIntValue("HV_BENCH_VERBOSE") != 0;
    std::vector<Movie> movies(2);
    movies[0].path = QFileInfo(args[1]).absoluteFilePath();
    movies[1].path = QFileInfo(args[2]).absoluteFilePath();
    movies[1].avi = true;

    // The player draws into a panel as in the player window; offscreen it decodes without a
    // video output.
    QWidget panel;
    panel.resize(120, 90);
    panel.show();
    MediaPlayer player;
    player.setDisplay(&panel);
    hvtest::ScriptedPrompt prompt;
    TThumbForm mpegDialog(prompt);
    TAVIThumbForm aviDialog(prompt);

    const QStringList sides = {"player", "dialog", "frames"};
    // Round 0 warms up (libraries loaded, the movies' ends read) and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (Movie& movie : movies) {
            std::map<QString, Times> now;
            // The sides take turns at going first.
            QStringList order = sides;
            if (round % 2) std::reverse(order.begin(), order.end());
            for (const QString& side : order) {
                if (side == QLatin1String("player"))
                    now[side] = runPlayer(player, movie);
                else if (side == QLatin1String("dialog"))
                    now[side] = runDialog(movie.avi ? static_cast<ThumbDialog&>(aviDialog) : mpegDialog, movie);
                else
                    now[side] = runFrames(movie);
            }
            if (verbose)
                std::printf("round %d %s: %s\n", round, qPrintable(QFileInfo(movie.path).fileName()), qPrintable([&] {
                                QStringList parts;
                                for (const auto& [side, t] : now)
                                    parts << QStringLiteral("%1 open %2 ms seek %3 ms")
                                                 .arg(side)
                                                 .arg(t.open, 0, 'f', 1)
                                                 .arg(t.seek, 0, 'f', 1);
                                return parts.join(QStringLiteral(", "));
                            }()));
            if (round == 0) continue;
            for (const auto& [side, t] : now) {
                movie.times[side + " open"].push_back(t.open);
                movie.times[side + " seek"].push_back(t.seek);
            }
            for (const QString& side : sides) {
                if (side == QLatin1String("player")) continue;
                movie.ratios[side + " open / player open"].push_back(now[side].open / now["player"].open);
                movie.ratios[side + " seek / player seek"].push_back(now[side].seek / now["player"].seek);
            }
        }
    }

    for (const Movie& movie : movies) {
        std::printf("\n%s (last frame %lld), medians of %d rounds:\n", qPrintable(QFileInfo(movie.path).fileName()),
                    static_cast<long long>(movie.lastFrame), rounds);
        for (const auto& [what, v] : movie.times) {
            QStringList all;
            for (double x : v) all << QString::number(x, 'f', 0);
            std::printf("  %-14s %9.1f ms   (rounds: %s)\n", qPrintable(what), median(v), qPrintable(all.join(' ')));
        }
        for (const auto& [what, v] : movie.ratios) {
            QStringList all;
            for (double x : v) all << QString::number(x, 'f', 2);
            const bool goal = what.startsWith(QLatin1String("dialog"));
            const bool missed = movie.playerMissed && what.endsWith(QLatin1String("player seek"));
            std::printf("  %-28s = %5.2f%s   (rounds: %s)\n", qPrintable(what), median(v),
                        missed ? "   no comparison: the player's seek did not reach the frame"
                        : goal ? "   goal <= 2"
                               : "",
                        qPrintable(all.join(' ')));
        }
    }
    for (const QString& p : problems) std::printf("PROBLEM: %s\n", qPrintable(p));
    return problems.isEmpty() ? 0 : 2;
}
