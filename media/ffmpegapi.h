// FFmpeg for the frame-exact decoding of the thumbnail previews, loaded at the first movie
// decoded rather than at start. The program is not linked to FFmpeg; each function it calls is
// resolved by name from the library that holds it into a table whose types are those of
// FFmpeg's own headers, and is called through the table.
#pragma once

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

// Every FFmpeg function the frame source calls, with the library it comes from.
#define HV_FFMPEG_FUNCTIONS(X)                                                                                         \
    X(AvUtil, av_log_set_level)                                                                                        \
    X(AvUtil, av_strerror)                                                                                             \
    X(AvUtil, av_dict_set)                                                                                             \
    X(AvUtil, av_dict_free)                                                                                            \
    X(AvUtil, av_rescale_q)                                                                                            \
    X(AvUtil, av_rescale_q_rnd)                                                                                        \
    X(AvUtil, av_frame_alloc)                                                                                          \
    X(AvUtil, av_frame_free)                                                                                           \
    X(AvUtil, av_frame_unref)                                                                                          \
    X(AvUtil, av_frame_get_buffer)                                                                                     \
    X(AvCodec, av_packet_alloc)                                                                                        \
    X(AvCodec, av_packet_free)                                                                                         \
    X(AvCodec, av_packet_unref)                                                                                        \
    X(AvCodec, avcodec_alloc_context3)                                                                                 \
    X(AvCodec, avcodec_free_context)                                                                                   \
    X(AvCodec, avcodec_parameters_to_context)                                                                          \
    X(AvCodec, avcodec_open2)                                                                                          \
    X(AvCodec, avcodec_send_packet)                                                                                    \
    X(AvCodec, avcodec_receive_frame)                                                                                  \
    X(AvCodec, avcodec_flush_buffers)                                                                                  \
    X(AvFormat, avformat_open_input)                                                                                   \
    X(AvFormat, avformat_find_stream_info)                                                                             \
    X(AvFormat, avformat_close_input)                                                                                  \
    X(AvFormat, av_find_best_stream)                                                                                   \
    X(AvFormat, av_guess_frame_rate)                                                                                   \
    X(AvFormat, av_read_frame)                                                                                         \
    X(AvFormat, av_seek_frame)                                                                                         \
    X(SwScale, sws_getCachedContext)                                                                                   \
    X(SwScale, sws_scale)                                                                                              \
    X(SwScale, sws_freeContext)

namespace hv {

struct FFmpegFunctions {
#define HV_FFMPEG_SLOT(library, name) decltype(&::name) name = nullptr;
    HV_FFMPEG_FUNCTIONS(HV_FFMPEG_SLOT)
#undef HV_FFMPEG_SLOT
};

// The libraries' file names, libavutil.so.N and so on, N the major versions in the headers.
QStringList FFmpegLibraryNames();

// Loads the four libraries on the first call (any thread); false with `error` saying why, for
// the user, when one is missing or lacks a function, then and on every later call.
bool LoadFFmpeg(QString& error);

// The table of the loaded libraries; only after LoadFFmpeg succeeded.
const FFmpegFunctions& FFmpeg();

} // namespace hv
