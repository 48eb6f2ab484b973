// The commands that change files and folders on disk: Delete (trash, normal, one-pass wipe),
// Rename, Create and Remove folder, and Drive stats.
#include <cerrno>
#include <climits>
#include <cstring>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>
#include <QStorageInfo>
#include <QTreeView>
#include <sys/stat.h>
#include <unistd.h>

#include "binview.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/thumbnail.h"
#include "core/treedata.h"
#include "core/wipe.h"
#include "dialogs/delwipe.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "longoperation.h"
#include "mainwindow.h"
#include "platform/filecommit.h"
#include "platform/trash.h"

namespace hv {

namespace {

QString ListName(ListKind list) {
    return list == ListKind::FileTree ? QStringLiteral("File Tree") : QStringLiteral("Movie Bin");
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file the user may not change: the owner's write permission is off (the read-only mark of
// the file, whoever runs the program). A link is judged by itself, never by its target.
bool IsReadOnly(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return (st.st_mode & S_IWUSR) == 0;
}

// Whether `path` still names the file the user chose (or nothing at all, which the deletion
// itself then reports): a file put under the name meanwhile is not the one to delete.
bool StillChosen(const QString& path, const std::optional<FileId>& chosen) {
    const std::optional<FileId> now = FileIdOf(path);
    return !now || now == chosen;
}

QString ReplacedText() {
    return QStringLiteral("Another file was put under its name after it was chosen; that file is left alone.");
}

// Whether the last component of `path` is longer than its folder's file system allows.
bool NameTooLong(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    const qsizetype slash = local.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : local.left(slash);
    long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    return local.size() - slash - 1 > limit;
}

// Gives the owner write permission back. Empty on success, else why not.
QString ClearReadOnly(const QString& path) {
    struct stat st {};
    const QByteArray local = QFile::encodeName(path);
    if (::lstat(local.constData(), &st) != 0 || ::chmod(local.constData(), (st.st_mode & 07777) | S_IWUSR) != 0)
        return SystemError(errno);
    return {};
}

} // namespace

TDeleteForm* TForm1::deleteForm() const { return delete_.get(); }

// Takes out every Movie Bin entry whose full path is exactly `path`.
void TForm1::binRemovePath(const QString& path) {
    tree2_->removeEntriesWithPath(path);
    UpdateStatusBar();
}

// Every Movie Bin entry of exactly `oldPath` takes `newName`; the sort mark moves to Unsorted.
void TForm1::binRenamePath(const QString& oldPath, const QString& newName) {
    tree2_->renameEntries(oldPath, newName);
    tree2_->viewport()->update();
    UpdateStatusBar();
}

bool TForm1::wipeFile(const QString& path, const std::optional<FileId>& chosen, QString* reason) {
    FileWipe wipe;
    if (!(chosen ? wipe.open(path, *chosen) : wipe.open(path))) {
        *reason = wipe.reason();
        return false;
    }
    const WipeResult r = runLongOperation(QStringLiteral("Wiping"), ShownPath(path), [&](const CryptCallbacks& cb) {
        // The bar moves in whole percent; events run at least every few milliseconds, not
        // after each of the many small chunks of a large file, which would cost throughput.
        int shown = -1;
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        WipeCallbacks w;
        w.cancelRequested = cb.cancelRequested;
        w.progress = [&](int64_t, int percent) {
            if (percent == shown && sinceEvents.elapsed() < 10) return;
            shown = percent;
            cb.progress(percent);
            sinceEvents.restart();
        };
        return wipe.run(app_.prng, w);
    });
    if (r.status == WipeResult::Cancelled) {
        prompt_.info(QStringLiteral("File wipe cancelled"));
        return false;
    }
    *reason = r.reason;
    return r.status == WipeResult::Deleted;
}

bool TForm1::deleteWithMethod(int method, const QString& path, const std::optional<FileId>& chosen, QString* reason) {
    if (method != 2 && !StillChosen(path, chosen)) {
        *reason = ReplacedText();
        return false;
    }
    switch (method) {
    case 0: return MoveToTrash(path, reason);
    case 1: {
        if (::unlink(QFile::encodeName(path).constData()) == 0) return true;
        *reason = SystemError(errno);
        return false;
    }
    case 2: return wipeFile(path, chosen, reason);
    default: return false;
    }
}

void TForm1::Delete1Click() {
    if (busy_) return;
    const ListKind list = ActiveList();
    if (!CheckSingleSelection(list)) return;
    const std::optional<TTreeData> selected = singleSelected(list);
    if (!selected) return;
    const TTreeData node = *selected;
    if (node.IsFolder) {
        prompt_.error(QStringLiteral("No file selected in File Tree"));
        return;
    }
    if (!node.pathIsText()) {
        prompt_.error(PathNotTextMessage(node.Path, node.Name, node.RawPath));
        return;
    }
    const QString path = node.fullPath();
    const QString side = ThumbnailSidePath(path);
    const bool sideExists = QFileInfo::exists(side);
    // The files the user chose, by identity: the dialog gives time to put others under the names.
    const std::optional<FileId> chosen = FileIdOf(path);
    const std::optional<FileId> chosenSide = sideExists ? FileIdOf(side) : std::nullopt;

    delete_->setWindowTitle(QStringLiteral("Delete file in ") + ListName(list));
    delete_->setFileName(node.Name);
    delete_->setMethod(app_.settings.DeleteMethod);
    delete_->setDeleteReadOnly(app_.settings.DeleteReadOnly);
    delete_->setDeleteThumbnail(app_.settings.DeleteThumbnail);
    if (delete_->exec() != QDialog::Accepted) return;
    const int method = delete_->method();
    if (method >= 0) app_.settings.DeleteMethod = method;
    app_.settings.DeleteReadOnly = delete_->deleteReadOnly();
    app_.settings.DeleteThumbnail = delete_->deleteThumbnail();
    QApplication::processEvents();
    if (busy_) return; // a long command started while the events ran
    const bool withSide = sideExists && app_.settings.DeleteThumbnail;
    // Nothing goes, nor loses its read-only mark, unless the names still stand for the files
    // chosen.
    const QString nothingDeleted = QStringLiteral("\nNothing was deleted.");
    if (!StillChosen(path, chosen)) {
        prompt_.error(QStringLiteral("Error deleting ") + ShownPath(path) + QStringLiteral("\n") + ReplacedText() +
                      nothingDeleted);
        return;
    }
    if (withSide && !StillChosen(side, chosenSide)) {
        prompt_.error(QStringLiteral("Error deleting thumbnail: ") + ShownPath(side) + QStringLiteral("\n") +
                      ReplacedText() + nothingDeleted);
        return;
    }

    if (IsReadOnly(path)) {
        if (!app_.settings.DeleteReadOnly) {
            prompt_.error(QStringLiteral("No permission to delete read-only file:\n") + ShownPath(path));
            return;
        }
        if (QString why = ClearReadOnly(path); !why.isEmpty()) {
            prompt_.error(QStringLiteral("Error deleting ") + ShownPath(path) +
                          QStringLiteral("\nThe read-only mark "
                                         "could not be cleared: ") +
                          why);
            return;
        }
    }
    if (withSide && IsReadOnly(side)) {
        if (!app_.settings.DeleteReadOnly) {
            prompt_.error(QStringLiteral("No permission to delete read-only thumbnail file:\n") + ShownPath(side));
            return;
        }
        if (QString why = ClearReadOnly(side); !why.isEmpty()) {
            prompt_.error(QStringLiteral("Error deleting thumbnail: ") + ShownPath(side) +
                          QStringLiteral("\nThe read-only mark could not be cleared: ") + why);
            return;
        }
    }

    QString reason;
    if (!deleteWithMethod(method, path, chosen, &reason)) {
        QString text = QStringLiteral("Error deleting ") + ShownPath(path);
        if (!reason.isEmpty()) text += QStringLiteral("\n") + reason;
        prompt_.error(text);
        return;
    }
    if (withSide && !deleteWithMethod(method, side, chosenSide, &reason)) {
        QString text = QStringLiteral("Error deleting thumbnail: ") + ShownPath(side);
        if (!reason.isEmpty()) text += QStringLiteral("\n") + reason;
        prompt_.error(text);
        return;
    }
    tree1_->deleteNodeWithPath(path);
    binRemovePath(path);
    if (withSide) tree1_->deleteNodeWithPath(side);
    UpdateStatusBar();
}

void TForm1::Rename1Click() {
    if (busy_) return;
    const ListKind list = ActiveList();
    const QString name = ListName(list);
    const qsizetype n =
        list == ListKind::FileTree ? tree1_->selectedNodes().size() : qsizetype(tree2_->selectedRowsInOrder().size());
    if (n == 0) {
        prompt_.error(QStringLiteral("No files selected in ") + name);
        return;
    }
    if (n > 1) {
        prompt_.error(QStringLiteral("More than one file selected in ") + name);
        return;
    }
    const std::optional<TTreeData> selected = singleSelected(list);
    if (!selected) return;
    const TTreeData node = *selected;
    if (node.Name.isEmpty() || IsDriveRoot(node.fullPath())) {
        prompt_.error(QStringLiteral("Cannot rename root directory: ") + ShownPath(node.fullPath()));
        return;
    }
    if (!node.pathIsText()) {
        prompt_.error(PathNotTextMessage(node.Path, node.Name, node.RawPath));
        return;
    }
    const std::optional<QString> answer =
        prompt_.inputBox(QStringLiteral("Rename file in ") + name, QStringLiteral("Enter new name:"), node.Name);
    if (!answer || answer->isEmpty()) return;
    QApplication::processEvents();
    if (busy_) return;
    // "/" separates folders here as "\" and ":" do on Windows: none can be part of a name.
    if (answer->contains(QLatin1Char('\\')) || answer->contains(QLatin1Char(':')) ||
        answer->contains(QLatin1Char('/')) || *answer == QLatin1String(".") || *answer == QLatin1String("..")) {
        prompt_.error(QStringLiteral("Invalid characters in file name"));
        return;
    }
    const QString oldPath = node.fullPath();
    const QString newPath = node.Path + *answer;
    if (newPath == oldPath) return;
    const QString oldSide = ThumbnailSidePath(oldPath), newSide = ThumbnailSidePath(newPath);
    const bool sideExists = QFileInfo::exists(oldSide);
    // The side file must be able to follow: a name that fits only without ".htn" would part
    // the movie from its thumbnail.
    if (sideExists && NameTooLong(newSide)) {
        prompt_.error(QStringLiteral("Error renaming ") + ShownPath(oldPath) + QStringLiteral(" to ") +
                      ShownPath(newPath) + QStringLiteral("\nIts thumbnail file ") + ShownPath(oldSide) +
                      QStringLiteral(" cannot take the name ") + ShownPath(newSide) +
                      QStringLiteral(": the name is too long. Nothing was renamed."));
        return;
    }
    const RenameOutcome renamed = RenameNoReplace(oldPath, newPath);
    const int error = errno;
    if (renamed != RenameOutcome::Renamed) {
        prompt_.error(QStringLiteral("Error renaming ") + ShownPath(oldPath) + QStringLiteral(" to ") +
                      ShownPath(newPath) + QStringLiteral("\n") +
                      (renamed == RenameOutcome::TargetExists ? QStringLiteral("A file or folder of that name exists "
                                                                               "already.")
                                                              : SystemError(error)));
        return;
    }
    if (sideExists) {
        const RenameOutcome sideRenamed = RenameNoReplace(oldSide, newSide);
        const int sideError = errno;
        if (sideRenamed == RenameOutcome::TargetExists)
            prompt_.info(QStringLiteral("The thumbnail file could not follow the renamed movie, because ") +
                         ShownPath(newSide) + QStringLiteral(" exists already; it keeps its name:\n") +
                         ShownPath(oldSide));
        else if (sideRenamed == RenameOutcome::Failed)
            prompt_.error(QStringLiteral("The thumbnail file ") + ShownPath(oldSide) +
                          QStringLiteral(" keeps its name: it could not be renamed to ") + ShownPath(newSide) +
                          QStringLiteral("\n") + SystemError(sideError));
    }
    tree1_->revealPath(newPath);
    binRenamePath(oldPath, *answer);
    tree2_->viewport()->update();
}

void TForm1::Create1Click() {
    const TTreeData* node = tree1_->focusedNode();
    if (!node) {
        prompt_.error(QStringLiteral("No drive selected"));
        return;
    }
    const QString start = WithTrailingSlash(node->IsFolder ? node->fullPath() : node->Path);
    const std::optional<QString> answer =
        prompt_.inputBox(QStringLiteral("Create Directory"), QStringLiteral("Enter new directory name:"),
                         QDir::toNativeSeparators(start));
    if (!answer || answer->isEmpty()) return;
    // A relative answer is taken inside the folder the box started with.
    const QString folder = QDir::cleanPath(QDir(start).absoluteFilePath(QDir::fromNativeSeparators(*answer)));
    if (!QDir().mkpath(folder)) {
        prompt_.error(QStringLiteral("Error creating ") + *answer);
        return;
    }
    tree1_->revealPath(folder);
}

void TForm1::Remove1Click() {
    const TTreeData* focused = tree1_->focusedNode();
    if (!focused || !focused->IsFolder) {
        prompt_.error(QStringLiteral("No directory selected"));
        return;
    }
    const TTreeData node = *focused;
    const QString path = node.fullPath();
    if (node.Name.isEmpty() || IsDriveRoot(path) || QDir::cleanPath(path) == QLatin1String("/")) {
        prompt_.error(QStringLiteral("Cannot remove root directory: ") + ShownPath(path));
        return;
    }
    if (!node.pathIsText()) {
        prompt_.error(PathNotTextMessage(node.Path, node.Name, node.RawPath));
        return;
    }
    // The process's working folder stays where it is: a folder in use can be removed here, and
    // a relative path must never come to mean something else.
    if (::rmdir(QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        prompt_.error(QStringLiteral("Error removing directory: ") + ShownPath(path) + QStringLiteral("\n") +
                      QStringLiteral("Only empty directories ") + QStringLiteral("can be removed with this function") +
                      QStringLiteral(" (") + SystemError(error) + QStringLiteral(")"));
        return;
    }
    tree1_->deleteFocusedNode();
    UpdateStatusBar();
}

void TForm1::Drivestats1Click() {
    const TTreeData* node = tree1_->focusedNode();
    if (!node) {
        prompt_.error(QStringLiteral("No drive selected"));
        return;
    }
    // The volume holding the node, named by its mount point ("Drive /media/usb").
    // A node whose folder went away meanwhile still names its volume through its parents.
    QString path = node->pathIsText() ? node->fullPath() : QFile::decodeName(node->localPath());
    while (!QFileInfo::exists(path) && QDir::cleanPath(path) != QLatin1String("/"))
        path = QFileInfo(QDir::cleanPath(path)).path();
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady() || !QFileInfo(volume.rootPath()).isDir()) {
        prompt_.info(QStringLiteral("Drive ") + ShownPath(volume.isValid() ? volume.rootPath() : path) +
                     QStringLiteral(" not ready"));
        return;
    }
    const qint64 free = volume.bytesAvailable(), size = volume.bytesTotal();
    const double percent = size > 0 ? double(free) * 100.0 / double(size) : 0.0;
    const QLocale locale;
    prompt_.info(QStringLiteral("Drive ") + ShownPath(volume.rootPath()) + QStringLiteral("\nDisk size: ") +
                 locale.toString(size) + QStringLiteral("\nBytes free: ") + locale.toString(free) +
                 QStringLiteral(" (") + locale.toString(percent, 'f', 1) + QStringLiteral("%)"));
}

} // namespace hv
