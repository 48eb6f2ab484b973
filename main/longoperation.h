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
    beginLongOperation(caption, file);
    // These loops know their total (the file's length) from the start: the bar counts from 0.
    progress_->setPosition(0);
    CryptCallbacks cb;
    cb.progress = [this](int percent) {
        progress_->setPosition(percent);
        QApplication::processEvents();
    };
    cb.cancelRequested = [this] { return progress_->cancelRequested(); };
    auto result = loop(cb);
    endLongOperation();
    return result;
}

} // namespace hv
