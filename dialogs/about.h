// The About box.
#pragma once

#include <QDialog>

namespace hv {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

} // namespace hv
