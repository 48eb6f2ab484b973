// The clock of "minutes without use": every key press or mouse click in any of the program's
// windows starts it again, and so does a movie that is still playing when it runs out. When it
// runs out with nothing in use, idle() is sent once; the next use starts it again.
#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

namespace hv {

class IdleWatch : public QObject {
    Q_OBJECT
public:
    // `minutes` gives the wait, read at every start (0: never); `inUse` tells whether something
    // that counts as use without input (a playing movie) is going on.
    IdleWatch(std::function<int()> minutes, std::function<bool()> inUse, QObject* parent = nullptr);
    ~IdleWatch() override;

    // Starts the wait again, as a use does; also after the wait was changed.
    void restart();
    bool waiting() const { return timer_.isActive(); }
    // The length of a minute, shortened by tests.
    void setMinuteLength(int milliseconds) { minuteMs_ = milliseconds; }

signals:
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ranOut();

    std::function<int()> minutes_;
    std::function<bool()> inUse_;
    QTimer timer_;
    int minuteMs_ = 60 * 1000;
};

} // namespace hv
