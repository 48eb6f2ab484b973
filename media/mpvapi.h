// libmpv, loaded at the first movie opened rather than at start: the main window, the File Tree
// and the Movie Bin never need it, and it brings FFmpeg and some two hundred other libraries with
// it. The program is not linked to libmpv; each function it calls is resolved by name into a
// table whose types are those of libmpv's own headers, and is called through the table.
#pragma once

#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

// Every libmpv function the player calls.
#define HV_MPV_FUNCTIONS(X)                                                                                            \
    X(mpv_create)                                                                                                      \
    X(mpv_initialize)                                                                                                  \
    X(mpv_terminate_destroy)                                                                                           \
    X(mpv_error_string)                                                                                                \
    X(mpv_free)                                                                                                        \
    X(mpv_free_node_contents)                                                                                          \
    X(mpv_set_option_string)                                                                                           \
    X(mpv_set_property)                                                                                                \
    X(mpv_get_property)                                                                                                \
    X(mpv_get_property_string)                                                                                         \
    X(mpv_observe_property)                                                                                            \
    X(mpv_unobserve_property)                                                                                          \
    X(mpv_command)                                                                                                     \
    X(mpv_command_async)                                                                                               \
    X(mpv_command_ret)                                                                                                 \
    X(mpv_wait_event)                                                                                                  \
    X(mpv_set_wakeup_callback)                                                                                         \
    X(mpv_stream_cb_add_ro)                                                                                            \
    X(mpv_render_context_create)                                                                                       \
    X(mpv_render_context_free)                                                                                         \
    X(mpv_render_context_render)                                                                                       \
    X(mpv_render_context_update)                                                                                       \
    X(mpv_render_context_set_update_callback)

namespace hv {

struct MpvFunctions {
#define HV_MPV_SLOT(name) decltype(&::name) name = nullptr;
    HV_MPV_FUNCTIONS(HV_MPV_SLOT)
#undef HV_MPV_SLOT
};

// The library's file name: libmpv.so.N, N the major version of the client API in the headers.
QString MpvLibraryName();

// Loads libmpv on the first call (any thread); false with `error` saying why, for the user, when
// the library is missing or lacks a function, then and on every later call.
bool LoadMpv(QString& error);

// Starts loading libmpv on a thread of its own and returns at once, so that a movie opened soon
// after (once its password is typed, say) finds it loaded; LoadMpv then waits for that thread's
// work instead of doing it again. Later calls do nothing. The thread is joined when the program
// ends.
void PreloadMpv();

// The table of the loaded library; only after LoadMpv succeeded.
const MpvFunctions& Mpv();

} // namespace hv
