#pragma once

#include <QImage>
#include <QWidget>

namespace hv {

// The black 120 x 90 panel in which a preview frame is shown. The frame is stretched over the
// whole panel, as the AVI device draws into its destination rectangle, so that a grab of the
// panel is the thumbnail.
class FramePanel : public QWidget {
    Q_OBJECT
public:
    explicit FramePanel(QWidget* parent = nullptr);

    // A null image leaves the panel black.
    void setImage(const QImage& image);
    QImage image() const { return image_; }

    QSize sizeHint() const override { return {120, 90}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace hv
