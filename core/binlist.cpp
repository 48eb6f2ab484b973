#include "binlist.h"

#include <algorithm>
#include <QCollator>
#include <QFile>
#include <QFileInfo>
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

QByteArray WriteBinList(const QList<QByteArray>& localPaths) {
    QByteArray out;
    for (const QByteArray& p : localPaths) {
        out += p;
        out += "\r\n";
    }
    return out;
}

QStringList ReadBinList(const QByteArray& bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    const QByteArray text = zero < 0 ? bytes : bytes.left(zero);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        lines.append(QString::fromLocal8Bit(text.mid(start, end - start)));
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

QString BinLineFolder(const QString& line) { return line.left(line.lastIndexOf(QLatin1Char('/')) + 1); }

bool HasEncryptedExtension(const QString& name) {
    const QString e = ExtensionOf(name).toLower();
    return e == QLatin1String(".hvx") || e == QLatin1String(".exe");
}

std::optional<TTreeData> BinEntryFromDisk(const QString& folder, const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    const QFileInfo info(folder + name);
    if (!info.exists() || info.isDir()) return std::nullopt;
    TTreeData d;
    d.Path = folder;
    d.Name = info.fileName();
    d.Size = info.isFile() ? info.size() : 0;
    d.DateText = FormatFileTime(info.lastModified());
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

BinEntry MakeBinEntry(TTreeData data) {
    BinEntry e;
    data.IsFolder = false;
    data.DisplayText.clear();
    data.ImageIndex = data.SelectedImageIndex = -1;
    data.Thumbnail.clear();
    e.data = std::move(data);
    e.state = InitialThumbnailState(e.data);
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
