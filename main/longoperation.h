// The frame every long operation (Encrypt, Decrypt, the wipe, Add to Bin) runs in: the
// Progress window, Cancel, and no second long command while events run between chunks.
#pragma once

#include <QAction>
#include <QApplication>

#include "core/cryptfile.h"
#include "dialogs/progress.h"
#include "mainwindow.h"

namespace hv {

// The commands that start a long operation or use the current movie.
inline const char* const LongCommands[] = {"Add1",    "Play1", "Encrypt1", "Decrypt1",         "Delete1",
                                           "Rename1", "Load1", "ClearPWQ", "Createthumbnail1", "Preferences1"};

template <typename Loop>
auto TForm1::runLongOperation(const QString& caption, const QString& file, Loop loop) {
    // Events run between chunks: no second long command, and a close waits for the end.
    busy_ = true;
    QList<std::pair<QAction*, bool>> saved;
    for (const char* name : LongCommands) {
        QAction* a = findChild<QAction*>(QLatin1String(name));
        saved.append({a, a->isEnabled()});
        a->setEnabled(false);
    }
    progress_->start(caption, file);
    CryptCallbacks cb;
    cb.progress = [this](int percent) {
        progress_->setPosition(percent);
        QApplication::processEvents();
    };
    cb.cancelRequested = [this] { return progress_->cancelRequested(); };
    auto result = loop(cb);
    progress_->close();
    for (auto& [action, enabled] : saved) action->setEnabled(enabled);
    busy_ = false;
    if (closeWhenDone_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return result;
}

} // namespace hv
