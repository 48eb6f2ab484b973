#include "paths.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace hv {

namespace {

// The name of the entry of `folder` that `name` refers to: itself when it exists as written,
// else the one entry that differs only in letter case, else empty.
QString StoredName(const QString& folder, const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return QString();
    QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) return name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    return QString();
}

} // namespace

QString TrueCasePath(const QString& path) {
    if (path.isEmpty()) return path;
    const QString full = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
    const bool trailing = path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
    // The root ("/" or "C:/") is kept as written.
    const int rootLength =
        full.startsWith(QLatin1Char('/')) ? 1 : (full.size() >= 3 && full[1] == QLatin1Char(':') ? 3 : 0);
    QString result = full.left(rootLength);
    const QStringList parts = full.mid(rootLength).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool onDisk = true; // below a missing folder nothing can be found
    for (int i = 0; i < parts.size(); ++i) {
        QString stored = onDisk ? StoredName(result.isEmpty() ? QStringLiteral(".") : result, parts[i]) : QString();
        onDisk = !stored.isEmpty();
        result += onDisk ? stored : parts[i];
        if (i + 1 < parts.size() || trailing) result += QLatin1Char('/');
    }
    return result;
}

QString EscapeAmpersands(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString UnescapeAmpersands(const QString& text) {
    QString out = text;
    return out.replace(QLatin1String("&&"), QLatin1String("&"));
}

namespace {

// Characters that text layout drops, draws as nothing or a box, breaks a line at, or that
// reorder the characters after them.
bool WrittenOut(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString ShownName(const QString& name) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return WrittenOut(c.unicode()); })) return name;
    QString out;
    out.reserve(name.size() + 16);
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (!WrittenOut(c)) {
            out += ch;
            continue;
        }
        switch (c) {
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case 0: out += QLatin1String("\\0"); break;
        default:
            out += c <= 0xFF ? QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString ShownPath(const QString& path) {
    const QString shown = ShownName(QDir::toNativeSeparators(path));
    // A message box lays out every character it is given: a path of megabytes would stall it.
    constexpr qsizetype head = 100, tail = 140;
    if (shown.size() <= head + tail + 20) return shown;
    // Never half a character of a pair.
    const qsizetype first = shown[head - 1].isHighSurrogate() ? head - 1 : head;
    const qsizetype last = shown[shown.size() - tail].isLowSurrogate() ? tail - 1 : tail;
    return shown.left(first) + QChar(0x2026) + shown.right(last);
}

QString PathNotTextMessage(const QString& folder, const QString& name, const QByteArray& localPath) {
    const QByteArray stored = localPath.mid(localPath.lastIndexOf('/') + 1);
    const QString which = QFile::encodeName(name) == stored ? QStringLiteral("the name of a folder on its path")
                                                            : QStringLiteral("its name");
    return QStringLiteral("\"%1\" in %2 cannot be used: %3 is not valid text.")
        .arg(ShownName(name), ShownPath(WithoutTrailingSlash(folder)), which);
}

bool IsDriveRoot(const QString& path) {
    if (IsFileSystemRoot(path)) return true;
    if (!QDir::isAbsolutePath(path)) return false;
    const QString clean = QDir::cleanPath(path);
    if (clean == QDir::cleanPath(QDir::homePath())) return true;
    const QStorageInfo volume(clean);
    return volume.isValid() && QDir::cleanPath(volume.rootPath()) == clean;
}

} // namespace hv
