// The Movie Bin's commands: Add to Bin with its folder walk, drops from other programs, Load
// and Save of list files, Remove, Clear, Select all, and the thumbnails of its entries.
#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

#include "binview.h"
#include "core/binlist.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/safeoutput.h"
#include "core/thumbnail.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "mainwindow.h"
#include "platform/folderlist.h"
#include "platform/readfile.h"

namespace hv {

namespace {

// The Load and Save dialogs: list files, starting in the folder last used.
FileDialogOptions BinDialogOptions(const QString& title, const QString& folder) {
    FileDialogOptions o;
    o.title = title;
    o.defaultExtension = QStringLiteral("hmb");
    o.filter = QStringLiteral("Movie Bin files (*.hmb)|*.hmb|All files (*.*)|*.*");
    o.folder = folder;
    return o;
}

// The folder of a file, with its trailing "/".
QString FolderOfFile(const QString& path) { return WithTrailingSlash(QFileInfo(path).absolutePath()); }

// The entries Save left out, named with their line breaks written out: at most ten, then how
// many more.
QString LeftOutText(const QList<QByteArray>& leftOut) {
    QString text = QStringLiteral("A list file cannot hold a name with a line break in it; these %1 entries were "
                                  "left out:")
                       .arg(leftOut.size());
    for (qsizetype i = 0; i < leftOut.size() && i < 10; ++i) {
        text += QLatin1Char('\n') + ShownPath(QFile::decodeName(leftOut[i]));
    }
    if (leftOut.size() > 10) text += QStringLiteral("\n... and %1 more").arg(leftOut.size() - 10);
    return text;
}

bool IsExeName(const QString& name) { return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive); }

} // namespace

void TForm1::Add1Click() {
    if (busy_) return;
    if (!tree1_->checkNoAncestorSelected(prompt_)) return;
    QList<TTreeData> nodes;
    for (const TTreeData* n : tree1_->selectedNodes()) nodes.append(*n);
    addToBin(nodes);
}

// What one Add to Bin carries through its walk.
struct TForm1::BinWalk {
    explicit BinWalk(BinModel* model) : bin(model) {}
    int added = 0;
    std::set<std::string> visited;  // the real paths of the folders walked
    std::vector<uint64_t> skipped;  // the devices of the kernel's pseudo file systems
    BinModel* bin;
    BinBatches pending;
};

void TForm1::addToBin(const QList<TTreeData>& nodes) {
    if (busy_) return;
    tree2_->selectUnsorted();
    BinModel* bin = tree2_->binModel();
    int skipped = 0;
    BinWalk walk(bin);
    walk.skipped = PseudoFileSystemDevices();
    beginLongOperation(QStringLiteral("Loading file list..."), QString());
    for (const TTreeData& node : nodes) {
        if (progress_->cancelRequested()) break;
        if (node.IsFolder) {
            // Walked under its real path: a folder picked through a link gives the entries of
            // the folder itself, each under the path the file really has.
            std::error_code error;
            const QByteArray real = QByteArray::fromStdString(
                std::filesystem::canonical(node.localPath().toStdString(), error).string());
            if (error)
                gatherFolder(node.localPath(), node.pathIsText(), walk);
            else
                gatherFolder(real, QFile::encodeName(QFile::decodeName(real)) == real, walk);
            continue;
        }
        // The self-playing test opens the file: not by a name that may be another file's.
        if ((!node.pathIsText() && IsExeName(node.Name)) ||
            !MatchesTypeFilter(node.fullPath(), ListKind::MovieBin, app_.settings)) {
            ++skipped;
            continue;
        }
        walk.pending.add(*bin, MakeBinEntry(node));
        ++walk.added;
    }
    walk.pending.flush(*bin); // what was found before a Cancel stays
    endLongOperation();
    UpdateStatusBar();
    if (app_.settings.AddBinCount) {
        QString text = QStringLiteral("Movie files added to Movie Bin: %1").arg(walk.added);
        if (skipped > 0) text += QStringLiteral("\nNon-movie files skipped: %1").arg(skipped);
        prompt_.info(text);
    }
}

