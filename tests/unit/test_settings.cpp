// The settings store: defaults on a first start, the forgiving reading of hand-edited or foreign
// values, the list format, and that a save writes every value as text and reads back the same.
// Every store lives in a temporary folder; the user's own settings are never touched.
#include <gtest/gtest.h>

#include <functional>
#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QSettings>
#include <QTemporaryDir>
#include <vector>

#include "core/settingsstore.h"

using namespace hv;

namespace {

// Runs settings through an INI store in a temporary folder and compares what comes back with what
// went in. Tests either put raw values under the store's keys and read them with Load, or write a
// Settings and a WindowGeometry with Save and then inspect the keys, the file text or a second
// Load. Each step opens its own QSettings on the same path, and destroying that object writes its
// changes out, so a store must be gone before the next step relies on the file.
class SettingsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Halvanto.conf")); }
    // Each call makes a new object, so a statement like store()->setValue(...) has written its
    // value by the time it ends. The explicit path and IniFormat keep QSettings away from its
    // default location.
    std::unique_ptr<QSettings> store() { return std::make_unique<QSettings>(path(), QSettings::IniFormat); }

    void Load(Settings& s, WindowGeometry& g) {
        auto st = store();
        LoadSettings(*st, s, g);
    }
    // The program argument ends up under the key ProgramPath. Most tests don't look at it, hence
    // the default.
    void Save(const Settings& s, const WindowGeometry& g, const QString& program = QStringLiteral("/opt/hv/Halvanto")) {
        auto st = store();
        SaveSettings(*st, s, g, program);
    }
};

// Field by field, so a value read into the wrong field shows by name.
void ExpectSame(const Settings& a, const Settings& b) {
    // EXPECT rather than ASSERT, so one run names every field that differs. A field added to
    // Settings has to be added here too, or the round-trip test won't notice when it is lost.
    EXPECT_EQ(a.EncryptedMovieColor, b.EncryptedMovieColor);
    EXPECT_EQ(a.OtherMovieColor, b.OtherMovieColor);
    EXPECT_EQ(a.DeleteMethod, b.DeleteMethod);
    EXPECT_EQ(a.AutoStartMovie, b.AutoStartMovie);
    EXPECT_EQ(a.RunSelfPlaying, b.RunSelfPlaying);
    EXPECT_EQ(a.DeleteReadOnly, b.DeleteReadOnly);
    EXPECT_EQ(a.DeleteThumbnail, b.DeleteThumbnail);
    EXPECT_EQ(a.StretchToFit, b.StretchToFit);
    EXPECT_EQ(a.ClearQueueOnLock, b.ClearQueueOnLock);
    EXPECT_EQ(a.SelfPlaying, b.SelfPlaying);
    EXPECT_EQ(a.ClearQueueIdleMinutes, b.ClearQueueIdleMinutes);
    EXPECT_EQ(a.FTDisplayAll, b.FTDisplayAll);
    EXPECT_EQ(a.FTDisplayHVX, b.FTDisplayHVX);
    EXPECT_EQ(a.FTDisplayEXE, b.FTDisplayEXE);
    EXPECT_EQ(a.FTDisplayAVI, b.FTDisplayAVI);
    EXPECT_EQ(a.FTDisplayMPG, b.FTDisplayMPG);
    EXPECT_EQ(a.FTDisplayOther, b.FTDisplayOther);
    EXPECT_EQ(a.AddBinCount, b.AddBinCount);
    EXPECT_EQ(a.MBDisplayHVX, b.MBDisplayHVX);
    EXPECT_EQ(a.MBDisplayEXE, b.MBDisplayEXE);
    EXPECT_EQ(a.MBDisplayAVI, b.MBDisplayAVI);
    EXPECT_EQ(a.MBDisplayMPG, b.MBDisplayMPG);
    EXPECT_EQ(a.MBDisplayOther, b.MBDisplayOther);
    EXPECT_EQ(a.OtherList, b.OtherList);
    EXPECT_EQ(a.StartUpDir, b.StartUpDir);
    EXPECT_EQ(a.FavoriteDirs, b.FavoriteDirs);
    EXPECT_EQ(a.LastBinDir, b.LastBinDir);
}

