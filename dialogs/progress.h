// The Progress window shared by the long operations: a bar, the file being worked on and
// Cancel. Cancel (or Escape) sets cancelRequested(), which the loops read before each chunk.
#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace hv {

class ElidedLine;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    // Sets the caption and the file, clears CancelRequested and the bar, shows and paints.
    // The bar is busy (it moves without a figure) until the first setPosition.
    void start(const QString& caption, const QString& file);
    void setPosition(int percent);
    // The file or folder being worked on, without touching CancelRequested or the bar.
    void setFile(const QString& file);
    bool cancelRequested() const { return cancelRequested_; }
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    // Escape and a close by the user ask to cancel; the loop closes the window when it ends.
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QProgressBar* bar_;
    ElidedLine* status_;
    QPushButton* cancel_;
    bool cancelRequested_ = false;
};

// The Status window: a caption and one centred line, shown while a slow step runs.
class TStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget* parent = nullptr);
    void start(const QString& caption, const QString& text);

private:
    ElidedLine* status_;
};

} // namespace hv
