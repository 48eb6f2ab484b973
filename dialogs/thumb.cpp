/*
 * Lets the user move a slider through a movie and turns the picture on display into thumbnail
 * bytes. LoadMovie has to succeed first: it opens the source, works out the media time per frame
 * and gives the slider its range. Slider changes then go through TrackBar1Change, which seeks the
 * source and draws the frame it holds. OK stores the captured bytes before the dialog ends,
 * because done closes the source; another movie needs another LoadMovie.
 */
#include "thumb.h"

#include <climits>
#include <cmath>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "core/paths.h"
#include "core/prompt.h"
#include "decrypt.h"
#include "media/capture.h"
#include "media/framepanel.h"
#include "media/framesource.h"

namespace hv {

namespace {

constexpr QSize ClientSize(388, 230);

} // namespace

ThumbDialog::ThumbDialog(Prompt& prompt, const char* frameArea, QWidget* parent)
    : QDialog(parent), prompt_(prompt), source_(std::make_unique<FrameSource>()) {
    setWindowTitle(QStringLiteral("Create Thumbnail"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(ClientSize);

    FilePanel = new QLabel(QStringLiteral("File"), this);
    FilePanel->setObjectName(QStringLiteral("FilePanel"));
    FilePanel->setFrameShape(QFrame::Panel);
    FilePanel->setFrameShadow(QFrame::Sunken);
    FilePanel->setAlignment(Qt::AlignCenter);
    FilePanel->setGeometry(16, 9, 359, 24);

    frameArea_ = new FramePanel(this);
    frameArea_->setObjectName(QLatin1String(frameArea));
    frameArea_->move(16, 56);

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 0);
    TrackBar1->setPageStep(100);
    TrackBar1->setSingleStep(1);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    TrackBar1->setGeometry(182, 73, 192, 19);

    FrameLabel = new QLabel(QStringLiteral("Frame: 0"), this);
    FrameLabel->setObjectName(QStringLiteral("FrameLabel"));
    FrameLabel->setAlignment(Qt::AlignCenter);
    FrameLabel->setGeometry(182, 105, 192, 19);

    auto [ok, cancel] = MakeOkCancel(this);
    // The buttons grow with their text but never go below 75 x 25, and are placed from the bottom
    // right corner: at that size Cancel lies at x 299 (388 - 14 - 75) and OK at 216.
    const int buttonHeight = std::max(25, ok->sizeHint().height());
    const int buttonWidth = std::max({75, ok->sizeHint().width(), cancel->sizeHint().width()});
    const int top = ClientSize.height() - 16 - buttonHeight;
    cancel->setGeometry(ClientSize.width() - 14 - buttonWidth, top, buttonWidth, buttonHeight);
    ok->setGeometry(cancel->x() - 8 - buttonWidth, top, buttonWidth, buttonHeight);
    connect(ok, &QPushButton::clicked, this, &ThumbDialog::OkBtnClick);
}

// Defined here, where FrameSource is a complete type, as the unique_ptr needs to delete it; the
// header only declares the class.
ThumbDialog::~ThumbDialog() = default;

void ThumbDialog::showSideFileName(const QString& moviePath) {
    FilePanel->setText(ShownName(QFileInfo(moviePath).fileName() + QStringLiteral(".htn")));
}

bool ThumbDialog::openSource(const QString& path, QString* error) {
    // Cleared before the open, so a refused movie does not leave the previous one's picture on the
    // panel.
    frameArea_->setImage(QImage());
    if (!source_->open(path, error)) return false;
    // LoadMovie divides the duration by the frame count, so neither may be zero.
    if (source_->frameCount() <= 0 || source_->duration100ns() <= 0) {
        source_->close();
        if (error)
            *error = QStringLiteral("Cannot open %1: its length cannot be read, so no frame can be chosen.")
                         .arg(ShownName(QFileInfo(path).fileName()));
        return false;
    }
    return true;
}

void ThumbDialog::OkBtnClick() {
    // An empty capture leaves the dialog open, so the user can try another frame.
    thumbnail_ = capture();
    if (thumbnail_.isEmpty()) {
        prompt_.error(QStringLiteral("Error capturing frame"));
        return;
    }
    accept();
}

TThumbForm::TThumbForm(Prompt& prompt, QWidget* parent) : ThumbDialog(prompt, "VideoWindow1", parent) {
    setObjectName(QStringLiteral("ThumbForm"));
    connect(TrackBar1, &QSlider::valueChanged, this, &TThumbForm::TrackBar1Change);
}

bool TThumbForm::LoadMovie(const QString& path, QString* error) {
    showSideFileName(path);
    lastSeekTime_ = -1;
    if (!openSource(path, error)) return false;
    frameCount_ = source_->frameCount();
    mediaDuration_ = source_->duration100ns();
    // In 100 ns units: 10 s (100,000,000) over 250 frames gives 400,000 a frame, so slider value 3
    // seeks to 1,200,000.
    frameTime_ = double(mediaDuration_) / double(frameCount_);
    TrackBar1->setMaximum(int(std::min<int64_t>(frameCount_, INT_MAX)));
    TrackBar1->setEnabled(true);
    QApplication::processEvents();
    // Called directly because a slider already at 0 emits no valueChanged, and the first frame
    // would not be drawn.
    TrackBar1Change();
    return true;
}

int64_t TThumbForm::shownFrame() const { return source_->currentFrame(); }

void TThumbForm::TrackBar1Change() {
    // Halves go to the even neighbour, as the default floating-point rounding does.
    const auto t = static_cast<int64_t>(std::nearbyint(TrackBar1->value() * frameTime_));
    if (source_->isOpen()) {
        lastSeekTime_ = t;
        source_->seekToTime(t);
        frameArea_->setImage(source_->lastFrame());
        // Past the movie's real end the last picture stays; the slider ends there and the
        // label names that frame.
        const int64_t shown = source_->currentFrame();
        // With 250 frames counted but 247 the last one decoded, value 250 shortens the slider to
        // 247, which also pulls its value back. Without the blocker that would re-enter this
        // method and seek again.
        if (shown >= 0 && shown < TrackBar1->value() && source_->isLastFrame()) {
            const QSignalBlocker quiet(TrackBar1);
            TrackBar1->setMaximum(int(shown));
        }
    }
    FrameLabel->setText(QStringLiteral("Frame: ") + QString::number(TrackBar1->value()));
}

QByteArray TThumbForm::capture() {
    if (!source_->isOpen()) return {};
    return CaptureGrabbedFrame(source_->lastFrame());
}

void TThumbForm::done(int result) {
    // Lowering the maximum moves the slider to 0, which can run TrackBar1Change once more; the
    // source is still open then, and the panel is cleared only afterwards.
    TrackBar1->setMaximum(0);
    TrackBar1->setEnabled(false);
    source_->close();
    frameArea_->setImage(QImage());
    QDialog::done(result);
}

} // namespace hv
