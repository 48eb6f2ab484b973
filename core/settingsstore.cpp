/*
 * Moves the Settings record and the window geometry between memory and a QSettings store, with
 * text as the one stored form. The small Read functions all go through ReadText, which turns down
 * what is not text, and each takes the default to fall back on. The Write functions produce the
 * text that their Read partners parse. LoadSettings and SaveSettings pair the fields with their
 * keys, so a new field needs a line in both, under the same key. The line helpers convert between
 * a list and the CR LF text kept in fields such as FavoriteDirs.
 */
#include "settingsstore.h"

#include <algorithm>
#include <optional>
#include <QStandardPaths>

namespace hv {

// Empty lines in the middle are kept, so "a", CR LF, CR LF, "b" gives three items, the second one
// empty. Empty text gives an empty list.
QStringList SplitSettingLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines << text.mid(start, i - start);
        // Skips the LF of a CR LF pair; taken by itself it would end a second, empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

// Undone by SplitSettingLines as long as no item holds a CR or LF itself; such an item would come
// back as several.
QString JoinSettingLines(const QStringList& items) {
    QString text;
    for (const QString& item : items) text += item + QLatin1String("\r\n");
    return text;
}

namespace {

// Only text values are ours. Anything else (a registry DWORD or binary value, an INI entry that
// reads back as a list or a @Variant) was not written by the program and falls back to the
// default rather than being guessed at.
std::optional<QString> ReadText(QSettings& store, const char* key) {
    const QVariant v = store.value(QLatin1String(key));
    // A missing key ends here too: its QVariant is invalid and so has no string type.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

int32_t ReadInt(QSettings& store, const char* key, int32_t def) {
    const auto text = ReadText(store, key);
    if (!text) return def;
    bool ok = false;
    // Text with other characters, such as "12x", or a number beyond 32 bits, such as "3000000000",
    // clears ok and gives the default.
    const int32_t value = text->toInt(&ok, 10);
    return ok ? value : def;
}

// Any number but 0 counts as true. The word "true" is no number, so it gives the default.
bool ReadBool(QSettings& store, const char* key, bool def) { return ReadInt(store, key, def ? 1 : 0) != 0; }

// Colours are read and written as the signed 32-bit integers the registry held.
uint32_t ReadColor(QSettings& store, const char* key, uint32_t def) {
    // The casts keep the bits: 0xFFFFFFFF is stored as "-1" and comes back whole, while the text
    // "4294967295" would not fit and gives the default.
    return uint32_t(ReadInt(store, key, int32_t(def)));
}

// A stored empty string is a value and is kept, so a list the user has emptied does not fill up
// again with the default.
QString ReadString(QSettings& store, const char* key, const QString& def) { return ReadText(store, key).value_or(def); }

// The choice of stub. A store of an older version holds only whether the portable one was
// chosen; a number that names no stub is not guessed at.
SelfPlayingStub ReadSelfPlayingStub(QSettings& store, SelfPlayingStub def) {
    // -1 lies outside the valid numbers, so a missing entry and an unreadable one both fall
    // through to the older key.
    const int32_t value = ReadInt(store, "SelfPlayingStub", -1);
    // Relies on Small and Windows being the first and last stubs with no gap between them. A stub
    // added after Windows must move the upper bound, or its stored number is ignored.
    if (value >= int32_t(SelfPlayingStub::Small) && value <= int32_t(SelfPlayingStub::Windows))
        return SelfPlayingStub(value);
    // Presence is tested on its own, because ReadBool's false cannot tell a stored "0" from a
    // missing key.
    if (ReadText(store, "PortableSelfPlaying"))
        return ReadBool(store, "PortableSelfPlaying", false) ? SelfPlayingStub::Portable : SelfPlayingStub::Small;
    return def;
}

// Converted to text first: a plain int would land in the Windows registry as a DWORD, which
// ReadText turns down.
void WriteInt(QSettings& store, const char* key, int32_t value) {
    store.setValue(QLatin1String(key), QString::number(value));
}
void WriteBool(QSettings& store, const char* key, bool value) {
    store.setValue(QLatin1String(key), value ? QStringLiteral("1") : QStringLiteral("0"));
}
void WriteColor(QSettings& store, const char* key, uint32_t value) { WriteInt(store, key, int32_t(value)); }
void WriteString(QSettings& store, const char* key, const QString& value) { store.setValue(QLatin1String(key), value); }

} // namespace

// Defaults come from a fresh record, not from what s held before, so the result depends on the
// store alone.
void LoadSettings(QSettings& store, Settings& s, WindowGeometry& g) {
    const Settings d;
    g.MainWidth = ReadInt(store, "MainWidth", 0);
    g.MainHeight = ReadInt(store, "MainHeight", 0);
    g.MainMaximized = ReadBool(store, "MainMaximized", false);
    g.FileTreeWidth = ReadInt(store, "FileTreeWidth", 0);
    s.FavoriteDirs = ReadString(store, "FavoriteDirs", d.FavoriteDirs);
    s.EncryptedMovieColor = ReadColor(store, "EncryptedMovieColor", d.EncryptedMovieColor);
    s.OtherMovieColor = ReadColor(store, "OtherMovieColor", d.OtherMovieColor);
    s.AutoStartMovie = ReadBool(store, "AutoStartMovie", d.AutoStartMovie);
    s.RunSelfPlaying = ReadBool(store, "RunSelfPlaying", d.RunSelfPlaying);
    s.FTDisplayAll = ReadBool(store, "FTDisplayAll", d.FTDisplayAll);
    s.FTDisplayHVX = ReadBool(store, "FTDisplayHVX", d.FTDisplayHVX);
    s.FTDisplayEXE = ReadBool(store, "FTDisplayEXE", d.FTDisplayEXE);
    s.FTDisplayAVI = ReadBool(store, "FTDisplayAVI", d.FTDisplayAVI);
    s.FTDisplayMPG = ReadBool(store, "FTDisplayMPG", d.FTDisplayMPG);
    s.FTDisplayOther = ReadBool(store, "FTDisplayOther", d.FTDisplayOther);
    s.MBDisplayHVX = ReadBool(store, "MBDisplayHVX", d.MBDisplayHVX);
    s.MBDisplayEXE = ReadBool(store, "MBDisplayEXE", d.MBDisplayEXE);
    s.MBDisplayAVI = ReadBool(store, "MBDisplayAVI", d.MBDisplayAVI);
    s.MBDisplayMPG = ReadBool(store, "MBDisplayMPG", d.MBDisplayMPG);
    s.MBDisplayOther = ReadBool(store, "MBDisplayOther", d.MBDisplayOther);
    s.OtherList = ReadString(store, "OtherList", d.OtherList);
    s.StartUpDir = ReadString(store, "StartUpDir", d.StartUpDir);
    s.LastBinDir = ReadString(store, "LastBinDir", d.LastBinDir);
    s.AddBinCount = ReadBool(store, "AddBinCount", d.AddBinCount);
    s.DeleteMethod = ReadInt(store, "DeleteMethod", d.DeleteMethod);
    s.DeleteReadOnly = ReadBool(store, "DeleteReadOnly", d.DeleteReadOnly);
    s.DeleteThumbnail = ReadBool(store, "DeleteThumbnail", d.DeleteThumbnail);
    s.StretchToFit = ReadBool(store, "StretchToFit", d.StretchToFit);
    s.ClearQueueOnLock = ReadBool(store, "ClearQueueOnLock", d.ClearQueueOnLock);
    s.SelfPlaying = ReadSelfPlayingStub(store, d.SelfPlaying);
    // Brought into range instead of refused: "-5" becomes 0, which means never, and "5000" becomes
    // 1440, one day.
    s.ClearQueueIdleMinutes = std::clamp(ReadInt(store, "ClearQueueIdleMinutes", d.ClearQueueIdleMinutes), 0, MaxIdleMinutes);
}

// Values that equal the default are written too, so a default changed later does not reach a user
// whose settings have been saved once.
void SaveSettings(QSettings& store, const Settings& s, const WindowGeometry& g, const QString& programPath) {
    WriteString(store, "ProgramPath", programPath);
    WriteInt(store, "MainWidth", g.MainWidth);
    WriteInt(store, "MainHeight", g.MainHeight);
    WriteBool(store, "MainMaximized", g.MainMaximized);
    WriteInt(store, "FileTreeWidth", g.FileTreeWidth);
    WriteString(store, "FavoriteDirs", s.FavoriteDirs);
    WriteColor(store, "EncryptedMovieColor", s.EncryptedMovieColor);
    WriteColor(store, "OtherMovieColor", s.OtherMovieColor);
    WriteBool(store, "AutoStartMovie", s.AutoStartMovie);
    WriteBool(store, "RunSelfPlaying", s.RunSelfPlaying);
    WriteBool(store, "FTDisplayAll", s.FTDisplayAll);
    WriteBool(store, "FTDisplayHVX", s.FTDisplayHVX);
    WriteBool(store, "FTDisplayEXE", s.FTDisplayEXE);
    WriteBool(store, "FTDisplayAVI", s.FTDisplayAVI);
    WriteBool(store, "FTDisplayMPG", s.FTDisplayMPG);
    WriteBool(store, "FTDisplayOther", s.FTDisplayOther);
    WriteBool(store, "MBDisplayHVX", s.MBDisplayHVX);
    WriteBool(store, "MBDisplayEXE", s.MBDisplayEXE);
    WriteBool(store, "MBDisplayAVI", s.MBDisplayAVI);
    WriteBool(store, "MBDisplayMPG", s.MBDisplayMPG);
    WriteBool(store, "MBDisplayOther", s.MBDisplayOther);
    WriteString(store, "OtherList", s.OtherList);
    WriteString(store, "StartUpDir", s.StartUpDir);
    WriteString(store, "LastBinDir", s.LastBinDir);
    WriteBool(store, "AddBinCount", s.AddBinCount);
    WriteInt(store, "DeleteMethod", s.DeleteMethod);
    WriteBool(store, "DeleteReadOnly", s.DeleteReadOnly);
    WriteBool(store, "DeleteThumbnail", s.DeleteThumbnail);
    WriteBool(store, "StretchToFit", s.StretchToFit);
    WriteBool(store, "ClearQueueOnLock", s.ClearQueueOnLock);
    // The enum's numbers are the stored form, so renumbering the stubs would change the meaning of
    // saved choices.
    WriteInt(store, "SelfPlayingStub", int32_t(s.SelfPlaying));
    store.remove(QStringLiteral("PortableSelfPlaying")); // the older yes/no of the same choice
    WriteInt(store, "ClearQueueIdleMinutes", s.ClearQueueIdleMinutes);
    // A failed write is not reported: the program has nothing better to do than close anyway.
    store.sync();
}

std::unique_ptr<QSettings> OpenSettingsStore() {
#ifdef Q_OS_WIN
    // NativeFormat means the registry here; in the other branch it means an INI-style text file at
    // the given path.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Oskarel"),
                                       QStringLiteral("Halvanto"));
#else
    // Named in full: the default place of user settings is taken from Qt's own dialogs, so that
    // they keep no folder (KeepNoDialogHistory).
    return std::make_unique<QSettings>(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                           QStringLiteral("/Oskarel/Halvanto.conf"),
                                       QSettings::NativeFormat);
#endif
}

} // namespace hv
