// The Encrypt dialog: the kind of encrypted movie, a preview in which the user picks the
// thumbnail frame, the password twice with a strength gauge. Created once and reused.
#pragma once

#include <memory>
#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace hv {

class FramePanel;
class FramePreview;
class FrameSource;
class Prompt;

// A plain bar gauge: the fraction value/maximum filled with the fore colour over the button
// face, no text.
class TGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QColor foreColor READ foreColor WRITE setForeColor)
public:
    explicit TGauge(QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    int maximum() const { return maximum_; }
    void setMaximum(int maximum);
    QColor foreColor() const { return foreColor_; }
    void setForeColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int value_ = 0, maximum_ = 100;
    QColor foreColor_ = Qt::black;
};

class TEncryptForm : public QDialog {
    Q_OBJECT
public:
    explicit TEncryptForm(Prompt& prompt, QWidget* parent = nullptr);
    ~TEncryptForm() override;

    // Opens the movie for the preview; on failure *error holds the text to show.
    bool openMovie(const QString& path, QString* error);

    // What the user chose, valid after the dialog closed with OK.
    int kind() const;       // 0: a plain container, 1: a self-playing movie
    QString takePassword(); // the password; the edits are blanked as it is taken
    // Captured at OK; empty when the capture failed and the user chose to go on without one.
    QByteArray thumbnail() const { return thumbnail_; }

    // The frame the preview shows, -1 when none.
    int64_t previewFrame() const;

    void PW1EditChange();
    void MaskPWClick();
    void ShowGaugeClick();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    Prompt& prompt_;
    std::unique_ptr<FrameSource> source_;
    QRadioButton* normal_;
    QRadioButton* selfPlaying_;
    FramePanel* FramePanel_;
    FramePreview* preview_;
    QSlider* TrackBar1;
    QLabel* FrameLabel;
    QLineEdit* PW1Edit;
    QLineEdit* PW2Edit;
    QLabel* StrengthLabel;
    QFrame* StrengthPanel;
    TGauge* Gauge1;
    QCheckBox* ShowGauge;
    QCheckBox* MaskPW;
    QByteArray thumbnail_;
};

} // namespace hv
