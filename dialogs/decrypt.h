// The password dialog: one masked edit, "Mask password", OK and Cancel. Created once; the mask
// choice stays for the run.
#pragma once

#include <optional>
#include <QDialog>
#include <utility>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace hv {

class Prompt;

// The OK (default) and Cancel buttons of a dialog; Cancel rejects it.
std::pair<QPushButton*, QPushButton*> MakeOkCancel(QDialog* dialog);

// A dialog-style window keeps the size it is laid out at, or what its content needs where that
// is more (a larger font): the window manager then offers neither resizing nor maximising.
void FixDialogSize(QDialog* dialog);

// Masked, an edit shows "*" for every character; unmasked, the text itself.
void SetMasked(QLineEdit* edit, bool masked);

class TDecryptForm : public QDialog {
    Q_OBJECT
public:
    TDecryptForm(Prompt& prompt, QWidget* parent = nullptr);

    // Shows the dialog modally with the caption; the typed password, or nullopt on Cancel. The
    // edit is blanked as soon as its text is taken.
    std::optional<QString> ask(const QString& caption);

    // Empties the edit, overwriting what was typed, and cancels the dialog.
    void drop();

    void OkBtnClick();
    void MaskPWClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    Prompt& prompt_;
    QLineEdit* PWEdit;
    QCheckBox* MaskPW;
};

} // namespace hv
