// Create thumbnail: the user picks a frame of a plain movie of the Movie Bin in one of the
// thumbnail dialogs; the capture becomes the movie's side file and the entry shows it.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPersistentModelIndex>

#include "binmodel.h"
#include "binview.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/thumbnail.h"
#include "core/treedata.h"
#include "dialogs/avithumb.h"
#include "dialogs/progress.h"
#include "dialogs/thumb.h"
#include "mainwindow.h"

namespace hv {

namespace {

// Why a side file was not written, under the message that names it.
QString SaveFailureReason(OutputError error) {
    switch (error) {
    case OutputError::Exists: return QStringLiteral("A file of that name appeared meanwhile and was left as it is.");
    case OutputError::IsFolder: return QStringLiteral("A folder has that name.");
    case OutputError::SameAsInput: return QStringLiteral("That name is the movie's own.");
    case OutputError::Create: return QStringLiteral("The file cannot be created in that folder.");
    case OutputError::Write: return QStringLiteral("The file cannot be written.");
    case OutputError::None: break;
    }
    return QString();
}

} // namespace

void TForm1::Createthumbnail1Click() {
    if (busy_) return;
    if (!CheckSingleSelection(ListKind::MovieBin)) return;
    const std::vector<int> rows = tree2_->selectedRowsInOrder();
    if (rows.size() != 1) return;
    BinModel* bin = tree2_->binModel();
    const TTreeData entry = bin->entry(rows.front()).data;
    if (entry.IsFolder) {
        prompt_.error(QStringLiteral("No file selected"));
        return;
    }
    if (entry.IsEncrypted) {
        prompt_.error(QStringLiteral("Encrypted movies already have a thumbnail"));
        return;
    }
    if (!entry.pathIsText()) {
        prompt_.error(PathNotTextMessage(entry.Path, entry.Name, entry.RawPath));
        return;
    }
    const QString path = entry.fullPath();
    const QString side = ThumbnailSidePath(path);
    OutputRules rules;
    rules.inputs = {path};
    const auto saveFailed = [&](OutputError error) {
        prompt_.info(QStringLiteral("Error saving thumbnail file:\n\n") + ShownPath(side) + QStringLiteral("\n\n") +
                     SaveFailureReason(error));
    };
    // A name the file cannot take is said before the user picks a frame for it.
    rules.replace = true;
    if (const OutputError refused = CheckOutputFile(side, rules); refused != OutputError::None) {
        saveFailed(refused);
        return;
    }
    rules.replace = false;
    if (QFileInfo::exists(side)) {
        if (prompt_.message(MsgIcon::Question,
                            QStringLiteral("Overwrite existing thumbnail file?\n\n") + ShownPath(side),
                            MsgButtons::OkCancel) != MsgResult::Ok)
            return;
        rules.replace = true;
    }
    // The dialogs let events run; the entry is found again afterwards wherever it went.
    const QPersistentModelIndex at = bin->index(rows.front(), BinModel::PathColumn);

    QApplication::processEvents();
    status_->start(QStringLiteral("Loading movie file..."), ShownPath(path));
    ThumbDialog* dialog;
    QString openError;
    bool opened;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("avi")) {
        aviThumb_->setFileName(path);
        opened = aviThumb_->openDevice(&openError);
        dialog = aviThumb_.get();
    } else {
        opened = thumb_->LoadMovie(path, &openError);
        dialog = thumb_.get();
    }
    status_->close();
    if (!opened) {
        prompt_.error(openError);
        return;
    }
    QApplication::processEvents();
    busy_ = true; // nothing else runs a command on the bin while the dialog is up
    const int answer = dialog->exec();
    busy_ = false;
    if (closeWhenDone_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    if (answer != QDialog::Accepted) return;
    app_.thumbnailStream = dialog->thumbnail();

    QApplication::processEvents();
    if (const OutputError e = SaveThumbnailFile(side, app_.thumbnailStream, rules); e != OutputError::None) {
        saveFailed(e);
        return;
    }
    if (at.isValid()) {
        // The entry gets a buffer, and its box goes off and on: the new side file is read and shown.
        if (bin->entry(at.row()).state == ThumbnailState::Unavailable)
            bin->setThumbnail(at.row(), ThumbnailState::Hidden, QByteArray());
        Tree2Checked(at.row(), false);
        if (at.isValid()) Tree2Checked(at.row(), true);
    }
    prompt_.info(QStringLiteral("Thumbnail saved to ") + ShownPath(side));
}

} // namespace hv
