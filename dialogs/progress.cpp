#include "progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace hv {

namespace {

QLabel* StatusLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("StatusBar1"));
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
}

void TProgressForm::start(const QString& caption, const QString& file) {
    setWindowTitle(caption);
    status_->setText(QDir::toNativeSeparators(file));
    ShowAndPaint(this);
}

void TProgressForm::showEvent(QShowEvent* e) {
    cancelRequested_ = false;
    bar_->setValue(0);
    QDialog::showEvent(e);
}

void TProgressForm::setPosition(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

void TProgressForm::setFile(const QString& file) { status_->setText(QDir::toNativeSeparators(file)); }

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
}

void TStatusForm::start(const QString& caption, const QString& text) {
    setWindowTitle(caption);
    status_->setText(QDir::toNativeSeparators(text));
    ShowAndPaint(this);
}

} // namespace hv
