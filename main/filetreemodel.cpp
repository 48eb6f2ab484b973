/*
 * Serves Qt views a tree of heap nodes below an unseen root whose children are the drives.
 * Expansion comes in through fetchMore(), and walkPath() leads to the same place: populateFolder()
 * frees the old children, has readFolder() build new ones and sortChildren() order them. Each
 * valid index carries a raw Node pointer, so it dies with its node, and code that adds, drops or
 * moves nodes in the tree has to sit between the matching Qt notices. The stored sort kind and
 * direction also apply to folders read later.
 */
#include "filetreemodel.h"

#include <QColor>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "core/paths.h"
#include "listcolors.h"
#include "platform/drives.h"
#include "platform/folderlist.h"
#include "platform/shellicons.h"

namespace hv {

using hv::TTreeData;

struct FileTreeModel::Node {
    TTreeData data;
    Node* parent = nullptr;
    // Position within parent->children. indexOf() builds indexes from it, so it has to be
    // renumbered whenever siblings are erased or reordered.
    int row = 0;
    // Lets hasChildren() show an expander without reading the disk, so it can be true while
    // `children` is still empty.
    bool hasButton = false;
    bool populated = false; // children read since the last expansion
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// Changes A to Z only and keeps the length, so matchDrive() can compare prefixes on the result.
// Other letters, such as "É" and "é", stay different.
QString AsciiLower(QString s) {
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// "/", "home/", "x.hvx": each component keeps its "/".
QStringList SplitComponents(const QString& path) {
    QStringList parts;
    qsizetype start = 0;
    while (start < path.size()) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        // With "home/x.hvx" the first slash is at 4, so end is 5 and the part is "home/"; the next
        // search gives -1 and the rest, "x.hvx", is taken up to 10.
        const qsizetype end = slash < 0 ? path.size() : slash + 1;
        parts.append(path.mid(start, end - start));
        start = end;
    }
    return parts;
}

// Tied to a scope so that both later returns of populateFolder() restore the cursor. Qt stacks
// override cursors, so a set without its restore would leave the wait cursor on.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

FileTreeModel::FileTreeModel(const hv::Settings& settings, QObject* parent)
    : QAbstractItemModel(parent), settings_(settings), root_(std::make_unique<Node>()) {}

FileTreeModel::~FileTreeModel() = default;

FileTreeModel::Node* FileTreeModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FileTreeModel::indexOf(const Node* node) const {
    return node == root_.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = nodeAt(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size())) return QModelIndex();
    return createIndex(row, 0, p->children[row].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return QModelIndex();
    return indexOf(nodeAt(child)->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return int(nodeAt(parent)->children.size());
}

int FileTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = nodeAt(parent);
    return n == root_.get() ? !n->children.empty() : n->hasButton;
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const TTreeData& d = nodeAt(index)->data;
    switch (role) {
    // fillDriveList() sets DisplayText and no Name, readFolder() the reverse.
    case Qt::DisplayRole: return ShownName(d.DisplayText.isEmpty() ? d.Name : d.DisplayText);
    // Shown only when the name is cut off in the view.
    case Qt::ToolTipRole: return ShownName(d.DisplayText.isEmpty() ? d.fullPath() : d.DisplayText);
    case Qt::DecorationRole: return d.ImageIndex < 0 ? QVariant() : QVariant(hv::ShellImage(d.ImageIndex));
    case SelectedDecorationRole:
        return d.SelectedImageIndex < 0 ? QVariant() : QVariant(hv::ShellImage(d.SelectedImageIndex));
    case Qt::ForegroundRole:
        // Styles paint selected rows with the highlighted-text colour, not this one.
        if (d.IsEncrypted) return EncryptedMovieTextColor(settings_);
        // readFolder() marks a node as encrypted only if it is a movie too, so this test has to
        // come second or it would hide the other colour.
        if (d.IsMovie) return OtherMovieTextColor(settings_);
        return QVariant();
    default: return QVariant();
    }
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return QStringLiteral("File Tree");
    return QVariant();
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (!nodeAt(index)->data.IsFolder) f |= Qt::ItemNeverHasChildren;
    return f;
}

bool FileTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = nodeAt(parent);
    // Once read, a folder is not offered again until releaseChildren() clears `populated`; one
    // that showed nothing has lost its button and stays out too.
    return n != root_.get() && n->data.IsFolder && n->hasButton && !n->populated;
}

void FileTreeModel::fetchMore(const QModelIndex& parent) {
    // populateFolder() rereads a folder unconditionally, so without this check a repeated call
    // would throw away children already shown.
    if (canFetchMore(parent)) populateFolder(parent);
}

QStringList FileTreeModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FileTreeModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    // A path that is not text would name another file, or none.
    for (const QModelIndex& i : indexes)
        if (i.isValid() && nodeAt(i)->data.pathIsText()) urls.append(QUrl::fromLocalFile(nodeAt(i)->data.fullPath()));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

void FileTreeModel::fillDriveList() {
    beginResetModel();
    root_->children.clear();
    const hv::IconIndexes icons = hv::ShellIconIndexes(hv::ShellItem::Drive);
    for (const hv::Drive& drive : hv::LogicalDrives()) {
        auto n = std::make_unique<Node>();
        n->data.Path = drive.root;
        n->data.DisplayText = drive.displayName;
        n->data.IsFolder = true;
        n->data.DateText = QString::fromLatin1(hv::ZeroFileTime);
        n->data.ImageIndex = icons.normal;
        n->data.SelectedImageIndex = icons.open;
        n->hasButton = true;
        n->parent = root_.get();
        n->row = int(root_->children.size());
        root_->children.push_back(std::move(n));
    }
    endResetModel();
}

// Builds nodes that are not yet in the tree, so no notice to the views is needed here. Their `row`
// stays 0 until sortChildren() numbers them.
std::vector<std::unique_ptr<FileTreeModel::Node>> FileTreeModel::readFolder(const TTreeData& folder,
                                                                            Node* parent) const {
    std::vector<std::unique_ptr<Node>> kids;
    const hv::IconIndexes folderIcons = hv::ShellIconIndexes(hv::ShellItem::Folder);
    // Listed and opened by the bytes on disk, so names that are not text are kept too.
    const QString dir = hv::WithTrailingSlash(folder.fullPath());
    QByteArray localDir = folder.localPath();
    if (!localDir.endsWith('/')) localDir += '/';
    for (const hv::FolderEntry& entry : hv::ListFolder(localDir)) {
        const QString& name = entry.name;
        // An entry below a folder whose own path is not text cannot have a text path either,
        // whatever its name.
        const bool isText = folder.pathIsText() && entry.nameIsText;
        // "A.HVX" gives "hvx". Without a dot lastIndexOf() is -1 and mid(0) takes the whole name,
        // so a file called "exe" counts as having that extension.
        const QString ext = AsciiLower(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1));
        // The self-playing test opens the file: not by a name that may be another file's.
        const bool movie = (isText || ext != QLatin1String("exe")) &&
                           hv::MatchesTypeFilter(dir + name, hv::ListKind::FileTree, settings_);
        if (!entry.isFolder && !settings_.FTDisplayAll && !movie) continue;
        auto n = std::make_unique<Node>();
        TTreeData& d = n->data;
        d.Path = dir;
        d.Name = name;
        if (!isText) d.RawPath = localDir + entry.localName;
        d.IsFolder = entry.isFolder;
        d.Size = entry.size;
        d.DateText = hv::FormatFileTime(entry.lastWrite);
        d.IsMovie = movie;
        d.IsEncrypted = movie && (ext == QLatin1String("hvx") || ext == QLatin1String("exe"));
        if (entry.isFolder) {
            d.ImageIndex = folderIcons.normal;
            d.SelectedImageIndex = folderIcons.open;
            // The path is passed but not the type filter, so a folder may get a button although
            // nothing in it will be shown; populateFolder() takes the button away on opening.
            n->hasButton = hv::FolderHasEntries(localDir + entry.localName);
        }
        n->parent = parent;
        kids.push_back(std::move(n));
    }
    return kids;
}

