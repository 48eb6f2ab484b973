#include "player/player.h"

#include <algorithm>
#include <cmath>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <utility>

#include "core/paths.h"
#include "core/settings.h"
#include "media/mediaplayer.h"

namespace hv {

namespace {

constexpr int ToolPanelHeight = 22;
constexpr int ControlPanelWidth = 268;

enum class Picture { Play, Pause, Full };

// The buttons' small pictures, drawn so they read on light and dark themes.
QIcon ButtonIcon(Picture picture) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    switch (picture) {
    case Picture::Play: {
        QPainterPath triangle;
        triangle.moveTo(4, 2);
        triangle.lineTo(13, 8);
        triangle.lineTo(4, 14);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(40, 160, 60));
        p.drawPath(triangle);
        break;
    }
    case Picture::Pause:
        p.setBrush(QColor(60, 110, 200));
        p.drawRect(QRectF(3.5, 2.5, 3, 11));
        p.drawRect(QRectF(9.5, 2.5, 3, 11));
        break;
    case Picture::Full:
        p.setBrush(QColor(230, 230, 230));
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.setBrush(QColor(60, 110, 200));
        p.drawRect(QRectF(3.5, 5.5, 9, 5));
        break;
    }
    return QIcon(pixmap);
}

QToolButton* SpeedButton(const char* name, Picture picture, const QString& hint, QRect geometry, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ButtonIcon(picture));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus); // keys stay with the window and the slider
    b->setGeometry(geometry);
    return b;
}

QAction* MenuItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

// The mouse buttons that move the slider: the left one, and those the style lets jump to the
// pointer (the middle button in most styles on Linux) or step a page.
Qt::MouseButtons SliderButtons(const QSlider* slider) {
    const QStyle* style = slider->style();
    return Qt::LeftButton | Qt::MouseButtons(style->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, slider)) |
           Qt::MouseButtons(style->styleHint(QStyle::SH_Slider_PageSetButtons, nullptr, slider));
}

// On Wayland the compositor alone places a window and sizes a full-screen one, and the frame
// that Qt draws around a window there exists only once the window is shown.
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

PlayerChoices ChoicesFrom(Settings& settings) {
    return {[&settings] { return settings.AutoStartMovie; }, [&settings] { return settings.StretchToFit; },
            [&settings](bool on) { settings.StretchToFit = on; }};
}

