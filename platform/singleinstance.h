// One running Halvanto per user: a second start brings the first one's window to the front
// and ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QSocketNotifier;

namespace hv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the per-user channel; DefaultName() unless tests need their own.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;
    // The full path of the channel of this user's session: in the runtime folder, or keyed
    // on the user id in /tmp when there is none. It never depends on TMPDIR.
    static QString DefaultName();

    // True when another instance runs; it has then been asked to come to the front.
    bool anotherIsRunning();
    // Starts listening; from now on later starts raise `window`.
    bool listen(QWidget* window);

private:
    void bringToFront();

    QString name_;
    // The listening socket, its notifier, and the socket file it made (removed at the end
    // while it is still that file).
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray boundPath_;
    unsigned long long boundInode_ = 0;
    QPointer<QWidget> window_;
};

} // namespace hv
