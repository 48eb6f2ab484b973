// The password dialog: one masked edit, "Mask password", OK and Cancel. Created once; the mask
// choice stays for the run.
#pragma once

#include <optional>
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace hv {

class Prompt;

class TDecryptForm : public QDialog {
    Q_OBJECT
public:
    TDecryptForm(Prompt& prompt, QWidget* parent = nullptr);

    // Shows the dialog modally with the caption; the typed password, or nullopt on Cancel. The
    // edit is blanked as soon as its text is taken.
    std::optional<QString> ask(const QString& caption);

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