QString TPlayerForm::FormatTime(int64_t ms) {
    const int64_t h = ms / 3600000, m = (ms % 3600000) / 60000, s = (ms % 60000) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

TPlayerForm::TPlayerForm(PlayerChoices choices, QWidget* parent) : QDialog(parent), choices_(std::move(choices)) {
    setObjectName(QStringLiteral("PlayerForm"));
    setWindowTitle(QStringLiteral("Player"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    PlayerPanel = new QFrame(this);
    PlayerPanel->setObjectName(QStringLiteral("PlayerPanel"));
    PlayerPanel->setMinimumSize(320, 240);
    PlayerPanel->setAutoFillBackground(true);
    QPalette black = PlayerPanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    PlayerPanel->setPalette(black);
    PlayerPanel->installEventFilter(this);

    ToolPanel = new QFrame(this);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    ToolPanel->setFixedHeight(ToolPanelHeight);
    ControlPanel = new QFrame(ToolPanel);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    ControlPanel->setGeometry(0, 0, ControlPanelWidth, ToolPanelHeight);
    timeText_ = new QLabel(ControlPanel);
    timeText_->setObjectName(QStringLiteral("TimeLabel"));
    timeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeText_->setGeometry(0, 0, ControlPanelWidth, ToolPanelHeight);
    PlayBtn = SpeedButton("PlayBtn", Picture::Play, QStringLiteral("Play video (spacebar)"), {4, 2, 20, 20},
                          ControlPanel);
    PauseBtn = SpeedButton("PauseBtn", Picture::Pause, QStringLiteral("Pause video (spacebar)"), {24, 2, 21, 20},
                           ControlPanel);
    FullBtn = SpeedButton("FullBtn", Picture::Full, QStringLiteral("Full screen (alt-enter)"), {45, 2, 20, 20},
                          ControlPanel);
    TrackBar1 = new QSlider(Qt::Horizontal, ControlPanel);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(72, 3, 130, 17);
    TrackBar1->setRange(0, 0);
    TrackBar1->setSingleStep(1000);
    TrackBar1->setPageStep(10000);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    TrackBar1->installEventFilter(this);
    showTime(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PlayerPanel, 1);
    layout->addWidget(ToolPanel);

    MediaPlayer1 = new MediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->setDisplay(PlayerPanel);
    MediaPlayer1->setSourceContext(reinterpret_cast<intptr_t>(&movie_));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Play1 = MenuItem(PopupMenu1, "Play1", QStringLiteral("&Play"));
    Play1->setCheckable(true);
    Fullscreen1 = MenuItem(PopupMenu1, "Fullscreen1", QStringLiteral("&Full screen"));
    Fullscreen1->setCheckable(true);
    Stretchtofit1 = MenuItem(PopupMenu1, "Stretchtofit1", QStringLiteral("&Stretch to fit"));
    Stretchtofit1->setCheckable(true);
    Stretchtofit1->setChecked(true);
    QMenu* aspect = PopupMenu1->addMenu(QStringLiteral("&Aspect ratio"));
    aspect->setObjectName(QStringLiteral("Aspectratio1"));
    Default1 = MenuItem(aspect, "Default1", QStringLiteral("&Default"));
    TV1 = MenuItem(aspect, "TV1", QStringLiteral("&TV 4:3"));
    Letterbox1 = MenuItem(aspect, "Letterbox1", QStringLiteral("&Letterbox 16:9"));
    auto* group = new QActionGroup(this);
    for (QAction* a : {Default1, TV1, Letterbox1}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    Default1->setChecked(true);
    aspect_ = Default1;
    Exit1 = MenuItem(PopupMenu1, "Exit1", QStringLiteral("E&xit"));

    connect(PlayBtn, &QToolButton::clicked, this, &TPlayerForm::Play);
    connect(PauseBtn, &QToolButton::clicked, this, &TPlayerForm::Pause);
    connect(FullBtn, &QToolButton::clicked, this, &TPlayerForm::ToggleFullScreen);
    connect(TrackBar1, &QSlider::valueChanged, this, &TPlayerForm::TrackBar1Change);
    connect(Timer1, &QTimer::timeout, this, &TPlayerForm::Timer1Timer);
    connect(MediaPlayer1, &MediaPlayer::endReached, this, &TPlayerForm::Timer1Timer);
    connect(Play1, &QAction::triggered, this, [this] {
        QApplication::processEvents();
        playing() ? Pause() : Play();
    });
    connect(Fullscreen1, &QAction::triggered, this, &TPlayerForm::ToggleFullScreen);
    connect(Stretchtofit1, &QAction::triggered, this, &TPlayerForm::FitVideo);
    for (QAction* a : {Default1, TV1, Letterbox1})
        connect(a, &QAction::triggered, this, [this, a] { chooseAspect(a); });
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        Play1->setChecked(playing());
        Fullscreen1->setChecked(FullScreen);
    });

    NaturalWidth = PlayerPanel->minimumWidth();
    NaturalHeight = PlayerPanel->minimumHeight();
    mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_INSTALLPROC);
}

TPlayerForm::~TPlayerForm() {
    MediaPlayer1->close(); // before the panel it draws into goes
    mmioInstallIOProc(HvxProcCode(), HvxIoProc, MMIO_REMOVEPROC);
}

void TPlayerForm::setNoResize(bool on) {
    NoResize = on;
    Fullscreen1->setEnabled(!on);
    FullBtn->setEnabled(!on);
    setWindowFlag(Qt::WindowMaximizeButtonHint, !on);
}

bool TPlayerForm::playing() const { return PauseBtn->isEnabled() && !PlayBtn->isEnabled(); }

void TPlayerForm::showTime(int64_t ms) { timeText_->setText(FormatTime(ms) + QStringLiteral("   ")); }

void TPlayerForm::showEvent(QShowEvent* e) {
    VideoReady = false;
    MediaPlayer1->setTimeFormat(MediaPlayer::TimeFormat::Milliseconds);
    TrackBar1->setMaximum(int(std::min<int64_t>(MediaPlayer1->length(), INT_MAX)));
    TrackBar1->setValue(0);
    Pause();
    Default1->setChecked(true);
    aspect_ = Default1;
    Stretchtofit1->setChecked(choices_.stretchToFit());
    const QRect natural = MediaPlayer1->displayRect();
    NaturalWidth = natural.width();
    NaturalHeight = natural.height();
    Default1->setText(QStringLiteral("&Default %1 x %2").arg(NaturalWidth).arg(NaturalHeight));

    // Every showing opens as a normal window, whatever the last one left. Full screen sets the
    // geometry after the state, and a geometry set clears the state of the widget only: its native
    // window stays full screen, showNormal() then sees nothing to do, and a window manager applies
    // the state the window carries when it is mapped again. Maximized by the window manager is
    // the same.
    setWindowState(Qt::WindowNoState);
    if (QWindow* native = windowHandle()) native->setWindowStates(Qt::WindowNoState);

    shownFrame_ = placeWindow(frameGeometry().size() - size());
    QDialog::showEvent(e);
    QMetaObject::invokeMethod(this, &TPlayerForm::postShow, Qt::QueuedConnection);
}

QSize TPlayerForm::placeWindow(QSize frame) {
    // The window takes the movie's natural size (the panel's minimum size and the screen
    // permitting) and is centred on the screen.
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    QSize client(std::max(NaturalWidth, PlayerPanel->minimumWidth()),
                 ToolPanelHeight + std::max(NaturalHeight, PlayerPanel->minimumHeight()));
    client = client.boundedTo(screen.size() - frame);
    if (NoResize)
        setFixedSize(client); // a dialog's border: the user cannot size it
    else
        resize(client);
    move(screen.x() + (screen.width() - client.width() - frame.width()) / 2,
         screen.y() + (screen.height() - client.height() - frame.height()) / 2);
    return frame;
}

void TPlayerForm::postShow() {
    QApplication::processEvents();
    if (!isVisible()) return;
    // On Wayland the frame is known only now that the window is on the screen: the size chosen
    // without it is fitted again, the frame inside the screen's available area.
    if (QWindow* native = windowHandle(); OnWayland() && native) {
        const QMargins m = native->frameMargins();
        const QSize frame(m.left() + m.right(), m.top() + m.bottom());
        if (frame != shownFrame_) shownFrame_ = placeWindow(frame);
    }
    VideoReady = true;
    FitVideo();
    if (choices_.autoStart()) Play();
}

void TPlayerForm::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ControlPanel->move((ToolPanel->width() - ControlPanel->width()) / 2, 0);
    FitVideo();
}