// Every file below the folder that passes the Movie Bin's filter, a subfolder's files before
// the entries that follow the subfolder. Events run once per folder, which is where Cancel is
// seen. Links to folders are not followed, nor is the kernel's pseudo file systems' tree
// entered: every entry is a file of the user's under its real path, and the walk ends.
void TForm1::gatherFolder(QByteArray localFolder, bool isText, BinWalk& walk) {
    if (!localFolder.endsWith('/')) localFolder += '/';
    const QString folder = QFile::decodeName(localFolder);
    progress_->setFile(folder);
    QApplication::processEvents();
    if (progress_->cancelRequested()) return;
    struct stat st {};
    if (::stat(localFolder.constData(), &st) == 0 &&
        std::find(walk.skipped.begin(), walk.skipped.end(), uint64_t(st.st_dev)) != walk.skipped.end())
        return;
    // Two ways into one folder (a bind mount) would walk it twice.
    std::error_code error;
    const std::string real = std::filesystem::canonical(localFolder.toStdString(), error).string();
    if (!error && !walk.visited.insert(real).second) return;
    BinModel& bin = *walk.bin;
    const std::vector<FolderEntry> entries = ListFolder(localFolder);
    // The side files this folder holds, from the listing itself: one look at the disk less per
    // movie. A link is looked at as before (it may lead nowhere).
    std::unordered_set<QByteArray> sideFiles, sideLinks;
    for (const FolderEntry& entry : entries)
        if (entry.localName.endsWith(".htn")) (entry.isLink ? sideLinks : sideFiles).insert(entry.localName);
    int sinceEvents = 0;
    for (const FolderEntry& entry : entries) {
        const bool text = isText && entry.nameIsText;
        if (entry.isFolder) {
            if (entry.isLink) continue;
            gatherFolder(localFolder + entry.localName, text, walk);
            if (progress_->cancelRequested()) return;
            continue;
        }
        // Cancel and repaint stay quick in a folder of many thousand files too.
        if (++sinceEvents == 256) {
            sinceEvents = 0;
            QApplication::processEvents();
            if (progress_->cancelRequested()) return;
        }
        // An .exe is opened to be recognised: not by a name that may be another file's.
        if (!text && IsExeName(entry.name)) continue;
        // Only an .exe is looked at by its whole path (it is opened); every other type is
        // told by the extension, which the name alone gives.
        if (!MatchesTypeFilter(IsExeName(entry.name) ? folder + entry.name : entry.name, ListKind::MovieBin,
                               app_.settings))
            continue;
        TTreeData d;
        d.Path = folder;
        d.Name = entry.name;
        if (!text) d.RawPath = localFolder + entry.localName;
        d.Size = entry.size;
        d.DateText = FormatFileTime(entry.lastWrite);
        d.IsMovie = true;
        d.IsEncrypted = HasEncryptedExtension(entry.name);
        if (sideFiles.empty() && sideLinks.empty()) {
            walk.pending.add(bin, MakeBinEntry(std::move(d), false));
        } else {
            const QByteArray side = entry.localName + ".htn";
            walk.pending.add(bin, sideLinks.count(side) ? MakeBinEntry(std::move(d))
                                                        : MakeBinEntry(std::move(d), sideFiles.count(side) > 0));
        }
        ++walk.added;
    }
}

void TForm1::addDroppedFiles(const QStringList& paths) {
    if (busy_) return;
    QList<TTreeData> nodes;
    for (const QString& raw : paths) {
        const QFileInfo info(raw);
        if (!info.exists()) continue;
        TTreeData d;
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            d.Path = WithTrailingSlash(info.absolutePath());
            d.Name = info.fileName();
            if (d.Name.isEmpty()) d.Path = WithTrailingSlash(path); // a root
            d.IsFolder = true;
        } else {
            d.Path = FolderOfFile(path);
            d.Name = info.fileName();
            d.Size = info.size();
            d.DateText = FormatFileTime(info.lastModified());
            d.IsMovie = MatchesTypeFilter(path, ListKind::FileTree, app_.settings);
            d.IsEncrypted = d.IsMovie && HasEncryptedExtension(d.Name);
        }
        nodes.append(d);
    }
    // As in the File Tree: a folder and something inside it are not taken together.
    for (const TTreeData& n : nodes) {
        for (const TTreeData& p : nodes) {
            if (!p.IsFolder || &p == &n) continue;
            const QString folder = WithTrailingSlash(p.fullPath());
            if (n.fullPath().startsWith(folder)) {
                prompt_.error(
                    QStringLiteral("Error: Cannot select item \"%1\" and its parent directory \"%2\" at the same time.")
                        .arg(ShownName(n.Name), ShownPath(p.fullPath())));
                return;
            }
        }
    }
    addToBin(nodes);
}

