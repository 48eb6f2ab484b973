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
    // The picture's size as displayed: a picture the display matrix turns a quarter is
    // taller than it is decoded.
    QSize naturalSize() const;

    // Makes frame n the current frame. Returns false when n is negative, when the movie ends
    // before frame n (its last picture is then current) or when nothing can be decoded.
    bool seekToFrame(int64_t n);
    // Makes the frame the player shows after an exact seek to media time t (100 ns units from the
    // movie's start) the current frame: the first picture that starts at t or at most 5 ms
    // before it, so that a time computed from a frame number in floating point finds that frame
    // again, and a movie of variable frame rate (a phone's) shows what the player shows. False
    // when the movie ends before t (its last picture is then current) or nothing decodes.
    bool seekToTime(int64_t t100ns);
    // One frame on or back; false at either end, where the current frame stays.
    bool stepForward();
    bool stepBack();
    // -1 while closed or when nothing could be decoded.
    int64_t currentFrame() const;
    // The current frame is the movie's last picture: a seek or step went as far as the movie
    // really goes. A cut-off file ends here before the length its header declares.
    bool isLastFrame() const;

    // The current frame's picture at the movie's natural size, Format_RGB32, turned as the
    // movie's display matrix says (a phone's portrait video stands upright); null when there is
    // none.
    QImage currentImage() const;
    // The picture the thumbnail panels show and a capture takes: the current picture; for a movie
    // whose display matrix turns it to stand taller than wide (a phone's portrait video), that
    // picture in the middle of a black canvas of the thumbnail's 4:3 shape, so that stretching
    // it over 120x90 keeps it upright and undistorted.
    QImage lastFrame() const;

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace hv
