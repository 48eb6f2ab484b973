// Thumbnails: a 120 x 90 JPEG of one frame. Plain movies keep theirs in a side file next to the
// movie, containers carry theirs encrypted in the thumbnail block.
#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>
#include <span>
#include <vector>

#include "container.h"
#include "safeoutput.h"

namespace hv {

class PasswordQueue;
class Prompt;

constexpr int ThumbnailWidth = 120;
constexpr int ThumbnailHeight = 90;
// Far above any thumbnail we write; a larger side file or thumbnail block is damage.
constexpr int64_t MaxThumbnailBytes = 16 << 20;
// Decoding refuses larger pictures before allocating anything for them.
constexpr int MaxDecodedSide = 4096;
constexpr int64_t MaxDecodedPixels = int64_t(1) << 22;

// 24-bit RGB, rows top to bottom, 3 bytes per pixel, no row padding.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {}
    bool valid() const { return width > 0 && height > 0 && rgb.size() == size_t(width) * size_t(height) * 3; }
    const uint8_t* pixel(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    uint8_t* pixel(int x, int y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// The thumbnail bytes of a picture: a JFIF file, quality 90 (baseline tables), sequential,
// default sampling and standard Huffman tables. Empty when the picture is not valid().
QByteArray EncodeThumbnail(const RgbImage& picture);

// Decodes any JPEG to RGB; nullopt for damaged or oversized data, without a message: the
// caller decides whether and how often to say so.
std::optional<RgbImage> DecodeThumbnail(std::span<const uint8_t> jpeg);
inline std::optional<RgbImage> DecodeThumbnail(const QByteArray& jpeg) {
    return DecodeThumbnail({reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size())});
}

// Thumbnail bytes a movie may carry, from a JPEG picture given by the user: the bytes as they
// are when they decode to a 120 x 90 RGB picture, the picture stretched to 120 x 90 and encoded
// again when it decodes at another size; nullopt when they do not decode (damaged, cut short, a
// colour model with no RGB conversion such as CMYK, or past the decoding limits).
std::optional<QByteArray> UsableThumbnail(const QByteArray& jpeg);

// Stretches a frame over 120 x 90 by picking the nearest source pixel, aspect ratio not kept,
// nothing cropped. An empty frame gives a black picture.
RgbImage StretchToThumbnail(const RgbImage& frame);

// The movie's full path with ".htn" appended; the movie's own extension stays.
QString ThumbnailSidePath(const QString& moviePath);
// Writes the bytes through the safe-output path; for a side file the movie is an input.
OutputError SaveThumbnailFile(const QString& path, const QByteArray& bytes, const OutputRules& rules);
// nullopt when the file cannot be opened or read or exceeds MaxThumbnailBytes; anything but a
// regular file is refused without waiting on it (`notRegular`, when given, then says so).
std::optional<QByteArray> LoadThumbnailFile(const QString& path, bool* notRegular = nullptr);

// The thumbnail bytes of a movie: for an encrypted one (.hvx, .exe) the container's thumbnail
// block, unlocking it first; for a plain one its side file. nullopt when a message has been
// shown or the password dialog was cancelled.
std::optional<QByteArray> LoadMovieThumbnail(const QString& path, bool isEncrypted, CurrentMovie& movie,
                                             PasswordQueue& queue, Prompt& prompt);

} // namespace hv
