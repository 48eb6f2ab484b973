// The commands on encrypted movies: Encrypt, Decrypt and the password queue.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include "binview.h"
#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/cryptfile.h"
#include "core/filetypes.h"
#include "core/movietype.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/treedata.h"
#include "dialogs/encrypt.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "longoperation.h"
#include "mainwindow.h"
#include "player/player.h"

namespace hv {

namespace {

QString WithExtension(const QString& path, const QString& extension) {
    QFileInfo info(path);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return info.path() + QLatin1Char('/') + name + extension;
}

// The outcome of Encrypt or Decrypt; a new file is selected in the File Tree first.
void Report(const CryptResult& r, const QString& output, FileTreeView* tree, Prompt& prompt) {
    switch (r.status) {
    case CryptResult::Cancelled: prompt.info(r.message); break;
    case CryptResult::Failed: prompt.error(r.message); break;
    case CryptResult::Completed:
        tree->revealPath(output);
        prompt.info(r.message);
        break;
    }
}

} // namespace

void TForm1::beginLongOperation(const QString& caption, const QString& file) {
    // Events run between chunks: no second long command, and a close waits for the end.
    busy_ = true;
    savedCommands_.clear();
    for (const char* name : LongCommands) {
        QAction* a = findChild<QAction*>(QLatin1String(name));
        savedCommands_.append({a, a->isEnabled()});
        a->setEnabled(false);
    }
    progress_->start(caption, file);
}

void TForm1::endLongOperation() {
    progress_->close();
    for (auto& [action, enabled] : savedCommands_) action->setEnabled(enabled);
    savedCommands_.clear();
    busy_ = false;
    updateQueueCommands(); // the queue may have been cleared meanwhile
    if (closeWhenDone_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

std::optional<TTreeData> TForm1::singleSelected(ListKind list) const {
    if (list == ListKind::FileTree) {
        const QList<const TTreeData*> nodes = tree1_->selectedNodes();
        if (nodes.size() != 1) return std::nullopt;
        return *nodes.first();
    }
    const std::vector<int> rows = tree2_->selectedRowsInOrder();
    if (rows.size() != 1) return std::nullopt;
    return tree2_->binModel()->entry(rows.front()).data;
}

std::optional<TTreeData> TForm1::selectedFile() {
    const ListKind list = ActiveList();
    if (!CheckSingleSelection(list)) return std::nullopt;
    const std::optional<TTreeData> selected = singleSelected(list);
    if (!selected) return std::nullopt;
    const TTreeData& node = *selected;
    if (node.IsFolder) {
        prompt_.error(QStringLiteral("No file selected"));
        return std::nullopt;
    }
    if (!node.pathIsText()) {
        prompt_.error(PathNotTextMessage(node.Path, node.Name, node.RawPath));
        return std::nullopt;
    }
    return node;
}

void TForm1::Encrypt1Click() {
    if (busy_) return;
    QApplication::processEvents();
    const std::optional<TTreeData> selected = selectedFile();
    if (!selected) return;
    const TTreeData& node = *selected;
    const QString source = node.Path + node.Name;
    // Any movie the frame reader opens with a picture is taken; what is not a movie is named,
    // with the reason, when the preview cannot open it.
    if (node.IsEncrypted) {
        prompt_.error(QStringLiteral("Cannot encrypt ") + node.Name +
                      QStringLiteral(": it is an encrypted movie already."));
        return;
    }

    encrypt_->setWindowTitle(QStringLiteral("Encrypt ") + ShownName(QFileInfo(source).fileName()));
    status_->start(QStringLiteral("Loading movie file..."), ShownPath(source));
    QString openError;
    const bool opened = encrypt_->openMovie(source, &openError);
    status_->close();
    if (!opened) {
        prompt_.error(openError);
        return;
    }
    QApplication::processEvents();
    if (encrypt_->exec() != QDialog::Accepted) return;

    const int kind = encrypt_->kind();
    QString password = encrypt_->takePassword();
    std::optional<SecureBytes> keyBytes = ToWindows1252(password);
    BlankSecret(password);
    if (!keyBytes) return; // the dialog does not let such a password through
    app_.thumbnailStream = encrypt_->thumbnail();
    QApplication::processEvents();

    FileDialogOptions save;
    save.title = QStringLiteral("Save encrypted movie");
    if (kind == 0) {
        save.defaultExtension = QStringLiteral("hvx");
        save.filter = QStringLiteral("Halvanto files (*.hvx)|*.hvx|All files (*.*)|*.*");
        save.fileName = WithExtension(source, QStringLiteral(".hvx"));
    } else {
        save.defaultExtension = QStringLiteral("exe");
        save.filter = QStringLiteral("Self-Playing files (*.exe)|*.exe|All files (*.*)|*.*");
        save.fileName = WithExtension(source, QStringLiteral(".exe"));
    }
    const std::optional<SaveFileChoice> chosen = prompt_.saveFile(save);
    if (!chosen) {
        BlankSecret(*keyBytes);
        return;
    }
    EncryptJob job;
    job.source = source;
    job.output = QDir::fromNativeSeparators(chosen->path);
    OutputRules rules;
    rules.replace = chosen->replaceConfirmed;
    if (kind == 1)
        job.stub = QFileInfo(app_.programPath).absolutePath() + QLatin1Char('/') +
                   QLatin1String(StubFileName(app_.settings.SelfPlaying));
    job.thumbnail = app_.thumbnailStream;
    job.password = std::move(*keyBytes);
    QApplication::processEvents();

    CurrentMovie movie;
    const int forgotten = secretsForgotten_;
    CryptResult r = runLongOperation(QStringLiteral("Encrypting"), job.output, [&](const CryptCallbacks& cb) {
        return EncryptMovieFile(job, app_.prng, movie, cb, rules);
    });
    // The key of the new movie is not kept when the user left while it was made.
    if (r.ok() && forgotten == secretsForgotten_) app_.movie = movie;
    Report(r, job.output, tree1_, prompt_);
}

void TForm1::Decrypt1Click() {
    if (busy_) return;
    const std::optional<TTreeData> selected = selectedFile();
    if (!selected) return;
    const TTreeData& node = *selected;
    const QString source = node.Path + node.Name;
    if (!node.IsEncrypted) {
        prompt_.error(QStringLiteral("Selected file is not a HVX movie:\n\n") + QDir::toNativeSeparators(source));
        return;
    }
    const bool unlocked = UnlockMovie(source, app_.movie, app_.queue, prompt_);
    updateQueueCommands();
    if (!unlocked) return;

    // The movie goes back under its own type, told by its first bytes; AVI when none is known.
    const MovieType type = DetectMovieType(ReadMovieHead(source, app_.movie, MovieTypeHeadBytes));
    FileDialogOptions save;
    save.title = QStringLiteral("Save decrypted movie");
    save.defaultExtension = type.extension;
    save.filter = type.filter + QStringLiteral("|All files (*.*)|*.*");
    save.fileName = WithExtension(source, QLatin1Char('.') + type.extension);
    const std::optional<SaveFileChoice> chosen = prompt_.saveFile(save);
    if (!chosen) return;
    const QString output = QDir::fromNativeSeparators(chosen->path);
    OutputRules rules;
    rules.replace = chosen->replaceConfirmed;
    QApplication::processEvents();

    const CurrentMovie movie = app_.movie; // the loop lets events run; keep its own copy
    CryptResult r = runLongOperation(QStringLiteral("Decrypting"), output, [&](const CryptCallbacks& cb) {
        return DecryptMovieFile(source, output, movie, cb, rules);
    });
    Report(r, output, tree1_, prompt_);
}

void TForm1::ClearPWQClick() { forgetSecrets(); }

void TForm1::forgetSecrets() {
    ++secretsForgotten_;
    app_.queue.clear();
    // Nor does a key of a movie unlocked before stay in memory: neither the current movie's nor
    // the copies the decrypting media source holds (unless a movie is opening or open in the
    // player).
    WipeBytes(app_.movie.key.data(), app_.movie.key.size());
    if (!playing_) player_->hvxMovie().forgetKey();
    updateQueueCommands();
}

void TForm1::updateQueueCommands() {
    findChild<QAction*>(QStringLiteral("ClearPWQ"))->setEnabled(!app_.queue.isEmpty() && !busy_);
}

} // namespace hv
