// The thumbnail dialog for AVI movies: the frames are drawn over the 120 x 90 panel, the slider
// follows the AVI device's rules (a drag seeks once, at the release) and OK captures the panel
// as it shows the frame.
#pragma once

#include "thumb.h"

namespace hv {

class FramePreview;

class TAVIThumbForm : public ThumbDialog {
    Q_OBJECT
public:
    explicit TAVIThumbForm(Prompt& prompt, QWidget* parent = nullptr);

    // The movie the next openDevice() opens.
    void setFileName(const QString& path) { fileName_ = path; }
    QString fileName() const { return fileName_; }
    // Opens the movie before the dialog is shown. False: *error names the file and says why.
    bool openDevice(QString* error);

    int64_t shownFrame() const override;

protected:
    QByteArray capture() override;
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    QString fileName_;
    FramePreview* preview_;
};

} // namespace hv
