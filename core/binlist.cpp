#include "binlist.h"

#include <algorithm>
#include <QCollator>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <climits>
#include <sys/stat.h>
#include <QLocale>

#include "filetypes.h"
#include "thumbnail.h"

namespace hv {

namespace {

const QCollator& PathCollator() {
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

QString ExtensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

bool BinListCanCarry(const QByteArray& localPath) {
    return !localPath.contains('\r') && !localPath.contains('\n') && !localPath.contains('\0');
}

BinListText WriteBinList(const QList<QByteArray>& localPaths) {
    BinListText out;
    for (const QByteArray& p : localPaths) {
        if (!BinListCanCarry(p)) {
            out.leftOut.append(p);
            continue;
        }
        out.bytes += p;
        out.bytes += "\r\n";
    }
    return out;
}

QList<QByteArray> ReadBinList(const QByteArray& bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype n = zero < 0 ? bytes.size() : zero;
    const char* text = bytes.constData();
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        lines.append(QByteArray(text + start, end - start));
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::optional<TTreeData> BinLinePlace(const QByteArray& line) {
    // A relative line would name whatever the working folder holds at the time it is used.
    if (!line.startsWith('/') || line.endsWith('/') || line.size() >= PATH_MAX) return std::nullopt;
    const qsizetype slash = line.lastIndexOf('/');
    TTreeData d;
    d.Path = QFile::decodeName(line.left(slash + 1));
    d.Name = QFile::decodeName(line.mid(slash + 1));
    // A line that is not text is reached by its bytes, never by a decoded (other) name.
    if (QFile::encodeName(d.fullPath()) != line) d.RawPath = line;
    return d;
}

bool HasEncryptedExtension(const QString& name) {
    const QString e = ExtensionOf(name).toLower();
    return e == QLatin1String(".hvx") || e == QLatin1String(".exe");
}

std::optional<TTreeData> BinEntryFromDisk(const TTreeData& place) {
    if (place.Name.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(place.localPath().constData(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    TTreeData d = place;
    d.Size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    d.DateText =
        FormatFileTime(QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000));
    d.IsMovie = true;
    d.IsEncrypted = HasEncryptedExtension(d.Name);
    return d;
}

ThumbnailState InitialThumbnailState(const TTreeData& data) {
    if (data.IsEncrypted) return ThumbnailState::Hidden;
    // A side file of a name that is not text would be another file's.
    if (data.pathIsText() && QFileInfo::exists(ThumbnailSidePath(data.fullPath()))) return ThumbnailState::Hidden;
    return ThumbnailState::Unavailable;
}

namespace {

BinEntry EntryOf(TTreeData data) {
    BinEntry e;
    data.IsFolder = false;
    data.DisplayText.clear();
    data.ImageIndex = data.SelectedImageIndex = -1;
    data.Thumbnail.clear();
    e.data = std::move(data);
    return e;
}

} // namespace

BinEntry MakeBinEntry(TTreeData data) {
    BinEntry e = EntryOf(std::move(data));
    e.state = InitialThumbnailState(e.data);
    return e;
}

BinEntry MakeBinEntry(TTreeData data, bool sideFileExists) {
    BinEntry e = EntryOf(std::move(data));
    e.state = e.data.IsEncrypted || (e.data.pathIsText() && sideFileExists) ? ThumbnailState::Hidden
                                                                            : ThumbnailState::Unavailable;
    return e;
}

QString BinSortKey(const BinEntry& entry, int kind) {
    const TTreeData& d = entry.data;
    switch (kind) {
    case BinSortPath: return d.fullPath();
    case BinSortName: return d.Name;
    case BinSortExtension: return ExtensionOf(d.Name);
    case BinSortSize: return QStringLiteral("%1").arg(quint64(d.Size), 16, 16, QLatin1Char('0')).toUpper();
    case BinSortDate: return d.DateText;
    case BinSortThumbnail:
        return entry.state == ThumbnailState::Shown    ? QStringLiteral("2")
               : entry.state == ThumbnailState::Hidden ? QStringLiteral("1")
                                                       : QStringLiteral("0");
    default: return QString();
    }
}

int CompareBinEntries(const BinEntry& a, const BinEntry& b, int kind) {
    QString keyA = BinSortKey(a, kind), keyB = BinSortKey(b, kind);
    if (keyA == keyB) {
        keyA = a.data.fullPath();
        keyB = b.data.fullPath();
    }
    return PathCollator().compare(keyA, keyB);
}

std::vector<int> BinSortOrder(const std::vector<const BinEntry*>& entries, int kind, bool descending) {
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const BinEntry* e : entries) keys.push_back(BinSortKey(*e, kind));
    std::vector<int> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
        const int c = keys[i] == keys[j]
                          ? PathCollator().compare(entries[i]->data.fullPath(), entries[j]->data.fullPath())
                          : PathCollator().compare(keys[i], keys[j]);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

} // namespace hv
