#include "progress.h"

#include "decrypt.h"

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace hv {

// One line of text that never widens its window: a long path is shortened in the middle to the
// width the line has, and the whole of it is the tooltip.
class ElidedLine : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        refit();
    }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        refit();
    }

private:
    // A framed label indents its text by half an "x" on each side.
    void refit() {
        const int room = contentsRect().width() - 2 * margin() - fontMetrics().horizontalAdvance(QLatin1Char('x'));
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(room, 0)));
    }

    QString full_;
};

namespace {

ElidedLine* StatusLine(QWidget* parent) {
    auto* label = new ElidedLine(parent);
    label->setObjectName(QStringLiteral("StatusBar1"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Dialog-style window without title-bar buttons, staying on top of the program's windows.
void MakeToolWindow(QDialog* w, const QString& caption, QSize client) {
    w->setWindowTitle(caption);
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    // The path shown is shortened instead: the window never outgrows the screen (its size is
    // fixed once its content is laid out).
    w->resize(client);
}

void ShowAndPaint(QDialog* w) {
    w->show();
    w->raise();
    w->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressForm"));
    MakeToolWindow(this, QStringLiteral("Progress"), QSize(452, 94));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    bar_->setRange(0, 100);
    status_ = StatusLine(this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelBtn"));
    connect(cancel_, &QPushButton::clicked, this, &TProgressForm::CancelBtnClick);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(bar_, 1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    layout->addWidget(status_);
    FixDialogSize(this);
}

void TProgressForm::start(const QString& caption, const QString& file) {
    setWindowTitle(caption);
    setFile(file);
    ShowAndPaint(this);
}

void TProgressForm::showEvent(QShowEvent* e) {
    cancelRequested_ = false;
    // Busy until the loop knows its total and gives a first position.
    bar_->setRange(0, 0);
    QDialog::showEvent(e);
}

void TProgressForm::setPosition(int percent) {
    if (bar_->maximum() == 0) bar_->setRange(0, 100);
    bar_->setValue(std::clamp(percent, 0, 100));
}

void TProgressForm::setFile(const QString& file) { status_->setFullText(QDir::toNativeSeparators(file)); }

void TProgressForm::CancelBtnClick() { cancelRequested_ = true; }

void TProgressForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TProgressForm::closeEvent(QCloseEvent* e) {
    if (e->spontaneous()) {
        CancelBtnClick();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

TStatusForm::TStatusForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StatusForm"));
    MakeToolWindow(this, QStringLiteral("Status"), QSize(450, 49));
    status_ = StatusLine(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    FixDialogSize(this);
}

void TStatusForm::start(const QString& caption, const QString& text) {
    setWindowTitle(caption);
    status_->setFullText(QDir::toNativeSeparators(text));
    ShowAndPaint(this);
}

} // namespace hv
