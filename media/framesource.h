#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace hv {

// Frame-exact access to the video of a movie file, for the previews in which the user picks a
// thumbnail frame. Frames are numbered from 0 on the video stream's frame rate, the way the AVI
// device counts them; a frame without a picture of its own (a dropped frame) shows the picture
// before it.
//
// Every call runs on the caller's thread and is bounded, so a damaged or hostile file costs at
// most a short stall, never a hang.
class FrameSource {
public:
    FrameSource();
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Opens the movie and decodes its first frame, which becomes the current frame. On failure
    // *error (when given) holds a text for the user naming the file and the reason.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;

    // The length as the file declares it; 0 when closed. A damaged file may end earlier.
    int64_t frameCount() const;
    int64_t duration100ns() const;
    QSize naturalSize() const;

    // Makes frame n the current frame. Returns false when n is negative, when the movie ends
    // before frame n (its last picture is then current) or when nothing can be decoded.
    bool seekToFrame(int64_t n);
    // Makes the frame on display at media time t (100 ns units from the movie's start) the
    // current frame: the one that starts nearest to t, so that a time computed from a frame
    // number in floating point finds that frame again. As seekToFrame otherwise.
    bool seekToTime(int64_t t100ns);
    // One frame on or back; false at either end, where the current frame stays.
    bool stepForward();
    bool stepBack();
    // -1 while closed or when nothing could be decoded.
    int64_t currentFrame() const;
    // The current frame is the movie's last picture: a seek or step went as far as the movie
    // really goes. A cut-off file ends here before the length its header declares.
    bool isLastFrame() const;

    // The current frame's picture at the movie's natural size, Format_RGB32; null when there is
    // none.
    QImage currentImage() const;
    // The picture a thumbnail capture takes.
    QImage lastFrame() const { return currentImage(); }

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace hv
