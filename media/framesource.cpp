#include "media/framesource.h"

#include "media/ffmpegapi.h"

#include "platform/pathtext.h"
#include "platform/readfile.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <utility>


namespace hv {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* p) const { FFmpeg().avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { FFmpeg().avcodec_free_context(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { FFmpeg().av_frame_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { FFmpeg().av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* p) const { FFmpeg().sws_freeContext(p); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;

// A frame with no picture decoded, or a picture whose number cannot be told (no timestamp and
// nothing decoded before it since the last seek). As the largest number it sorts after every
// frame asked for.
constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

// One seek or step reads at most this many packets: enough to decode from a key frame to any
// frame of a real movie even with key frames 20 minutes apart, and a bound on what a hostile
// file can cost.
constexpr int kPacketBudget = 30000;
// Counting the frames of a file that declares neither a count nor a duration reads at most this
// many packets.
constexpr int64_t kCountBudget = 10'000'000;

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpeg().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool usable(AVRational r) { return r.num > 0 && r.den > 0; }

// How the picture is to be turned for display: the stream's display matrix (ISO/IEC 14496-12,
// 8.2.2.3), which phones write to record a portrait video as landscape pictures. The matrix
// maps (x, y) to (a x + c y, b x + d y); only the eight quarter turns and mirrorings are taken,
// anything else (no matrix, a scaling or a slant) shows the picture as decoded.
QTransform displayTransform(const AVStream* st) {
    for (int i = 0; i < st->nb_side_data; ++i) {
        const AVPacketSideData& side = st->side_data[i];
        if (side.type != AV_PKT_DATA_DISPLAYMATRIX || side.size < 9 * sizeof(int32_t)) continue;
        int32_t m[9];
        std::memcpy(m, side.data, sizeof m);
        // 16.16 fixed point; a unit entry may be written a little off one.
        const auto unit = [](int32_t v) { return std::abs(v) < 0x8000 ? 0 : v > 0 ? 1 : -1; };
        const int a = unit(m[0]), b = unit(m[1]), c = unit(m[3]), d = unit(m[4]);
        const bool straight = b == 0 && c == 0 && a != 0 && d != 0;
        const bool turned = a == 0 && d == 0 && b != 0 && c != 0;
        if (straight || turned) return QTransform(a, b, c, d, 0, 0);
    }
    return {};
}

} // namespace

struct FrameSource::State {
    FormatPtr format;
    CodecPtr codec;
    PacketPtr packet{FFmpeg().av_packet_alloc()};
    FramePtr shown{FFmpeg().av_frame_alloc()}; // the picture on display
    FramePtr ahead{FFmpeg().av_frame_alloc()}; // decoded past the current frame, not yet on display
    ScalePtr scale;

    int stream = -1;
    AVRational timeBase{1, 1};
    AVRational frameRate{25, 1};
    int64_t startPts = 0;
    int64_t frames = 0;
    int64_t duration = 0;
    QSize size; // as displayed, after the display matrix
    QTransform orientation;

    int64_t current = -1;
    int64_t shownIndex = kNone;
    int64_t aheadIndex = kNone;
    bool aheadValid = false;
    // Number of the last picture decoded, so that pictures without a timestamp count on from
    // it; kNone right after a seek into the middle.
    int64_t lastDecoded = -1;
    // After a seek the demuxer may stand on a frame that depends on earlier ones; decoding starts
    // at the next key frame so no half-built picture is shown.
    bool waitForKey = false;
    // Nothing read since the file was opened, so a file that cannot seek can still be decoded
    // from its start.
    bool atStart = true;
    // The decoder has handed out the movie's last picture since the last seek.
    bool ended = false;

    static int64_t timestampOf(const AVFrame* frame) {
        return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    }

    int64_t indexOf(const AVFrame* frame) const {
        const int64_t ts = timestampOf(frame);
        if (ts == AV_NOPTS_VALUE) return lastDecoded == kNone ? kNone : lastDecoded + 1;
        int64_t relative = 0;
        if (__builtin_sub_overflow(ts, startPts, &relative)) return kNone;
        const int64_t index = FFmpeg().av_rescale_q_rnd(relative, timeBase, av_inv_q(frameRate),
                                               AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        return index == AV_NOPTS_VALUE ? kNone : index;
    }

    bool decodeNext(AVFrame* out, int& budget) {
        for (;;) {
            const int got = FFmpeg().avcodec_receive_frame(codec.get(), out);
            if (got == 0) return true;
            ended = got == AVERROR_EOF;
            if (got != AVERROR(EAGAIN) || budget-- <= 0) return false; // drained at the end, or the decoder gave up
            atStart = false;
            if (FFmpeg().av_read_frame(format.get(), packet.get()) < 0) {
                // End of file, or a read error that ends it: let the decoder hand out what it
                // still holds.
                FFmpeg().avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream && (!waitForKey || (packet->flags & AV_PKT_FLAG_KEY))) {
                waitForKey = false;
                // A damaged packet is dropped; the decoder carries on with the next one.
                FFmpeg().avcodec_send_packet(codec.get(), packet.get());
            }
            FFmpeg().av_packet_unref(packet.get());
        }
    }

    void showAhead() {
        std::swap(shown, ahead);
        FFmpeg().av_frame_unref(ahead.get());
        shownIndex = aheadIndex;
        aheadValid = false;
        aheadIndex = kNone;
    }

    // Decodes forward until the picture for frame n is on display, keeping the first picture
    // past n in `ahead` so a later step forward does not lose it.
    void advanceTo(int64_t n, int& budget) {
        while (shownIndex == kNone || shownIndex < n) {
            if (!aheadValid) {
                if (!decodeNext(ahead.get(), budget)) return;
                aheadValid = true;
                aheadIndex = indexOf(ahead.get());
                lastDecoded = aheadIndex;
            }
            if (aheadIndex > n) return;
            showAhead();
        }
    }

    // Positions the demuxer at the key frame at or before frame n and forgets all pictures.
    bool seekBefore(int64_t n) {
        const int64_t offset = FFmpeg().av_rescale_q(n, av_inv_q(frameRate), timeBase);
        int64_t target = 0;
        if (__builtin_add_overflow(startPts, offset, &target)) return false;
        // The start needs no seek while nothing has been read: a program stream's seek lands by
        // byte position, which for its first frames can be a whole group of pictures late.
        const int sought = n == 0 && atStart ? 0 : FFmpeg().av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD);
        forgetPictures(n);
        return sought >= 0 || (n == 0 && atStart);
    }

    // In an MPEG program or transport stream a timestamp seek goes by byte position and can land
    // a whole group of pictures late, also when it aims at the start; then the file is read
    // again from its first byte, where such a stream can start. (Other formats keep an index
    // and are not read from a byte position.)
    bool seekToFirstByte() {
        const int flags = format->iformat->flags;
        if (!(flags & AVFMT_TS_DISCONT) || (flags & AVFMT_NO_BYTE_SEEK) ||
            FFmpeg().av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        forgetPictures(0);
        return true;
    }

    // After a seek for frame n: nothing decoded counts any more.
    void forgetPictures(int64_t n) {
        FFmpeg().avcodec_flush_buffers(codec.get());
        FFmpeg().av_frame_unref(shown.get());
        FFmpeg().av_frame_unref(ahead.get());
        shownIndex = kNone;
        aheadIndex = kNone;
        aheadValid = false;
        lastDecoded = n == 0 ? -1 : kNone;
        waitForKey = n != 0;
        ended = false;
    }

    // Frame n's picture is the one on display, or the movie's first picture when frame n comes
    // before it (a stream whose timestamps start late).
    void settle(int64_t n) {
        if (shownIndex == kNone && aheadValid) {
            showAhead();
            shownIndex = n;
            current = n;
        } else if (shownIndex == kNone)
            current = -1;
        else if (shownIndex == n || aheadValid)
            current = n;
        else
            current = shownIndex; // the movie ends before n
    }

    bool seek(int64_t n) {
        int budget = kPacketBudget;
        // The demuxer picks the key frame by decode time. With B-frames the pictures shown just
        // before a key frame are decoded after it, so a seek for them lands past frame n; then
        // try again further back, and as a last resort decode from the start.
        for (int64_t back = 0; n - back > 0 && budget > 0; back = back ? back * 2 : 1) {
            if (!seekBefore(n - back)) break;
            advanceTo(n, budget);
            if (shownIndex != kNone) {
                settle(n);
                return current == n;
            }
        }
        if (!seekBefore(0)) return false;
        advanceTo(n, budget);
        if (shownIndex == kNone && aheadValid && aheadIndex > 0 && seekToFirstByte()) advanceTo(n, budget);
        settle(n);
        return current == n;
    }

    void readLength() {
        const AVStream* st = format->streams[stream];
        const AVRational hundredNs{1, 10'000'000};
        if (st->nb_frames > 0)
            frames = st->nb_frames;
        else if (st->duration > 0)
            frames = FFmpeg().av_rescale_q(st->duration, timeBase, av_inv_q(frameRate));
        else if (format->duration > 0)
            frames = FFmpeg().av_rescale_q(format->duration, AV_TIME_BASE_Q, av_inv_q(frameRate));
        else
            frames = countPackets();

        if (st->duration > 0)
            duration = FFmpeg().av_rescale_q(st->duration, timeBase, hundredNs);
        else if (format->duration > 0)
            duration = FFmpeg().av_rescale_q(format->duration, AV_TIME_BASE_Q, hundredNs);
        else
            duration = FFmpeg().av_rescale_q(frames, av_inv_q(frameRate), hundredNs);
        // A slider holds the frame number, so a header's absurd length must still fit in one.
        frames = std::clamp<int64_t>(frames, 0, std::numeric_limits<int>::max());
        duration = std::max<int64_t>(duration, 0);
    }

    int64_t countPackets() {
        atStart = false;
        int64_t count = 0;
        for (int64_t read = 0; read < kCountBudget && FFmpeg().av_read_frame(format.get(), packet.get()) >= 0; ++read) {
            if (packet->stream_index == stream) ++count;
            FFmpeg().av_packet_unref(packet.get());
        }
        return count;
    }
};

FrameSource::FrameSource() = default;
FrameSource::~FrameSource() = default;

bool FrameSource::open(const QString& path, QString* error) {
    close();
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& reason) {
        if (error) *error = QStringLiteral("Cannot open %1: %2").arg(name, reason);
        d_.reset();
        return false;
    };
    // FFmpeg is loaded with the first movie decoded.
    if (QString why; !LoadFFmpeg(why)) return fail(why);

    auto state = std::make_unique<State>();
    if (!state->packet || !state->shown || !state->ahead) return fail(errorText(AVERROR(ENOMEM)));

    // Only the local file itself: a name must never be read as a network address or a
    // protocol, and a crafted playlist must not reach beyond the disk.
    // The file is opened here first, so that a FIFO or a device under the name is refused at
    // once instead of stalling the open; FFmpeg then reads that very file through the
    // descriptor's name while it is held.
    ReadOpenError openError = ReadOpenError::None;
    int systemError = 0;
    const int fd = OpenRegularFileDescriptor(LocalPathBytes(path).constData(), &openError, &systemError);
    if (fd < 0)
        return fail(openError == ReadOpenError::NotRegular ? QStringLiteral("it is not a regular file")
                                                           : QString::fromLocal8Bit(std::strerror(systemError)));
    const QByteArray held = "/proc/self/fd/" + QByteArray::number(fd);
    const QByteArray url = "file:" + (::access(held.constData(), F_OK) == 0 ? held : QFile::encodeName(path));
    AVDictionary* options = nullptr;
    FFmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    int result = FFmpeg().avformat_open_input(&rawFormat, url.constData(), nullptr, &options);
    FFmpeg().av_dict_free(&options);
    ::close(fd);
    state->format.reset(rawFormat); // on failure FFmpeg has already freed it and left null
    if (result == AVERROR_INVALIDDATA) return fail(QStringLiteral("it is not a movie (no known movie format)."));
    if (result < 0) return fail(errorText(result));
    if ((result = FFmpeg().avformat_find_stream_info(state->format.get(), nullptr)) < 0) return fail(errorText(result));

    const AVCodec* decoder = nullptr;
    state->stream = FFmpeg().av_find_best_stream(state->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream == AVERROR_STREAM_NOT_FOUND) return fail(QStringLiteral("The file has no video."));
    if (state->stream < 0 || !decoder) return fail(QStringLiteral("No decoder for its video format."));
    AVStream* st = state->format->streams[state->stream];
    // Everything but the chosen video stream is skipped by the demuxer.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (int(i) != state->stream) state->format->streams[i]->discard = AVDISCARD_ALL;

    state->codec.reset(FFmpeg().avcodec_alloc_context3(decoder));
    if (!state->codec) return fail(errorText(AVERROR(ENOMEM)));
    if ((result = FFmpeg().avcodec_parameters_to_context(state->codec.get(), st->codecpar)) < 0) return fail(errorText(result));
    state->codec->pkt_timebase = st->time_base;
    if ((result = FFmpeg().avcodec_open2(state->codec.get(), decoder, nullptr)) < 0) return fail(errorText(result));

    if (usable(st->time_base)) state->timeBase = st->time_base;
    const AVRational rate = FFmpeg().av_guess_frame_rate(state->format.get(), st, nullptr);
    if (usable(rate)) state->frameRate = rate;
    if (st->start_time != AV_NOPTS_VALUE) state->startPts = st->start_time;
    state->orientation = displayTransform(st);
    state->size = QSize(st->codecpar->width, st->codecpar->height);
    state->readLength();

    if (!state->seek(0)) return fail(QStringLiteral("No picture can be decoded from it."));
    // The first picture is frame 0 whatever its timestamp. AVI stores no presentation times, so
    // with B-frames every picture comes out stamped one decoder delay late; counting from the
    // first one's stamp takes that delay out of every frame number.
    if (const int64_t first = State::timestampOf(state->shown.get()); first != AV_NOPTS_VALUE) {
        state->startPts = first;
        state->shownIndex = 0;
    }
    if (state->size.isEmpty()) state->size = QSize(state->shown->width, state->shown->height);
    state->size = state->orientation.mapRect(QRect(QPoint(0, 0), state->size)).size();
    d_ = std::move(state);
    return true;
}

void FrameSource::close() { d_.reset(); }

bool FrameSource::isOpen() const { return d_ != nullptr; }

int64_t FrameSource::frameCount() const { return d_ ? d_->frames : 0; }

int64_t FrameSource::duration100ns() const { return d_ ? d_->duration : 0; }

QSize FrameSource::naturalSize() const { return d_ ? d_->size : QSize(); }

int64_t FrameSource::currentFrame() const { return d_ ? d_->current : -1; }

bool FrameSource::isLastFrame() const { return d_ && d_->current >= 0 && d_->ended && !d_->aheadValid; }

bool FrameSource::seekToFrame(int64_t n) { return d_ && n >= 0 && d_->seek(n); }

bool FrameSource::seekToTime(int64_t t100ns) {
    if (!d_ || t100ns < 0) return false;
    State& d = *d_;
    const AVRational hundredNs{1, 10'000'000};
    // The player's exact seek shows the first picture that starts at t, or at most 5 ms before
    // it. Frame numbers count on the nominal rate, but a phone's movie has a variable rate, where
    // a picture may start between two numbers: the picture is found by its start time. From the
    // last number before that time, the picture on display or the next one is it.
    const int64_t early = std::max<int64_t>(t100ns - 50'000, 0);
    const int64_t before = FFmpeg().av_rescale_q_rnd(early, hundredNs, av_inv_q(d.frameRate),
                                                     AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    if (!seekToFrame(before) && d.current < 0) return false;
    if (d.shownIndex == kNone) return false;
    int64_t earlyTs = 0;
    const bool stamped =
        !__builtin_add_overflow(d.startPts, FFmpeg().av_rescale_q(early, hundredNs, d.timeBase), &earlyTs);
    const auto startsEarly = [&] {
        const int64_t ts = State::timestampOf(d.shown.get());
        if (ts != AV_NOPTS_VALUE && stamped) return ts < earlyTs;
        return FFmpeg().av_rescale_q(d.shownIndex, av_inv_q(d.frameRate), hundredNs) < early;
    };
    // Numbers are rounded from start times, so more than one picture may start before it.
    int budget = kPacketBudget;
    while (startsEarly()) {
        const AVFrame* startsBefore = d.shown.get();
        if (!d.aheadValid) d.advanceTo(d.shownIndex + 1, budget);
        if (d.shown.get() == startsBefore) {
            if (!d.aheadValid) return false; // the movie ends before t: its last picture stays
            d.showAhead();
        }
        d.current = d.shownIndex == kNone ? before + 1 : d.shownIndex;
    }
    return true;
}

bool FrameSource::stepForward() {
    if (!d_ || d_->current < 0) return false;
    const int64_t next = d_->current + 1;
    int budget = kPacketBudget;
    d_->advanceTo(next, budget);
    if (d_->shownIndex == next || (d_->shownIndex < next && d_->aheadValid)) {
        d_->current = next;
        return true;
    }
    return false;
}

bool FrameSource::stepBack() { return d_ && d_->current > 0 && seekToFrame(d_->current - 1); }

QImage FrameSource::lastFrame() const {
    QImage picture = currentImage();
    if (!d_ || d_->orientation.isIdentity() || picture.isNull() || picture.height() <= picture.width()) return picture;
    QImage canvas(int((int64_t(picture.height()) * 4 + 2) / 3), picture.height(), QImage::Format_RGB32);
    if (canvas.isNull()) return picture;
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.drawImage((canvas.width() - picture.width()) / 2, 0, picture);
    return canvas;
}

QImage FrameSource::currentImage() const {
    if (!d_ || d_->current < 0) return {};
    const AVFrame* frame = d_->shown.get();
    if (frame->width <= 0 || frame->height <= 0) return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    // AV_PIX_FMT_RGB32 is the native-endian 0xAARRGGBB word, the layout of Format_RGB32.
    d_->scale.reset(FFmpeg().sws_getCachedContext(d_->scale.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr,
                                         nullptr));
    if (!d_->scale) return {};
    // swscale's vector code writes whole blocks of pixels, past the end of a row whose width is
    // not a multiple of the block (a 120-pixel row, the last one, overran the picture's buffer):
    // it converts into a frame FFmpeg allocates with padded rows, and the rows are copied out.
    FramePtr rgb(FFmpeg().av_frame_alloc());
    if (!rgb) return {};
    rgb->format = AV_PIX_FMT_RGB32;
    rgb->width = frame->width;
    rgb->height = frame->height;
    if (FFmpeg().av_frame_get_buffer(rgb.get(), 0) < 0) return {};
    if (FFmpeg().sws_scale(d_->scale.get(), frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize) <= 0)
        return {};
    const size_t row = size_t(frame->width) * 4;
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(image.scanLine(y), rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0], row);
    return d_->orientation.isIdentity() ? image
                                        : image.transformed(d_->orientation).convertToFormat(QImage::Format_RGB32);
}

} // namespace hv
