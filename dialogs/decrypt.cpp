/*
 * Holds the password dialog and three helpers for buttons, window size and masking. ask() runs the
 * dialog modally: OkBtnClick() accepts it once there is text, and ask() then takes the text and
 * blanks the edit. drop() ends a waiting ask() from outside by rejecting the dialog.
 */
#include "decrypt.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/cp1252.h"
#include "core/paths.h"
#include "core/prompt.h"

namespace hv {

std::pair<QPushButton*, QPushButton*> MakeOkCancel(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // OK is left unconnected, so each dialog must connect it to its own check before accepting.
    return {ok, cancel};
}

// Takes the larger value in each direction: a size of 289 x 153 with a hint of 300 x 140 is fixed
// at 300 x 153.
void FixDialogSize(QDialog* dialog) { dialog->setFixedSize(dialog->size().expandedTo(dialog->minimumSizeHint())); }

void SetMasked(QLineEdit* edit, bool masked) {
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

TDecryptForm::TDecryptForm(Prompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("DecryptForm"));
    setWindowTitle(QStringLiteral("Decrypt"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    resize(289, 153);
    auto* label = new QLabel(QStringLiteral("Password"), this);
    label->setObjectName(QStringLiteral("Label1"));
    PWEdit = new QLineEdit(this);
    PWEdit->setObjectName(QStringLiteral("PWEdit"));
    SetMasked(PWEdit, true);
    label->setBuddy(PWEdit);
    MaskPW = new QCheckBox(QStringLiteral("Mask password"), this);
    MaskPW->setObjectName(QStringLiteral("MaskPW"));
    MaskPW->setChecked(true);
    auto [ok, cancel] = MakeOkCancel(this);
    connect(ok, &QPushButton::clicked, this, &TDecryptForm::OkBtnClick);
    connect(MaskPW, &QCheckBox::clicked, this, &TDecryptForm::MaskPWClick);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(PWEdit, 1, 0, 1, 2);
    layout->addWidget(MaskPW, 2, 0, 1, 2);
    // The empty row 3 takes all spare height and keeps the buttons at the bottom.
    layout->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
}

void TDecryptForm::showEvent(QShowEvent* e) {
    // The dialog is reused, so text from an earlier round must not show up again.
    PWEdit->clear();
    PWEdit->setFocus();
    QDialog::showEvent(e);
}

void TDecryptForm::OkBtnClick() {
    if (PWEdit->text().isEmpty()) {
        prompt_.error(QStringLiteral("No password entered"));
        return;
    }
    accept();
}

// Eight typed characters are replaced by eight spaces before the edit is emptied. The reject()
// makes a running exec() return, so ask() gives nullopt.
void TDecryptForm::drop() {
    PWEdit->setText(QString(PWEdit->text().size(), QLatin1Char(' ')));
    PWEdit->clear();
    reject();
}

void TDecryptForm::MaskPWClick() { SetMasked(PWEdit, MaskPW->isChecked()); }

std::optional<QString> TDecryptForm::ask(const QString& caption) {
    setWindowTitle(ShownName(caption)); // the movie's file name
    if (exec() != QDialog::Accepted) return std::nullopt;
    // Must be read before the next line replaces the text. OkBtnClick() lets no empty text
    // through, so after OK there is at least one character.
    QString password = PWEdit->text();
    PWEdit->setText(QString(password.size(), QLatin1Char(' ')));
    QApplication::processEvents(); // the edit shows the spaces
    return password;
}

} // namespace hv
