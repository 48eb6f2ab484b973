// Presses Cancel in the Progress window as soon as it shows, while the first chunks run.
#pragma once

#include <QTimer>

#include "dialogs/progress.h"

namespace hvtest {

class PressCancelWhenShown {
public:
    explicit PressCancelWhenShown(hv::TProgressForm* progress) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, progress] {
            if (!progress->isVisible()) return;
            progress->CancelBtnClick();
            timer_.stop();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace hvtest
