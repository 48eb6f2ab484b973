// Test movies that carry their own frame numbers, made with the ffmpeg command-line tool.
//
// Every frame has a band of eight black or white cells along the bottom, bit k of its number in
// cell k, written by the encoder's filter from its own frame counter. Reading it back tells
// which frame is on display without trusting the code under test.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

namespace hvtest {

constexpr int kBand = 24;

inline QString numberedSource(QSize size, int rate) {
    return QStringLiteral("testsrc=size=%1x%2:rate=%3,format=yuv420p,"
                          "geq=lum='if(gte(Y,H-%4),if(bitand(N,pow(2,floor(X*8/W))),235,16),lum(X,Y))'"
                          ":cb='if(gte(Y,(H-%4)*SH),128,cb(X,Y))':cr='if(gte(Y,(H-%4)*SH),128,cr(X,Y))'")
        .arg(size.width())
        .arg(size.height())
        .arg(rate)
        .arg(kBand);
}

// The number in the band of a picture of the movie (at any scale); -1 for no picture.
inline int frameNumberShown(const QImage& image, int bandHeight = kBand) {
    if (image.isNull()) return -1;
    int number = 0;
    const int y = image.height() - bandHeight / 2 - 1;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (2 * bit + 1) * image.width() / 16;
        if (qGray(image.pixel(x, y)) > 128) number |= 1 << bit;
    }
    return number;
}

inline bool runFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(HV_FFMPEG), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    // Generous bound for a slow machine; the movies take well under a second each.
    if (!ffmpeg.waitForFinished(120000)) return false;
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace hvtest
