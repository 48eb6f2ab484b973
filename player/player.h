// The player window: the video panel, a strip with Play, Pause, Full screen, the position
// slider and the time, and a popup menu for full screen, stretch and aspect ratio. Made once
// and shown modally for every movie; while it exists the decrypting media source is installed.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "player/hvxioproc.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;

namespace hv {

class MediaPlayer;
struct Settings;

// The choices the player window follows that belong to its owner, read each time the window is
// shown: whether the movie starts at once, and whether "&Stretch to fit" starts checked; the
// stretch choice the user closes the window with is handed to keepStretchToFit. The defaults are
// those of a player that keeps no settings (a self-playing movie): start at once, stretched to
// fit, nothing kept.
struct PlayerChoices {
    std::function<bool()> autoStart = [] { return true; };
    std::function<bool()> stretchToFit = [] { return true; };
    std::function<void(bool)> keepStretchToFit = [](bool) {};
};

// The choices as Halvanto's settings hold them; the settings must outlive the player.
PlayerChoices ChoicesFrom(Settings& settings);

class TPlayerForm : public QDialog {
    Q_OBJECT
public:
    explicit TPlayerForm(PlayerChoices choices, QWidget* parent = nullptr);
    ~TPlayerForm() override;

    MediaPlayer* mediaPlayer() const { return MediaPlayer1; }
    // What the decrypting source serves: the real file, its headers and key, FirstHandle.
    HvxMovie& hvxMovie() { return movie_; }
    void setMovieFileName(const QString& path) { MovieFileName = path; }
    QString movieFileName() const { return MovieFileName; }

    // The self-playing stub's options, set before the window is shown. NoSlider: moving the
    // slider changes the time display only, never the movie. NoResize: the window keeps the
    // size it opens with and never goes full screen.
    void setNoSlider(bool on) { NoSlider = on; }
    void setNoResize(bool on);

    bool playing() const;
    bool fullScreen() const { return FullScreen; }
    bool videoReady() const { return VideoReady; }
    QSize naturalSize() const { return {NaturalWidth, NaturalHeight}; }

    // h:mm:ss of a time in milliseconds, each number at least two digits.
    static QString FormatTime(int64_t ms);

    void Play();
    void Pause();
    void FitVideo();
    void ToggleFullScreen();
    void Timer1Timer();
    void TrackBar1Change();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void wheelSeek(int angle);
    void done(int result) override;

private:
    void postShow();
    // Sizes the window to the movie and centres it on the available part of the screen, with
    // room for a frame of this size; returns the frame.
    QSize placeWindow(QSize frame);
    bool handleKey(QKeyEvent* e);
    void chooseAspect(QAction* item);
    void showTime(int64_t ms);
    bool sliderHeld() const;

    PlayerChoices choices_;
    HvxMovie movie_;
    QString MovieFileName;
    QFrame* PlayerPanel;
    QFrame* ToolPanel;
    QFrame* ControlPanel;
    QLabel* timeText_;
    QToolButton* PlayBtn;
    QToolButton* PauseBtn;
    QToolButton* FullBtn;
    QSlider* TrackBar1;
    MediaPlayer* MediaPlayer1;
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QAction *Play1, *Fullscreen1, *Stretchtofit1, *Default1, *TV1, *Letterbox1, *Exit1;
    QAction* aspect_ = nullptr; // the checked aspect item
    int NaturalWidth = 0, NaturalHeight = 0;
    bool VideoReady = false;
    bool FullScreen = false;
    bool NoSlider = false;
    bool NoResize = false;
    QRect SavedBounds;
    QSize shownFrame_; // the frame the window was last sized for
    int LastSeekPos = 0;
    int WheelAngle = 0; // of the wheel turns not yet a whole notch
    static constexpr int WheelSeekMs = 5000;
};

} // namespace hv
