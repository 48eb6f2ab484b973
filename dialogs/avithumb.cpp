/*
 * Ties the thumbnail dialog to a FramePreview: openDevice() opens the movie, showing the dialog
 * starts the preview, and done() closes the source again.
 */
#include "avithumb.h"

#include <QPushButton>
#include <QSlider>

#include "framepreview.h"
#include "media/capture.h"
#include "media/framepanel.h"
#include "media/framesource.h"

namespace hv {

TAVIThumbForm::TAVIThumbForm(Prompt& prompt, QWidget* parent) : ThumbDialog(prompt, "FramePanel", parent) {
    setObjectName(QStringLiteral("AVIThumbForm"));
    preview_ = new FramePreview(*source_, frameArea_, TrackBar1, FrameLabel, this);
}

bool TAVIThumbForm::openDevice(QString* error) {
    // Comes before the open, so the preview is cleared even when the open fails.
    preview_->clear();
    return openSource(fileName_, error);
}

int64_t TAVIThumbForm::shownFrame() const { return preview_->shownFrame(); }

void TAVIThumbForm::showEvent(QShowEvent* e) {
    findChild<QPushButton*>(QStringLiteral("OkBtn"))->setFocus();
    showSideFileName(fileName_);
    preview_->start();
    QDialog::showEvent(e);
}

// The panel as it shows the frame.
QByteArray TAVIThumbForm::capture() { return CaptureFramePanel(frameArea_); }

void TAVIThumbForm::done(int result) {
    // accept() and reject() both arrive here, so OK and Cancel alike close the source.
    source_->close();
    QDialog::done(result);
}

} // namespace hv