// Pointers to members, so a test can flip any of these with s.*f without naming it. A boolean
// missing from this list is never flipped, neither before the first-start check nor in the round
// trip.
const std::vector<bool Settings::*> BoolFields = {
    &Settings::AutoStartMovie, &Settings::RunSelfPlaying,  &Settings::DeleteReadOnly, &Settings::DeleteThumbnail,
    &Settings::StretchToFit,   &Settings::FTDisplayAll,    &Settings::FTDisplayHVX,   &Settings::FTDisplayEXE,
    &Settings::FTDisplayAVI,   &Settings::FTDisplayMPG,    &Settings::FTDisplayOther, &Settings::AddBinCount,
    &Settings::MBDisplayHVX,   &Settings::MBDisplayEXE,    &Settings::MBDisplayAVI,   &Settings::MBDisplayMPG,
    &Settings::MBDisplayOther, &Settings::ClearQueueOnLock};

} // namespace

TEST_F(SettingsStoreTest, FirstStartWithoutStoreGivesDefaults) {
    Settings s;
    // Start from values that are all wrong, so each default must really be set by the reading.
    for (auto f : BoolFields) s.*f = !(s.*f);
    // Each of these differs from the default expected below; a field that LoadSettings skipped
    // would still hold the wrong value and fail.
    s.EncryptedMovieColor = s.OtherMovieColor = 1;
    s.DeleteMethod = 2;
    s.ClearQueueIdleMinutes = 5;
    s.SelfPlaying = SelfPlayingStub::Windows;
    s.OtherList = s.StartUpDir = s.FavoriteDirs = s.LastBinDir = QStringLiteral("junk");
    WindowGeometry g{10, 20, true, 30};

    Load(s, g);

    EXPECT_EQ(g.MainWidth, 0);
    EXPECT_EQ(g.MainHeight, 0);
    EXPECT_FALSE(g.MainMaximized);
    EXPECT_EQ(g.FileTreeWidth, 0);
    EXPECT_EQ(s.EncryptedMovieColor, 255u);
    EXPECT_EQ(s.OtherMovieColor, 16711680u);
    EXPECT_EQ(s.DeleteMethod, 0);
    // The movie types people keep today, each on a line of its own.
    const QStringList types = SplitSettingLines(s.OtherList);
    // Checks that each type is contained, not that the lists are equal, so the default list may
    // grow without touching this test. The comparison is case-sensitive, and a type counts only as
    // a whole line.
    for (const char* type : {"mpeg", "mpg", "mp4", "m4v", "mkv", "webm", "mov", "wmv", "asf", "flv", "ts", "m2ts",
                             "mts", "ogv", "3gp", "vob"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    EXPECT_TRUE(s.StartUpDir.isEmpty());
    EXPECT_TRUE(s.FavoriteDirs.isEmpty());
    EXPECT_TRUE(s.LastBinDir.isEmpty());
    // These fifteen are on by default; the three checked after the stub choice are off. Together
    // they cover all of BoolFields.
    for (bool v : {s.FTDisplayAll, s.FTDisplayHVX, s.FTDisplayEXE, s.FTDisplayAVI, s.FTDisplayMPG, s.FTDisplayOther,
                   s.MBDisplayHVX, s.MBDisplayEXE, s.MBDisplayAVI, s.MBDisplayMPG, s.MBDisplayOther, s.AutoStartMovie,
                   s.AddBinCount, s.StretchToFit, s.ClearQueueOnLock})
        EXPECT_TRUE(v);
    EXPECT_EQ(s.ClearQueueIdleMinutes, 0);
    EXPECT_EQ(s.SelfPlaying, SelfPlayingStub::Small);
    EXPECT_FALSE(s.RunSelfPlaying);
    EXPECT_FALSE(s.DeleteReadOnly);
    EXPECT_FALSE(s.DeleteThumbnail);
    EXPECT_FALSE(QFile::exists(path())) << "reading must not create the store";
}

TEST_F(SettingsStoreTest, ValuesAreParsedForgivingly) {
    using Get = std::function<int64_t(const Settings&, const WindowGeometry&)>;
    const Get width = [](const Settings&, const WindowGeometry& g) { return g.MainWidth; };
    const Get autoStart = [](const Settings& s, const WindowGeometry&) { return s.AutoStartMovie; };
    const Get runSelf = [](const Settings& s, const WindowGeometry&) { return s.RunSelfPlaying; };
    const Get maximized = [](const Settings&, const WindowGeometry& g) { return g.MainMaximized; };
    const Get color = [](const Settings& s, const WindowGeometry&) { return s.EncryptedMovieColor; };
    const Get method = [](const Settings& s, const WindowGeometry&) { return s.DeleteMethod; };
    const Get idle = [](const Settings& s, const WindowGeometry&) { return s.ClearQueueIdleMinutes; };
    struct Case {
        const char* key;
        QVariant stored;
        Get get;
        int64_t expected;
    };
    // Text counts as a number only as a whole and within range: "700px" fails, and so does
    // 2147483648, one above the largest 32-bit int. What fails gives the field its own default,
    // which is why "x" yields 1 for AutoStartMovie but 0 for RunSelfPlaying. For a boolean any
    // number but zero is true, so "-1" gives 1, while the word "true" is no number and gives the
    // default.
    const Case cases[] = {
        {"MainWidth", QStringLiteral("abc"), width, 0},
        {"MainWidth", QStringLiteral("0"), width, 0},
        {"MainWidth", QStringLiteral("-5"), width, -5}, // the window, not the store, refuses it
        {"MainWidth", QStringLiteral("700"), width, 700},
        {"MainWidth", QStringLiteral("700px"), width, 0},
        {"MainWidth", QStringLiteral(""), width, 0},
        {"MainWidth", QStringLiteral("2147483648"), width, 0},
        {"AutoStartMovie", QStringLiteral("0"), autoStart, 0},
        {"AutoStartMovie", QStringLiteral("1"), autoStart, 1},
        {"AutoStartMovie", QStringLiteral("x"), autoStart, 1},
        {"RunSelfPlaying", QStringLiteral("2"), runSelf, 1},
        {"RunSelfPlaying", QStringLiteral("-1"), runSelf, 1},
        {"RunSelfPlaying", QStringLiteral("x"), runSelf, 0},
        {"RunSelfPlaying", QStringLiteral("true"), runSelf, 0},
        {"MainMaximized", QStringLiteral("1"), maximized, 1},
        {"EncryptedMovieColor", QStringLiteral("65280"), color, 65280},
        {"EncryptedMovieColor", QStringLiteral("green"), color, 255},
        {"DeleteMethod", QStringLiteral("2"), method, 2},
        // Idle minutes: a negative wait is never, and more than a day is a day.
        {"ClearQueueIdleMinutes", QStringLiteral("15"), idle, 15},
        {"ClearQueueIdleMinutes", QStringLiteral("-3"), idle, 0},
        {"ClearQueueIdleMinutes", QStringLiteral("100000"), idle, 1440},
        // Values of another type than text were never written by the program: the default.
        {"MainWidth", QPoint(700, 480), width, 0},
        {"AutoStartMovie", QByteArray("\0", 1), autoStart, 1},
        {"DeleteMethod", QStringList{QStringLiteral("1"), QStringLiteral("2")}, method, 0},
    };
    for (const Case& c : cases) {
        // A QPoint or a list of two strings has no text form in QVariant, so for those cases the
        // trace shows nothing after the equals sign.
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // Starts each case without a file, so that a key stored by the case before can't influence
        // this one.
        QFile::remove(path());
        store()->setValue(QLatin1String(c.key), c.stored);
        Settings s;
        WindowGeometry g;
        Load(s, g);
        EXPECT_EQ(c.get(s, g), c.expected);
    }
}

TEST_F(SettingsStoreTest, TextValueOfAnotherTypeGivesDefault) {
    // QSettings reads an unquoted comma in an INI value as a list separator, so a hand-edited
    // "mp4, mkv" arrives as a QStringList just like this one.
    store()->setValue(QStringLiteral("OtherList"), QStringList{QStringLiteral("mp4"), QStringLiteral("mkv")});
    store()->setValue(QStringLiteral("FavoriteDirs"), QPoint(1, 2));
    Settings s;
    WindowGeometry g;
    Load(s, g);
    // A default-constructed Settings already carries the default list, so the expected value needs
    // no second copy here.
    EXPECT_EQ(s.OtherList, Settings().OtherList);
    EXPECT_TRUE(s.FavoriteDirs.isEmpty());

    // A list the user left, even the old one-line default, stays as it was stored.
    store()->setValue(QStringLiteral("OtherList"), QStringLiteral("mpeg"));
    // Loads into the same object, which now holds the long default list, so the stored "mpeg" must
    // replace it and not be merged with it.
    Load(s, g);
    EXPECT_EQ(s.OtherList, QStringLiteral("mpeg"));
}

// The stub choice was a yes/no "PortableSelfPlaying" before the Windows stub: such a store keeps
// its choice until the program saves the new value, which then alone decides.
TEST_F(SettingsStoreTest, StubChoiceReadsTheOlderYesNo) {
    struct Case {
        // Absent and "0" are different inputs: only an absent or unusable SelfPlayingStub lets
        // this older value decide.
        const char* older; // PortableSelfPlaying; nullptr: absent
        const char* value; // SelfPlayingStub; nullptr: absent
        SelfPlayingStub expected;
    };
    // The new key wins whenever its number names a stub, even against the older one: "1" with "0"
    // gives Small. With "1" and "7", 7 names none, so the older yes decides and the result is
    // Portable.
    const Case cases[] = {
        {nullptr, nullptr, SelfPlayingStub::Small},
        {"1", nullptr, SelfPlayingStub::Portable},
        {"0", nullptr, SelfPlayingStub::Small},
        {"x", nullptr, SelfPlayingStub::Small},
        {nullptr, "0", SelfPlayingStub::Small},
        {nullptr, "1", SelfPlayingStub::Portable},
        {nullptr, "2", SelfPlayingStub::Windows},
        {"1", "0", SelfPlayingStub::Small},
        {"0", "2", SelfPlayingStub::Windows},
        // A number that names no stub: the older value if there is one, else the default.
        {nullptr, "3", SelfPlayingStub::Small},
        {nullptr, "-1", SelfPlayingStub::Small},
        {"1", "7", SelfPlayingStub::Portable},
        {"1", "windows", SelfPlayingStub::Portable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PortableSelfPlaying=") + (c.older ? c.older : "(none)") +
                     " SelfPlayingStub=" + (c.value ? c.value : "(none)"));
        QFile::remove(path());
        {
            // The scope destroys this store, and so writes both keys, before Load opens its own.
            auto st = store();
            if (c.older) st->setValue(QStringLiteral("PortableSelfPlaying"), QString::fromLatin1(c.older));
            if (c.value) st->setValue(QStringLiteral("SelfPlayingStub"), QString::fromLatin1(c.value));
        }
        Settings s;
        WindowGeometry g;
        Load(s, g);
        EXPECT_EQ(s.SelfPlaying, c.expected);
        // Saved, the choice is the new value alone and reads back the same.
        Save(s, g);
        // Save must remove the older key. Left in place, it would decide again as soon as the new
        // value became unreadable.
        EXPECT_FALSE(store()->contains(QStringLiteral("PortableSelfPlaying")));
        // The enumerator's number is what gets stored: 0 is Small, 1 is Portable, 2 is Windows.
        // Renumbering the enum would change the meaning of stores already written.
        EXPECT_EQ(store()->value(QStringLiteral("SelfPlayingStub")).toString(), QString::number(int(c.expected)));
        Settings again;
        Load(again, g);
        EXPECT_EQ(again.SelfPlaying, c.expected);
    }
}

TEST(SettingLines, LineEndsAndJoining) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // An end closes a line and doesn't open another: "mpeg" gives the same single line with or
    // without CR LF after it, and a lone CR LF is one empty line, not two. Empty lines in the
    // middle are kept, so "a", CR LF, CR LF, "b" gives three entries. Empty text has no lines at
    // all.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("mpeg"), {QStringLiteral("mpeg")}},
        {QStringLiteral("mpeg\r\n"), {QStringLiteral("mpeg")}},
        {QStringLiteral("a\r\nb\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\nb\rc"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a\r\n\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}}, // LF CR is two ends
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("\n\n"), {QString(), QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SplitSettingLines(c.text), c.lines);
    }
    EXPECT_EQ(JoinSettingLines({}), QString());
    // Every entry gets its CR LF, the last one and the empty one included. That is what lets
    // SplitSettingLines return the same list.
    EXPECT_EQ(JoinSettingLines({QStringLiteral("/a"), QString(), QStringLiteral("/b")}),
              QStringLiteral("/a\r\n\r\n/b\r\n"));
    // Spaces, commas and colons are ordinary characters in an entry; only CR and LF separate.
    const QStringList odd = {QStringLiteral("/x y"), QStringLiteral("/a,b"), QStringLiteral("C:/")};
    EXPECT_EQ(SplitSettingLines(JoinSettingLines(odd)), odd);
}

