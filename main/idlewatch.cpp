/*
 * Restarts a single-shot timer on input seen by an application-wide event filter, and emits idle()
 * when it runs out with nothing in use.
 */
#include "idlewatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace hv {

IdleWatch::IdleWatch(std::function<int()> minutes, std::function<bool()> inUse, QObject* parent)
    : QObject(parent), minutes_(std::move(minutes)), inUse_(std::move(inUse)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &IdleWatch::ranOut);
    QCoreApplication::instance()->installEventFilter(this);
    restart();
}

IdleWatch::~IdleWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void IdleWatch::restart() {
    const int minutes = minutes_();
    // The product is formed in 64 bits, as 40000 minutes of 60000 ms already exceed a 32-bit int.
    if (minutes <= 0)
        timer_.stop();
    else
        timer_.start(std::chrono::milliseconds(int64_t(minutes) * minuteMs_));
}

void IdleWatch::ranOut() {
    // Asked only when the time is up; if in use, a full new wait begins.
    if (inUse_()) {
        restart();
        return;
    }
    emit idle();
}

bool IdleWatch::eventFilter(QObject* watched, QEvent* e) {
    // Seen once per input: the application's filters run before the event reaches any window.
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (watched->isWidgetType() || watched->isWindowType()) restart();
        break;
    default:
        break;
    }
    // False lets the event go on to its receiver.
    return false;
}

} // namespace hv
