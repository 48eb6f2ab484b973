// What the tests of the libmpv player share: a QApplication from the start, and waiting for the
// player with the event loop running.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace hvtest {

// Runs the event loop until the condition holds; false when it did not within a bound far
// above what any of the test movies needs.
inline bool eventually(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The player draws nowhere here: offscreen it decodes without a video output, and it plays
// sound into mpv's null output.
inline int RunPlayerTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("HALVANTO_MPV_AO")) qputenv("HALVANTO_MPV_AO", "null");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace hvtest