TEST_F(SettingsStoreTest, SaveWritesEveryValueAsText) {
    Settings s;
    // Hex 336699 is 51 * 65536 + 102 * 256 + 153 = 3368601, the decimal text expected in the store
    // below.
    s.EncryptedMovieColor = 0x00336699;
    s.DeleteMethod = 2;
    s.RunSelfPlaying = true;
    s.FTDisplayAVI = false;
    s.OtherList = QStringLiteral("mpeg\r\nmp4\r\n");
    // The comma and the "@" are here because both have a meaning in the INI format of QSettings;
    // the paths must come back unchanged nevertheless.
    s.FavoriteDirs = QStringLiteral("/home/u/a,b\r\n/home/u/@x\r\n");
    s.StartUpDir = QStringLiteral("/media/films");
    s.SelfPlaying = SelfPlayingStub::Portable;
    // The negative width is saved as it is, matching the reading side, which passes -5 on as well.
    WindowGeometry g{-5, 600, true, 250};
    Save(s, g, QStringLiteral("/opt/hv/Halvanto"));

    const QStringList expectedKeys = {
        "ProgramPath",           "MainWidth",           "MainHeight",      "MainMaximized",  "FileTreeWidth",
        "FavoriteDirs",          "EncryptedMovieColor", "OtherMovieColor", "AutoStartMovie", "RunSelfPlaying",
        "FTDisplayAll",          "FTDisplayHVX",        "FTDisplayEXE",    "FTDisplayAVI",   "FTDisplayMPG",
        "FTDisplayOther",        "MBDisplayHVX",        "MBDisplayEXE",    "MBDisplayAVI",   "MBDisplayMPG",
        "MBDisplayOther",        "OtherList",           "StartUpDir",      "LastBinDir",     "AddBinCount",
        "DeleteMethod",          "DeleteReadOnly",      "DeleteThumbnail", "StretchToFit",   "ClearQueueOnLock",
        "ClearQueueIdleMinutes", "SelfPlayingStub"};
    auto st = store();
    QStringList keys = st->allKeys();
    keys.sort();
    QStringList sortedExpected = expectedKeys;
    sortedExpected.sort();
    // Compared as whole sets, sorted because the order doesn't matter: a missing key fails, and so
    // does an extra one. A new setting therefore has to be added to expectedKeys.
    EXPECT_EQ(keys, sortedExpected);
    // The type matters because LoadSettings takes the default for a value that isn't text.
    for (const QString& k : keys) EXPECT_EQ(st->value(k).typeId(), QMetaType::QString) << k.toStdString();

    // LastBinDir shows that an empty value is still written, and the lists that their CR LF line
    // ends survive.
    const std::pair<const char*, const char*> texts[] = {
        {"ProgramPath", "/opt/hv/Halvanto"},
        {"MainWidth", "-5"},
        {"MainHeight", "600"},
        {"MainMaximized", "1"},
        {"FileTreeWidth", "250"},
        {"EncryptedMovieColor", "3368601"},
        {"OtherMovieColor", "16711680"},
        {"AutoStartMovie", "1"},
        {"RunSelfPlaying", "1"},
        {"FTDisplayAVI", "0"},
        {"LastBinDir", ""},
        {"DeleteMethod", "2"},
        {"DeleteThumbnail", "0"},
        {"SelfPlayingStub", "1"},
        {"OtherList", "mpeg\r\nmp4\r\n"},
        {"FavoriteDirs", "/home/u/a,b\r\n/home/u/@x\r\n"},
        {"StartUpDir", "/media/films"},
    };
    for (const auto& [key, text] : texts)
        EXPECT_EQ(st->value(QLatin1String(key)).toString(), QString::fromUtf8(text)) << key;

    // Plain text in the file too, not a serialized variant.
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // The line breaks on both sides pin the whole line, so neither a longer key nor extra digits
    // or quotes around the number would match.
    EXPECT_TRUE(raw.contains("\nEncryptedMovieColor=3368601\n")) << raw.constData();
    EXPECT_FALSE(raw.contains("@Variant"));
}