void TForm1::LoadBinList(const QString& listFile) {
    if (busy_) return;
    app_.settings.LastBinDir = FolderOfFile(listFile);
    tree2_->selectUnsorted();
    QByteArray bytes;
    int error = 0;
    const QString shown = ShownPath(listFile);
    const ReadAllError read = ReadRegularFile(QFile::encodeName(listFile), MaxBinListBytes, &bytes, &error);
    if (read != ReadAllError::None) {
        QString text = QStringLiteral("Cannot open file %1").arg(shown);
        if (read == ReadAllError::NotRegular)
            text += QStringLiteral("\n\n") + ReadOpenErrorText(ReadOpenError::NotRegular, 0, shown);
        else if (read == ReadAllError::TooLarge)
            text += QStringLiteral("\n\nA Movie Bin file holds at most %1 MB; this one is larger.")
                        .arg(MaxBinListBytes >> 20);
        prompt_.error(text);
        return;
    }
    BinListLines lines(bytes);
    BinLineLookup lookup;
    BinModel* bin = tree2_->binModel();
    // Events run every 256 lines, which is where Cancel is seen; a list long enough to need them
    // shows the Progress window. The entries reach the bin in growing batches.
    BinBatches batch;
    bool long_ = false;
    QByteArrayView line;
    for (qsizetype i = 0; lines.next(&line); ++i) {
        if (i > 0 && i % 256 == 0) {
            if (!long_) beginLongOperation(QStringLiteral("Loading file list..."), shown);
            long_ = true;
            progress_->setPosition(int(lines.position() * 100 / std::max<qsizetype>(1, lines.textSize())));
            QApplication::processEvents();
            if (progress_->cancelRequested()) break;
        }
        std::optional<BinEntry> found = lookup.entry(line);
        if (!found) {
            batch.flush(*bin); // the entries before it are in the bin when it is reported
            if (prompt_.message(MsgIcon::Error,
                                QStringLiteral("File not found: ") + ShownPath(QFile::decodeName(line.toByteArray())),
                                MsgButtons::OkCancel) == MsgResult::Cancel)
                break;
            continue;
        }
        batch.add(*bin, std::move(*found));
    }
    batch.flush(*bin);
    if (long_) {
        endLongOperation();
        // The Progress window had the focus: it returns to the bin, which holds the list now.
        activateWindow();
    }
    tree2_->setFocus();
    UpdateStatusBar();
}

void TForm1::Load1Click() {
    if (busy_) return;
    // The list is cleared only once a list file has been chosen: Cancel in the file dialog leaves
    // the bin as it was.
    bool clearFirst = false;
    if (tree2_->binModel()->size() > 0) {
        const MsgResult r =
            prompt_.message(MsgIcon::Question, QStringLiteral("Clear current list first?"), MsgButtons::YesNoCancel);
        if (r == MsgResult::Cancel) return;
        clearFirst = r == MsgResult::Yes;
    }
    const std::optional<QString> chosen =
        prompt_.openFile(BinDialogOptions(QStringLiteral("Load Movie Bin"), app_.settings.LastBinDir));
    if (!chosen) return;
    if (clearFirst) Clear1Click();
    QApplication::processEvents();
    LoadBinList(QDir::fromNativeSeparators(*chosen));
}

void TForm1::Save1Click() {
    BinModel* bin = tree2_->binModel();
    if (bin->size() == 0) {
        prompt_.error(QStringLiteral("Movie Bin is empty"));
        return;
    }
    const std::optional<SaveFileChoice> chosen =
        prompt_.saveFile(BinDialogOptions(QStringLiteral("Save Movie Bin"), app_.settings.LastBinDir));
    if (!chosen) return;
    const QString path = QDir::fromNativeSeparators(chosen->path);
    app_.settings.LastBinDir = FolderOfFile(path);
    QApplication::processEvents();
    QList<QByteArray> lines;
    for (const BinEntry& e : bin->entries()) lines.append(e.data.localPath());
    const BinListText list = WriteBinList(lines);
    OutputRules rules;
    rules.replace = chosen->replaceConfirmed;
    rules.keepReplacedMode = true;
    SafeOutputFile out(path, rules);
    OutputError err = out.open();
    if (err == OutputError::None && out.file().write(list.bytes) != list.bytes.size()) err = OutputError::Write;
    if (err == OutputError::None) err = out.commit(false);
    if (err != OutputError::None) {
        out.discard();
        prompt_.error(QStringLiteral("Error saving to ") + ShownPath(path) + QStringLiteral("\n\n") +
                      OutputErrorText(err, ShownPath(path)));
        return;
    }
    const QString saved = QStringLiteral("Movie Bin saved to ") + ShownPath(path);
    if (list.leftOut.isEmpty()) {
        prompt_.info(saved);
        return;
    }
    prompt_.message(MsgIcon::Warning, saved + QStringLiteral("\n\n") + LeftOutText(list.leftOut), MsgButtons::Ok);
}