bool FileTreeModel::populateFolder(const QModelIndex& folder) {
    Node* node = nodeAt(folder);
    if (node == root_.get() || !node->data.IsFolder) return true;
    WaitCursor wait;
    // The old rows are announced as removed first, so that the insert below starts from an empty
    // folder at row 0.
    releaseChildren(folder);
    std::vector<std::unique_ptr<Node>> kids = readFolder(node->data, node);
    // Set before the rows are announced, so that a view asking canFetchMore() in between does not
    // start a second read.
    node->populated = true;
    if (kids.empty()) {
        // releaseChildren() does not give the button back, so the folder stays closed until its
        // parent is read again. The signal makes the view draw it without the button.
        node->hasButton = false;
        emit dataChanged(folder, folder);
        return false;
    }
    // The last row is inclusive: three kids give 0 to 2. An empty list would give -1, which the
    // return above rules out.
    beginInsertRows(folder, 0, int(kids.size()) - 1);
    node->children = std::move(kids);
    // Numbers the new nodes as well, so it has to run before endInsertRows() lets the views ask
    // for them.
    sortChildren(node);
    endInsertRows();
    return true;
}

void FileTreeModel::releaseChildren(const QModelIndex& folder) {
    Node* node = nodeAt(folder);
    node->populated = false;
    if (node->children.empty()) return;
    beginRemoveRows(folder, 0, int(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
}

void FileTreeModel::removeNode(const QModelIndex& index) {
    Node* node = nodeAt(index);
    if (!index.isValid() || !node->parent) return;
    Node* parent = node->parent;
    const int row = node->row;
    beginRemoveRows(index.parent(), row, row);
    parent->children.erase(parent->children.begin() + row);
    // After row 1 of 3 is taken out, the former row 2 becomes 1.
    for (size_t i = size_t(row); i < parent->children.size(); ++i) parent->children[i]->row = int(i);
    endRemoveRows();
}

void FileTreeModel::releaseAll() {
    for (const auto& drive : root_->children) releaseChildren(indexOf(drive.get()));
}

void FileTreeModel::sortChildren(Node* node) {
    std::vector<const TTreeData*> data;
    data.reserve(node->children.size());
    for (const auto& c : node->children) data.push_back(&c->data);
    // order[k] is the old position of the node that goes to place k: {2, 0, 1} puts the third
    // child first. It has to name each child exactly once, as a left-out node would be freed and a
    // repeated one would come back as null.
    const std::vector<int> order = hv::FileTreeSortOrder(data, sortKind_, descending_);
    std::vector<std::unique_ptr<Node>> sorted;
    sorted.reserve(order.size());
    for (int i : order) sorted.push_back(std::move(node->children[i]));
    node->children = std::move(sorted);
    for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = int(i);
}

void FileTreeModel::setSort(int kind, bool descending) {
    sortKind_ = kind;
    descending_ = descending;
}

void FileTreeModel::sortFileTree() {
    // Views hold on to rows by persistent index, so this signal has to come before any child
    // moves.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Nodes keep their address while being sorted, unlike their rows, so these pointers lead from
    // each old index to its new one.
    std::vector<Node*> nodes;
    for (const QModelIndex& i : before) nodes.push_back(nodeAt(i));
    // Depth first over the open folders; the drive list itself is never sorted.
    std::vector<Node*> open;
    for (const auto& drive : root_->children) open.push_back(drive.get());
    while (!open.empty()) {
        Node* n = open.back();
        open.pop_back();
        if (n->children.empty()) continue;
        sortChildren(n);
        for (const auto& c : n->children) open.push_back(c.get());
    }
    QModelIndexList after;
    for (Node* n : nodes) after.append(indexOf(n));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Searches loaded children only, so the folder has to be populated before; walkPath() sees to
// that.
QModelIndex FileTreeModel::matchChild(const QModelIndex& parent, const QString& component) const {
    const Node* p = nodeAt(parent);
    const bool top = p == root_.get();
    // Drives are matched by their root, the rest by name.
    const QString wanted = top ? hv::WithTrailingSlash(component) : QString(component).remove(QLatin1Char('/'));
    const QString lower = AsciiLower(wanted);
    const Node* fallback = nullptr;
    for (const auto& c : p->children) {
        const QString& name = top ? c->data.Path : c->data.Name;
        if (name == wanted) return indexOf(c.get());
        if (!fallback && AsciiLower(name) == lower) fallback = c.get();
    }
    return fallback ? indexOf(fallback) : QModelIndex();
}

QModelIndex FileTreeModel::matchDrive(const QString& path, qsizetype* used) const {
    // Drives nest (the home folder lies below "/"): the deepest one that holds the path wins,
    // spelled exactly when it can be, else in other ASCII case.
    *used = 0;
    if (path.isEmpty()) return QModelIndex();
    // The added slash lets "/home/me" match a drive rooted at "/home/me/".
    const QString wanted = hv::WithTrailingSlash(path);
    const QString lower = AsciiLower(wanted);
    const Node* best = nullptr;
    bool bestExact = false;
    for (const auto& c : root_->children) {
        const QString& root = c->data.Path;
        const bool exact = wanted.startsWith(root);
        if (!exact && !lower.startsWith(AsciiLower(root))) continue;
        // With drives "/" and "/home/me/", the path "/home/me/a.hvx" matches both; 9 beats 1, so
        // "a.hvx" is left to walk. The -1 lets the first match in.
        const qsizetype length = best ? best->data.Path.size() : -1;
        if (root.size() > length || (root.size() == length && exact && !bestExact)) {
            best = c.get();
            bestExact = exact;
        }
    }
    *used = best ? best->data.Path.size() : 0;
    return best ? indexOf(best) : QModelIndex();
}

QModelIndex FileTreeModel::walkPath(const QString& path, bool* complete) {
    *complete = false;
    const QString p = QDir::fromNativeSeparators(path);
    qsizetype used = 0;
    QModelIndex current = matchDrive(p, &used);
    if (!current.isValid()) return current;
    // mid() past the end is empty: for "/home/me" and a root of 9 characters no component is left,
    // and the drive itself is the result.
    for (const QString& part : SplitComponents(p.mid(used))) {
        // Rereads even a loaded folder, which ends every index below it, while `current` itself
        // stays valid. On a file it does nothing, and the match then fails.
        populateFolder(current);
        const QModelIndex found = matchChild(current, part);
        if (!found.isValid()) return current;
        current = found;
    }
    *complete = true;
    return current;
}

// The pointer leads into the node, so it must not be kept across a release, removal or refill.
const TTreeData* FileTreeModel::nodeData(const QModelIndex& index) const {
    return index.isValid() ? &nodeAt(index)->data : nullptr;
}

} // namespace hv