TEST_F(SettingsStoreTest, EachValueRoundTripsIntoItsOwnField) {
    // Every non-boolean field gets a value other than its default, so one that wasn't saved or
    // wasn't read comes back as the default and fails in ExpectSame.
    Settings changed;
    changed.EncryptedMovieColor = 0x00010203;
    changed.OtherMovieColor = 0x00FFFFFF;
    changed.DeleteMethod = 1;
    changed.ClearQueueIdleMinutes = 30;
    changed.SelfPlaying = SelfPlayingStub::Windows;
    // The upper-case type must keep its spelling, and the folder listed twice in FavoriteDirs must
    // stay listed twice.
    changed.OtherList = QStringLiteral("mpeg\r\nMKV\r\n");
    changed.StartUpDir = QStringLiteral("/home/u/Vidéos");
    changed.FavoriteDirs = QStringLiteral("/a\r\n/a\r\n/b c\r\n");
    changed.LastBinDir = QStringLiteral("/home/u/bins");
    const WindowGeometry geometry{800, 600, true, 220};
    {
        Save(changed, geometry);
        Settings s;
        WindowGeometry g;
        Load(s, g);
        ExpectSame(s, changed);
        EXPECT_EQ(g.MainWidth, 800);
        EXPECT_EQ(g.MainHeight, 600);
        EXPECT_TRUE(g.MainMaximized);
        EXPECT_EQ(g.FileTreeWidth, 220);
    }
    // One boolean flipped at a time, so two values crossed over cannot hide each other.
    for (auto field : BoolFields) {
        // All other fields stay at their defaults. If FTDisplayAVI were saved under the key of
        // FTDisplayMPG, for instance, the flipped value would show up in the wrong field and
        // ExpectSame would report it; with both at true the mix-up would be invisible.
        Settings one;
        one.*field = !(one.*field);
        Save(one, {});
        Settings s;
        WindowGeometry g;
        Load(s, g);
        ExpectSame(s, one);
    }
}

#if defined(Q_OS_LINUX)
// Linux only, since the test steers the store's location through XDG_CONFIG_HOME, which Qt follows
// there for the user's configuration folder.
TEST(SettingsStore, ProgramStoreLivesInTheUserConfigFolder) {
    QTemporaryDir config;
    // The environment belongs to the whole test process, so the old value is kept and put back for
    // the tests that run later.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    auto st = OpenSettingsStore();
    EXPECT_EQ(st->fileName(), config.filePath(QStringLiteral("Oskarel/Halvanto.conf")));
    // Closes the store while its temporary folder still exists and before the variable changes
    // back.
    st.reset();
    // qgetenv returns a null array only for an unset variable. One that was set but empty is put
    // back as empty, not removed.
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}
#endif
