// Frames that carry their own numbers, for test movies made with the ffmpeg command-line tool.
//
// Every frame has a band of eight black or white cells along the bottom, bit k of its number in
// cell k, written by the encoder's filter from its own frame counter. Reading it back tells
// which frame is on display without trusting the code under test.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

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

} // namespace hvtest
