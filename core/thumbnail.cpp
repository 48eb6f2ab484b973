#include "thumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <QDir>
#include <QFile>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "filesource.h"
#include "passwordqueue.h"
#include "paths.h"
#include "platform/pathtext.h"
#include "platform/readfile.h"
#include "prompt.h"
#include "safeoutput.h"

namespace hv {

namespace {

// libjpeg's default error handler prints and calls exit(); ours jumps back to the call that
// started the work. The functions that setjmp hold no C++ objects with destructors, so the
// jump skips no cleanup.
struct JpegErrors {
    jpeg_error_mgr mgr; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }

// The thumbnails we write never raise a warning, so one means damaged data; stopping at the
// first also stops a file that would warn for every block of a huge picture.
void OnMessage(j_common_ptr c, int level) {
    if (level < 0) Fail(c);
}

void Silent(j_common_ptr) {}

jpeg_error_mgr* InstallErrors(JpegErrors& e) {
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = Fail;
    e.mgr.emit_message = OnMessage;
    e.mgr.output_message = Silent;
    return &e.mgr;
}

// A progressive file can declare thousands of scans in a few bytes, each a pass over the whole
// picture; ours have one scan and a normal progressive file about ten.
constexpr int MaxScans = 100;
// Bounds the coefficient buffer of progressive files; past it libjpeg fails (no backing store).
constexpr long MaxDecoderMemory = 64L << 20;

void CheckScans(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > MaxScans) Fail(c);
}

bool DecodeInto(const uint8_t* data, size_t size, RgbImage* out) {
    jpeg_decompress_struct d{};
    JpegErrors errors;
    jpeg_progress_mgr progress{};
    d.err = InstallErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = MaxDecoderMemory;
    progress.progress_monitor = CheckScans;
    d.progress = &progress;
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    const int64_t w = d.image_width, h = d.image_height;
    if (w <= 0 || h <= 0 || w > MaxDecodedSide || h > MaxDecodedSide || w * h > MaxDecodedPixels)
        Fail(j_common_ptr(&d));
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    if (d.output_width != d.image_width || d.output_height != d.image_height || d.output_components != 3)
        Fail(j_common_ptr(&d));
    out->width = int(w);
    out->height = int(h);
    out->rgb.assign(size_t(w * h * 3), 0);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->pixel(0, int(d.output_scanline));
        if (jpeg_read_scanlines(&d, &row, 1) != 1) Fail(j_common_ptr(&d));
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// Collects the encoder's output in a QByteArray.
struct ByteArrayDestination {
    jpeg_destination_mgr mgr; // first: libjpeg hands back a pointer to it
    QByteArray* out;
    JOCTET buffer[4096];
};

void InitDestination(j_compress_ptr c) {
    auto* d = reinterpret_cast<ByteArrayDestination*>(c->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean FlushDestination(j_compress_ptr c) {
    auto* d = reinterpret_cast<ByteArrayDestination*>(c->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer), sizeof d->buffer); // always the whole buffer
    InitDestination(c);
    return TRUE;
}

void TermDestination(j_compress_ptr c) {
    auto* d = reinterpret_cast<ByteArrayDestination*>(c->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer), qsizetype(sizeof d->buffer - d->mgr.free_in_buffer));
}

bool EncodeInto(const RgbImage* picture, QByteArray* out) {
    jpeg_compress_struct c{};
    JpegErrors errors;
    ByteArrayDestination dest{};
    c.err = InstallErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    dest.out = out;
    dest.mgr.init_destination = InitDestination;
    dest.mgr.empty_output_buffer = FlushDestination;
    dest.mgr.term_destination = TermDestination;
    c.dest = &dest.mgr;
    c.image_width = JDIMENSION(picture->width);
    c.image_height = JDIMENSION(picture->height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults give JFIF, YCbCr with 2x2 luminance sampling, standard Huffman tables and
    // a sequential scan; only the quality differs.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture->pixel(0, int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

std::optional<QByteArray> LoadEmbeddedThumbnail(const QString& path, CurrentMovie& movie, PasswordQueue& queue,
                                                Prompt& prompt) {
    if (!UnlockMovie(path, movie, queue, prompt)) return std::nullopt;
    const TFileHeader& fh = movie.file;
    if (fh.ThumbSize == 0) {
        prompt.info(QStringLiteral("No thumbnail image was saved in ") + ShownPath(path));
        return std::nullopt;
    }
    FileSource file(path);
    if (!file.open()) {
        prompt.error(file.openFailure());
        return std::nullopt;
    }
    // The header reader checked the block against the file, but the file may have changed
    // since; and no thumbnail we write comes near the maximum, so nothing is allocated for one.
    if (fh.ThumbSize < 0 || fh.ThumbSize > MaxThumbnailBytes || fh.ThumbOffset < 0 ||
        fh.ThumbOffset > file.size() - fh.ThumbSize) {
        prompt.error(QStringLiteral("Incomplete or damaged movie found in ") + ShownPath(path));
        return std::nullopt;
    }
    QByteArray bytes(fh.ThumbSize, Qt::Uninitialized);
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    if (!file.readExact(fh.ThumbOffset, {data, size_t(bytes.size())})) {
        prompt.error(QStringLiteral("Error reading ") + ShownPath(path));
        return std::nullopt;
    }
    CtrState ctr;
    CtrInit(ctr, movie.key, movie.file.ThumbNonce);
    CtrXor(ctr, data, size_t(bytes.size()));
    return bytes;
}

} // namespace

QByteArray EncodeThumbnail(const RgbImage& picture) {
    QByteArray out;
    if (!picture.valid() || picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION) return out;
    if (!EncodeInto(&picture, &out)) out.clear();
    return out;
}

std::optional<RgbImage> DecodeThumbnail(std::span<const uint8_t> jpeg) {
    if (jpeg.empty() || int64_t(jpeg.size()) > MaxThumbnailBytes) return std::nullopt;
    RgbImage picture;
    if (!DecodeInto(jpeg.data(), jpeg.size(), &picture)) return std::nullopt;
    return picture;
}

std::optional<QByteArray> UsableThumbnail(const QByteArray& jpeg) {
    const std::optional<RgbImage> picture = DecodeThumbnail(jpeg);
    if (!picture) return std::nullopt;
    if (picture->width == ThumbnailWidth && picture->height == ThumbnailHeight) return jpeg;
    QByteArray again = EncodeThumbnail(StretchToThumbnail(*picture));
    if (again.isEmpty()) return std::nullopt;
    return again;
}

RgbImage StretchToThumbnail(const RgbImage& frame) {
    RgbImage out(ThumbnailWidth, ThumbnailHeight);
    if (!frame.valid()) return out;
    for (int y = 0; y < ThumbnailHeight; ++y) {
        const int sy = int(int64_t(y) * frame.height / ThumbnailHeight);
        for (int x = 0; x < ThumbnailWidth; ++x)
            std::memcpy(out.pixel(x, y), frame.pixel(int(int64_t(x) * frame.width / ThumbnailWidth), sy), 3);
    }
    return out;
}

QString ThumbnailSidePath(const QString& moviePath) { return moviePath + QStringLiteral(".htn"); }

OutputError SaveThumbnailFile(const QString& path, const QByteArray& bytes, const OutputRules& rules) {
    SafeOutputFile out(path, rules);
    if (OutputError e = out.open(); e != OutputError::None) return e;
    if (out.file().write(bytes) != bytes.size()) return OutputError::Write;
    return out.commit(false);
}

std::optional<QByteArray> LoadThumbnailFile(const QString& path, bool* notRegular) {
    QByteArray bytes;
    const ReadAllError error = ReadRegularFile(LocalPathBytes(path), MaxThumbnailBytes, &bytes);
    if (notRegular) *notRegular = error == ReadAllError::NotRegular;
    if (error != ReadAllError::None) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> LoadMovieThumbnail(const QString& path, bool isEncrypted, CurrentMovie& movie,
                                             PasswordQueue& queue, Prompt& prompt) {
    if (isEncrypted) return LoadEmbeddedThumbnail(path, movie, queue, prompt);
    const QString side = ThumbnailSidePath(path);
    bool notRegular = false;
    std::optional<QByteArray> bytes = LoadThumbnailFile(side, &notRegular);
    if (!bytes) {
        QString text = QStringLiteral("Error loading thumbnail file:\n\n") + ShownPath(side);
        if (notRegular) text += QStringLiteral("\n\n") + ReadOpenErrorText(ReadOpenError::NotRegular, 0, ShownPath(side));
        prompt.error(text);
    }
    return bytes;
}

} // namespace hv
