// The commands on encrypted movies: Decrypt and the password queue.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include "core/cryptfile.h"
#include "core/filetypes.h"
#include "core/prompt.h"
#include "core/treedata.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "mainwindow.h"

namespace hv {

namespace {

// The commands that start a long operation or use the current movie.
const char* const LongCommands[] = {"Add1",    "Play1", "Encrypt1", "Decrypt1",         "Delete1",
                                    "Rename1", "Load1", "ClearPWQ", "Createthumbnail1", "Preferences1"};

QString WithExtension(const QString& path, const QString& extension) {
    QFileInfo info(path);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return info.path() + QLatin1Char('/') + name + extension;
}

} // namespace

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

void TForm1::Decrypt1Click() {
    if (busy_) return;
    const ListKind list = ActiveList();
    if (!CheckSingleSelection(list)) return;
    // The Movie Bin's entries arrive with the Movie Bin; until then a selection is the File Tree's.
    const QList<const TTreeData*> nodes = tree1_->selectedNodes();
    if (list != ListKind::FileTree || nodes.size() != 1) return;
    const TTreeData node = *nodes.first();
    if (node.IsFolder) {
        prompt_.error(QStringLiteral("No file selected"));
        return;
    }
    const QString source = node.Path + node.Name;
    if (!node.IsEncrypted) {
        prompt_.error(QStringLiteral("Selected file is not a HVX movie:\n\n") + QDir::toNativeSeparators(source));
        return;
    }
    const bool unlocked = UnlockMovie(source, app_.movie, app_.queue, prompt_);
    updateQueueCommands();
    if (!unlocked) return;

    FileDialogOptions save;
    save.title = QStringLiteral("Save decrypted movie");
    save.defaultExtension = QStringLiteral("avi");
    save.filter = QStringLiteral("AVI movie files (*.avi)|*.avi|All files (*.*)|*.*");
    save.fileName = WithExtension(source, QStringLiteral(".avi"));
    const std::optional<QString> chosen = prompt_.saveFile(save);
    if (!chosen) return;
    const QString output = QDir::fromNativeSeparators(*chosen);
    QApplication::processEvents();

    const CurrentMovie movie = app_.movie; // the loop lets events run; keep its own copy
    CryptResult r = runLongOperation(QStringLiteral("Decrypting"), output, [&](const CryptCallbacks& cb) {
        return DecryptMovieFile(source, output, movie, cb);
    });
    switch (r.status) {
    case CryptResult::Cancelled: prompt_.info(r.message); break;
    case CryptResult::Failed: prompt_.error(r.message); break;
    case CryptResult::Completed:
        tree1_->revealPath(output);
        prompt_.info(r.message);
        break;
    }
}

void TForm1::ClearPWQClick() {
    app_.queue.clear();
    updateQueueCommands();
}

void TForm1::updateQueueCommands() {
    findChild<QAction*>(QStringLiteral("ClearPWQ"))->setEnabled(!app_.queue.isEmpty() && !busy_);
}

} // namespace hv