void TPlayerForm::Play() {
    PlayBtn->setEnabled(false);
    PauseBtn->setEnabled(true);
    if (TrackBar1->value() == TrackBar1->maximum()) TrackBar1->setValue(0);
    MediaPlayer1->play();
    Timer1->start();
}

void TPlayerForm::Pause() {
    MediaPlayer1->stop();
    PlayBtn->setEnabled(true);
    PauseBtn->setEnabled(false);
    Timer1->stop();
    if (ToolPanel->isVisible()) TrackBar1->setFocus();
}

bool TPlayerForm::sliderHeld() const {
    // Whichever button holds the thumb or steps the slider: until it is released the slider
    // shows where the user is going, not where the movie is.
    return TrackBar1->isSliderDown() || (QApplication::mouseButtons() & SliderButtons(TrackBar1));
}

void TPlayerForm::Timer1Timer() {
    // A drag of the slider is not disturbed: the release seeks, and the timer follows from there.
    if (!playing() || sliderHeld()) return;
    {
        const QSignalBlocker quiet(TrackBar1); // following the movie never seeks
        TrackBar1->setValue(int(std::min<int64_t>(MediaPlayer1->position(), INT_MAX)));
        showTime(TrackBar1->value());
        // The movie has moved on from the last seek: going back there (Home to the start the
        // movie restarted from, say) must seek again.
        LastSeekPos = TrackBar1->value();
    }
    if (TrackBar1->value() == TrackBar1->maximum()) Pause(); // the end of the movie
}

void TPlayerForm::TrackBar1Change() {
    const int p = TrackBar1->value();
    if (p == LastSeekPos || TrackBar1->maximum() == 0) return;
    showTime(p);
    // While the thumb is dragged only the time follows; the release seeks.
    if (sliderHeld() || NoSlider) return;
    LastSeekPos = p;
    QApplication::processEvents();
    // A move that came in meanwhile (a key held down, wheel notches in a row) has seeked to
    // where the slider is now: seeking here after it would leave the movie behind the slider.
    if (TrackBar1->value() != p) return;
    const bool wasPlaying = playing();
    if (wasPlaying) Pause();
    MediaPlayer1->setPosition(p);
    if (wasPlaying && p != TrackBar1->maximum()) Play();
}

void TPlayerForm::wheelSeek(int angle) {
    // A notch is 120; finer wheels and touch pads send parts of one, which add up.
    WheelAngle += angle;
    const int notches = WheelAngle / 120;
    WheelAngle -= notches * 120;
    if (notches == 0 || TrackBar1->maximum() == 0 || sliderHeld()) return;
    const int64_t target = int64_t(TrackBar1->value()) + int64_t(notches) * WheelSeekMs;
    TrackBar1->setValue(int(std::clamp<int64_t>(target, 0, TrackBar1->maximum())));
}