void TForm1::BinRemove1Click() {
    const std::vector<int> rows = tree2_->selectedRowsInOrder();
    if (rows.empty()) {
        prompt_.error(QStringLiteral("No items selected in Movie Bin"));
        return;
    }
    tree2_->binModel()->removeRowsSet(rows);
    UpdateStatusBar();
}

void TForm1::Clear1Click() {
    tree2_->binModel()->clear();
    UpdateStatusBar();
}

void TForm1::Selectall1Click() { tree2_->selectAllEntries(); }

// A request to change an entry's box, whatever its cause: refused without a thumbnail source,
// nothing when the box already is so; otherwise the thumbnail is read or dropped.
void TForm1::Tree2Checked(int row, bool checked) {
    BinModel* bin = tree2_->binModel();
    // A long operation owns the current movie meanwhile.
    if (busy_ || row < 0 || row >= bin->size()) return;
    const BinEntry& e = bin->entry(row);
    if (e.state == ThumbnailState::Unavailable || (e.state == ThumbnailState::Shown) == checked) return;
    if (checked) {
        const QPersistentModelIndex at = bin->index(row, BinModel::PathColumn);
        const TTreeData data = e.data;
        std::optional<QByteArray> bytes;
        if (!data.pathIsText())
            prompt_.error(PathNotTextMessage(data.Path, data.Name, data.RawPath));
        else
            bytes = LoadMovieThumbnail(data.fullPath(), data.IsEncrypted, app_.movie, app_.queue, prompt_);
        updateQueueCommands();
        // The dialogs let events run: the entry may have moved or gone meanwhile.
        if (!at.isValid()) {
            thumbnailRunActive_ = false;
            return;
        }
        if (!bytes) {
            thumbnailRunActive_ = false;
        } else {
            app_.thumbnailStream = *bytes;
            bin->setThumbnail(at.row(), ThumbnailState::Shown, *bytes);
            // Said once here, when the bytes arrive; painting draws nothing for them.
            if (!bytes->isEmpty() && !DecodeThumbnail(*bytes))
                prompt_.error(QStringLiteral("The thumbnail of this movie is damaged and cannot be shown:\n") +
                              ShownPath(data.fullPath()));
        }
    } else {
        bin->setThumbnail(row, ThumbnailState::Hidden, QByteArray());
    }
    if (tree2_->sortKind() == BinSortThumbnail) tree2_->sortBin();
}

void TForm1::SetThumbnailStates(int mode) {
    if (busy_) return;
    thumbnailRunActive_ = true;
    BinModel* bin = tree2_->binModel();
    const std::vector<int> first = tree2_->selectedRowsInOrder();
    if (first.empty()) return;
    QPersistentModelIndex current = bin->index(first.front(), BinModel::PathColumn);
    while (current.isValid() && thumbnailRunActive_) {
        const int row = current.row();
        const ThumbnailState state = bin->entry(row).state;
        if (state != ThumbnailState::Unavailable) {
            const bool checked = mode == 0 ? state != ThumbnailState::Shown : mode == 1;
            Tree2Checked(row, checked);
        }
        if (!current.isValid()) break;
        // The next selected entry after this one where it is now: a re-sort may have moved it.
        int next = -1;
        for (int r : tree2_->selectedRowsInOrder()) {
            if (r > current.row()) {
                next = r;
                break;
            }
        }
        if (next < 0) break;
        current = bin->index(next, BinModel::PathColumn);
    }
}

void TForm1::setThumbnailCommandsEnabled(bool enabled) {
    findChild<QMenu*>(QStringLiteral("Thumbnail2"))->setEnabled(enabled);
    findChild<QMenu*>(QStringLiteral("Thumbnail1"))->setEnabled(enabled);
    // Create (with the Thumb button) is also a long command: during a long operation it stays
    // off and the end of the operation gives it the state the focus asks for.
    QAction* create = findChild<QAction*>(QStringLiteral("Createthumbnail1"));
    for (auto& [action, saved] : savedCommands_)
        if (action == create) {
            saved = enabled;
            return;
        }
    create->setEnabled(enabled);
}

} // namespace hv
