// The About box.
#pragma once

#include <QDialog>

namespace hv {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // helpFile: the help shipped beside the program, which the box links to.
    explicit TAboutForm(const QString& helpFile, QWidget* parent = nullptr);
};

} // namespace hv