void TPlayerForm::FitVideo() {
    if (!VideoReady) return;
    const int64_t wn = NaturalWidth, hn = NaturalHeight;
    int64_t w = wn, h = hn;
    if (TV1->isChecked()) {
        w = hn * 4 / 3;
        if (w > wn) w = wn, h = wn * 3 / 4;
    } else if (Letterbox1->isChecked()) {
        w = hn * 16 / 9;
        if (w > wn) w = wn, h = wn * 9 / 16;
    }
    const bool wasPlaying = playing();
    if (wasPlaying) Pause();
    const int pw = PlayerPanel->width(), ph = PlayerPanel->height();
    const QString name = ShownName(QFileInfo(MovieFileName).fileName()) + QStringLiteral(" - ");
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) {
        // A file without a picture (a sound file): nothing to draw, no zoom to show.
        MediaPlayer1->setDisplayRect(QRect());
        setWindowTitle(name + FormatTime(TrackBar1->maximum()));
        if (wasPlaying) Play();
        return;
    }
    const double r = double(w) / double(h);
    const bool stretch = Stretchtofit1->isChecked();
    int64_t v, hh;
    if (double(pw) / double(ph) > r) {
        hh = (stretch || h >= ph) ? ph : h;
        v = int64_t(std::nearbyint(double(hh) * r)); // to nearest, halves to even
    } else {
        v = (stretch || w >= pw) ? pw : w;
        hh = int64_t(std::nearbyint(double(v) / r));
    }
    MediaPlayer1->setDisplayRect(QRect(int((pw - v) / 2), int((ph - hh) / 2), int(v), int(hh)));
    const int64_t zoom = v * 100 / w;
    setWindowTitle(name + (zoom != 100 ? QString::number(zoom) + QStringLiteral("% - ") : QString()) +
                   FormatTime(TrackBar1->maximum()));
    if (wasPlaying) {
        Play();
        return;
    }
    // Paused: the still frame is drawn again at its new size.
    QApplication::processEvents();
    MediaPlayer1->setWait(true);
    if (TrackBar1->value() == TrackBar1->maximum()) {
        MediaPlayer1->setFrames(2);
        MediaPlayer1->back();
        MediaPlayer1->step();
    } else {
        MediaPlayer1->setFrames(1);
        MediaPlayer1->step();
        MediaPlayer1->back();
    }
}

void TPlayerForm::chooseAspect(QAction* item) {
    item->setChecked(true); // the exclusive group keeps one item checked
    if (item == aspect_) return; // already the choice: nothing changes
    aspect_ = item;
    FitVideo();
}

void TPlayerForm::ToggleFullScreen() {
    if (NoResize) return;
    ToolPanel->setVisible(FullScreen);
    if (ToolPanel->isVisible()) TrackBar1->setFocus();
    FullScreen = !FullScreen;
    if (!FullScreen) {
        showNormal();
        setGeometry(SavedBounds);
    } else {
        SavedBounds = geometry();
        // The picture covers the whole screen, window frame and caption outside it; the
        // geometry is set too for displays without a window manager to ask. A Wayland
        // compositor sizes a full-screen window itself, and Qt keeps the size the window had
        // when the compositor's answer comes as the size to go back to: a size set here would
        // be that one.
        showFullScreen();
        if (QScreen* s = screen(); s && !OnWayland()) setGeometry(s->geometry());
    }
}

bool TPlayerForm::handleKey(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
        playing() ? Pause() : Play();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(e->modifiers() & Qt::AltModifier)) return false;
        ToggleFullScreen();
        return true;
    case Qt::Key_Escape:
        if (FullScreen)
            ToggleFullScreen();
        else
            close();
        return true;
    default: return false;
    }
}

void TPlayerForm::keyPressEvent(QKeyEvent* e) {
    if (!handleKey(e)) QDialog::keyPressEvent(e);
}

bool TPlayerForm::eventFilter(QObject* watched, QEvent* e) {
    // The window sees the keys before the slider does.
    if (watched == TrackBar1 && e->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(e))) return true;
    // The release of a button that moved the slider makes the seek.
    if (watched == TrackBar1 && e->type() == QEvent::MouseButtonRelease &&
        (static_cast<QMouseEvent*>(e)->button() & SliderButtons(TrackBar1)))
        QMetaObject::invokeMethod(this, &TPlayerForm::TrackBar1Change, Qt::QueuedConnection);
    if (watched == PlayerPanel && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        PopupMenu1->popup(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return true;
    }
    // As in other players: a double click on the picture toggles full screen, and the wheel
    // seeks, forward when turned away from the user.
    if (watched == PlayerPanel && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ToggleFullScreen();
        return true;
    }
    if (watched == PlayerPanel && e->type() == QEvent::Wheel) {
        wheelSeek(static_cast<QWheelEvent*>(e)->angleDelta().y());
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TPlayerForm::done(int result) {
    if (FullScreen) {
        ToolPanel->setVisible(true);
        ToggleFullScreen();
    }
    if (isMaximized()) showNormal();
    Timer1->stop();
    MediaPlayer1->close();
    TrackBar1->setMaximum(0);
    showTime(0);
    choices_.keepStretchToFit(Stretchtofit1->isChecked());
    QDialog::done(result);
}

} // namespace hv
