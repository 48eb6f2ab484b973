// Test movies that carry their own frame numbers, made with the ffmpeg command-line tool.
#pragma once

#include <gtest/gtest.h>

#include "../support/numberedframes.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace hvtest {

inline bool runFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(HV_FFMPEG), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    // Generous bound for a slow machine; the movies take well under a second each.
    if (!ffmpeg.waitForFinished(120000)) return false;
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace hvtest
