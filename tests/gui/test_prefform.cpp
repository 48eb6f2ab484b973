// The Preferences dialog driven through its controls, with every message box and picker
// answered by a script: the "All files" rule, the other video types, the favorites list, the
// colour and folder pickers, and that only OK changes the record.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "core/settingsstore.h"
#include "dialogs/prefunit.h"
#include "support/scriptedprompt.h"

using namespace hv;
using hvtest::ScriptedPrompt;

namespace {

// Looks a control up by its object name and its type together. A missing name or another class
// ends the run through qFatal, which names the control, so callers use the result without a null
// check. Object names are therefore part of what these tests rely on: renaming one in the dialog
// breaks them.
template <class T>
T* Get(QWidget* form, const char* name) {
    auto* w = form->findChild<T*>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

// QAbstractButton is the common base of push buttons, tool buttons, check boxes and radio buttons,
// so a test need not know which kind the dialog uses.
QAbstractButton* Button(QWidget* form, const char* name) { return Get<QAbstractButton>(form, name); }

// The texts come back in the order shown, so comparing them checks the sorting as well as the
// contents.
QStringList Items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Separators are turned back to forward slashes, so one expected list holds on every platform even
// though the dialog shows native ones.
QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << QDir::fromNativeSeparators(list->item(i)->text());
    return out;
}

// Reads the selection and not the current row, since a QListWidget can have a current row with
// nothing selected. Gives -1 when nothing is selected.
int SelectedRow(QListWidget* list) {
    const auto sel = list->selectedItems();
    return sel.isEmpty() ? -1 : list->row(sel.first());
}

// Every field as text, so two records compare in one step and a difference reads plainly.
QStringList Fields(const Settings& s) {
    // A setting left out here goes uncompared, so a new field of Settings must be added to this
    // list too.
    QStringList out;
    // Colours become decimal numbers: 0x00336699 reads as 3368601 in a failure message.
    for (uint32_t v : {s.EncryptedMovieColor, s.OtherMovieColor}) out << QString::number(v);
    out << QString::number(s.DeleteMethod);
    for (bool b :
         {s.AutoStartMovie, s.RunSelfPlaying, s.DeleteReadOnly, s.DeleteThumbnail, s.StretchToFit, s.FTDisplayAll,
          s.FTDisplayHVX, s.FTDisplayEXE, s.FTDisplayAVI, s.FTDisplayMPG, s.FTDisplayOther, s.AddBinCount,
          s.MBDisplayHVX, s.MBDisplayEXE, s.MBDisplayAVI, s.MBDisplayMPG, s.MBDisplayOther, s.ClearQueueOnLock})
        out << QString::number(b);
    out << QString::number(int(s.SelfPlaying)) << QString::number(s.ClearQueueIdleMinutes);
    out << s.OtherList << s.StartUpDir << s.FavoriteDirs << s.LastBinDir;
    return out;
}

// The five type boxes that "All files" (FTallCB) checks and locks. FTallCB itself is not among
// them.
const char* const TreeTypes[] = {"FThvxCB", "FTexeCB", "FTaviCB", "FTmpgCB", "FTotherCB"};

// Reads the colour from the palette, not from painted pixels, so the dialog has to set its colour
// panels through the Window role.
QColor PanelColor(QWidget* form, const char* name) {
    return Get<QFrame>(form, name)->palette().color(QPalette::Window);
}

} // namespace

// Each test builds its own Settings, ScriptedPrompt and TPrefForm, so none depends on what another
// left behind. The form works on the Settings passed to it: show() loads the controls from it and
// OK writes them back. The prompt hands out the prepared answers in turn and records each question
// in calls, which the tests then inspect. Qt Test runs a slot ending in _data first, to supply the
// rows for the slot of the same name.
class TestPrefForm : public QObject {
    Q_OBJECT
private slots:
    void allFilesRule();
    void addOtherType_data();
    void addOtherType();
    void removeOtherType();
    void favorites();
    void browseStartsFromFolderWithoutTrailingSlash_data();
    void browseStartsFromFolderWithoutTrailingSlash();
    void okCopiesEveryControl();
    void selfPlayingStubChoice();
    void cancelChangesNothingAndShowReloads();
    void reopensOnLastPage();
    void fitsEveryScreen();
};

void TestPrefForm::allFilesRule() {
    Settings s;
    // The record disagrees with itself on purpose: "All files" is on while two of its types are
    // off. The form must show all five boxes checked, whatever their own fields say.
    s.FTDisplayAll = true;
    s.FTDisplayHVX = false;
    s.FTDisplayAVI = false;
    ScriptedPrompt p;
    TPrefForm form(s, p);
    form.show();
    for (const char* name : TreeTypes) {
        QVERIFY2(Get<QCheckBox>(&form, name)->isChecked(), name);
        QVERIFY2(!Get<QCheckBox>(&form, name)->isEnabled(), name);
    }
    Button(&form, "OKBtn")->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // OK stores the forced marks too, not just the "All files" flag: FTDisplayHVX and FTDisplayAVI
    // went in false and come out true.
    QVERIFY(s.FTDisplayAll && s.FTDisplayHVX && s.FTDisplayEXE && s.FTDisplayAVI && s.FTDisplayMPG && s.FTDisplayOther);

    // Unchecking "All files" frees the boxes but keeps their marks.
    form.show();
    Get<QCheckBox>(&form, "FTallCB")->click();
    for (const char* name : TreeTypes) {
        QVERIFY2(Get<QCheckBox>(&form, name)->isChecked(), name);
        QVERIFY2(Get<QCheckBox>(&form, name)->isEnabled(), name);
    }
    // This click counts only because "All files" was unchecked first; click() on a disabled button
    // does nothing.
    Get<QCheckBox>(&form, "FTaviCB")->click();
    Button(&form, "OKBtn")->click();
    QVERIFY(!s.FTDisplayAll);
    QVERIFY(!s.FTDisplayAVI);
    QVERIFY(s.FTDisplayHVX && s.FTDisplayEXE && s.FTDisplayMPG && s.FTDisplayOther);

    // Stored without "All files", the marks show as stored; checking it overrides them.
    form.show();
    QVERIFY(!Get<QCheckBox>(&form, "FTaviCB")->isChecked());
    QVERIFY(Get<QCheckBox>(&form, "FTaviCB")->isEnabled());
    Get<QCheckBox>(&form, "FTallCB")->click();
    QVERIFY(Get<QCheckBox>(&form, "FTaviCB")->isChecked());
    QVERIFY(!Get<QCheckBox>(&form, "FTaviCB")->isEnabled());
    // The rule is applied silently: no message or picker appears at any step above.
    QVERIFY(p.calls.isEmpty());
}

// Each row gives one answer to the "Add" question, then the list, the item left current and the
// error messages expected. The rows cover a new type, refused characters, a duplicate, an empty
// answer and a cancelled question.
void TestPrefForm::addOtherType_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("errors");
    // The list as the dialog shows it, sorted, while the store in the test below has wmv first.
    // With nothing added, mpeg stays current because it is the first item.
    const QStringList before = {"mpeg", "wmv"};
    const QStringList none;
    const QStringList refused = {"Do not include period or asterisk in file extension"};
    QTest::newRow("upper case is lowered, sorted in")
        << false << "MP4" << QStringList{"mp4", "mpeg", "wmv"} << "mp4" << none;
    QTest::newRow("spaces taken as typed") << false << "x y" << QStringList{"mpeg", "wmv", "x y"} << "x y" << none;
    QTest::newRow("period") << false << ".mp4" << before << "mpeg" << refused;
    QTest::newRow("wildcard") << false << "*.mp4" << before << "mpeg" << refused;
    QTest::newRow("asterisk alone") << false << "mp*" << before << "mpeg" << refused;
    // The answer is lowered before it is looked up: WMV becomes wmv, which is already listed, so
    // it is made current and not added again.
    QTest::newRow("duplicate in other case is selected") << false << "WMV" << before << "wmv" << none;
    QTest::newRow("empty answer") << false << "" << before << "mpeg" << none;
    // The answer mkv never reaches the dialog: a cancelled row sends nullopt in its place. That
    // keeps cancelling apart from the row that confirms an empty text.
    QTest::newRow("cancelled") << true << "mkv" << before << "mpeg" << none;
}

void TestPrefForm::addOtherType() {
    QFETCH(bool, cancelled);
    QFETCH(QString, answer);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    QFETCH(QStringList, errors);

    Settings s;
    s.OtherList = QStringLiteral("wmv\r\nmpeg"); // a hand-edited store: unsorted, no final line end
    ScriptedPrompt p;
    p.textAnswers.push_back(cancelled ? std::nullopt : std::optional<QString>(answer));
    TPrefForm form(s, p);
    form.show();
    Button(&form, "OtherAdd")->click();

    // The question is looked for in the first call, not the last, because a refused answer is
    // followed by an error message.
    QCOMPARE(p.calls.first().kind, QStringLiteral("input"));
    QCOMPARE(p.calls.first().caption, QStringLiteral("Add new video type"));
    QCOMPARE(p.calls.first().text, QStringLiteral("File extension:"));
    QCOMPARE(p.errors(), errors);
    auto* box = Get<QComboBox>(&form, "OtherCB");
    QCOMPARE(Items(box), items);
    QCOMPARE(box->currentText(), current);
    // A refused or cancelled answer must leave the dialog itself open.
    QVERIFY(form.isVisible());
    Button(&form, "OKBtn")->click();
    // OK rewrites the list even when nothing was added: the store held wmv before mpeg, and
    // afterwards it holds mpeg before wmv.
    QCOMPARE(s.OtherList, JoinSettingLines(items));
}

void TestPrefForm::removeOtherType() {
    Settings s;
    s.OtherList = QStringLiteral("avi2\r\nmpeg\r\n");
    ScriptedPrompt p;
    // One answer for each of the three confirmations. The fourth click on "Remove" finds an empty
    // list and must show an error instead of asking, so it needs no answer of its own.
    p.messageAnswers = {MsgResult::Cancel, MsgResult::Ok, MsgResult::Ok};
    TPrefForm form(s, p);
    form.show();
    auto* box = Get<QComboBox>(&form, "OtherCB");
    QCOMPARE(box->currentText(), QStringLiteral("avi2"));
    QCOMPARE(Button(&form, "OtherAdd")->toolTip(), QStringLiteral("Add movie type"));
    QCOMPARE(Button(&form, "OtherDel")->toolTip(), QStringLiteral("Remove movie type"));

    box->setCurrentIndex(1);
    Button(&form, "OtherDel")->click(); // answered Cancel
    QCOMPARE(Items(box), (QStringList{"avi2", "mpeg"}));
    QCOMPARE(p.calls.last().text, QStringLiteral("Remove mpeg?"));
    QCOMPARE(p.calls.last().buttons, MsgButtons::OkCancel);

    Button(&form, "OtherDel")->click(); // OK
    QCOMPARE(Items(box), QStringList{"avi2"});
    // Removing the last item, at index 1, makes the one before it current, so the next click can
    // remove avi2 without a new choice.
    QCOMPARE(box->currentIndex(), 0);
    Button(&form, "OtherDel")->click(); // OK: the list is empty now
    QCOMPARE(p.calls.last().text, QStringLiteral("Remove avi2?"));
    QCOMPARE(box->count(), 0);

    const int asked = p.calls.size();
    Button(&form, "OtherDel")->click();
    // Exactly one more call: the error alone, with no "Remove" question for a missing item before
    // it.
    QCOMPARE(p.calls.size(), asked + 1);
    QCOMPARE(p.calls.last().text, QStringLiteral("No item selected"));
    QCOMPARE(p.calls.last().icon, MsgIcon::Error);
    QVERIFY(form.isVisible());
    Button(&form, "OKBtn")->click();
    // An empty list is stored as an empty string, not as a lone line end.
    QCOMPARE(s.OtherList, QString());
}

void TestPrefForm::favorites() {
    Settings s;
    s.FavoriteDirs = QStringLiteral("/a\r\n/b\r\n");
    ScriptedPrompt p;
    TPrefForm form(s, p);
    // Given with a trailing slash; the first "Add" below must hand the picker /start without it.
    form.setStartFolder(QStringLiteral("/start/"));
    form.show();
    auto* list = Get<QListWidget>(&form, "FavList");
    QCOMPARE(Items(list), (QStringList{"/a", "/b"}));
    // Nothing is selected on opening, which is why the three buttons clicked next each report an
    // error and change nothing.
    QCOMPARE(SelectedRow(list), -1);

    for (const char* name : {"FavRemoveBtn", "FavUpBtn", "FavDownBtn"}) Button(&form, name)->click();
    QCOMPARE(p.errors(), QStringList(3, QStringLiteral("No item selected")));
    QCOMPARE(Items(list), (QStringList{"/a", "/b"}));

    // Each added folder is where the next "Add" starts; a folder already listed goes in again.
    p.calls.clear();
    // The first answer appends /c at row 2 and the second appends /a at row 3. The nullopt cancels
    // the third picker, which had opened on /a, so list and start folder stay as they were.
    p.textAnswers = {QStringLiteral("/c"), QStringLiteral("/a"), std::nullopt};
    Button(&form, "FavAddBtn")->click();
    QCOMPARE(SelectedRow(list), 2);
    Button(&form, "FavAddBtn")->click();
    Button(&form, "FavAddBtn")->click(); // cancelled
    QCOMPARE(p.calls.size(), 3);
    QCOMPARE(p.calls[0].kind, QStringLiteral("folder"));
    QCOMPARE(p.calls[0].caption, QStringLiteral("Add favorite directory"));
    QCOMPARE(p.calls[0].text, QStringLiteral("/start"));
    QCOMPARE(p.calls[1].text, QStringLiteral("/c"));
    QCOMPARE(p.calls[2].text, QStringLiteral("/a"));
    QCOMPARE(form.startFolder(), QStringLiteral("/a"));
    // Favorites keep the order they were added in and may repeat, unlike the other video types,
    // which are sorted and held once.
    QCOMPARE(Items(list), (QStringList{"/a", "/b", "/c", "/a"}));
    QCOMPARE(SelectedRow(list), 3);

    // The moved folder stays selected; nothing moves past either end.
    Button(&form, "FavUpBtn")->click();
    QCOMPARE(Items(list), (QStringList{"/a", "/b", "/a", "/c"}));
    QCOMPARE(SelectedRow(list), 2);
    // Row 1 is /b. The first "Up" takes it to row 0 and the second has nowhere to go, so the list
    // must not change again or wrap round.
    list->setCurrentRow(1);
    Button(&form, "FavUpBtn")->click();
    Button(&form, "FavUpBtn")->click();
    QCOMPARE(Items(list), (QStringList{"/b", "/a", "/a", "/c"}));
    QCOMPARE(SelectedRow(list), 0);
    Button(&form, "FavDownBtn")->click();
    QCOMPARE(Items(list), (QStringList{"/a", "/b", "/a", "/c"}));
    // Row 3 is /c, the last one, so "Down" leaves both the order and the selection alone.
    list->setCurrentRow(3);
    Button(&form, "FavDownBtn")->click();
    QCOMPARE(Items(list), (QStringList{"/a", "/b", "/a", "/c"}));
    QCOMPARE(SelectedRow(list), 3);

    // Removing asks nothing and leaves nothing selected.
    p.calls.clear();
    Button(&form, "FavRemoveBtn")->click();
    QCOMPARE(Items(list), (QStringList{"/a", "/b", "/a"}));
    QVERIFY(p.calls.isEmpty());
    // With the selection gone, a second click removes nothing. A hasty double click therefore
    // cannot take the neighbouring folder as well.
    Button(&form, "FavRemoveBtn")->click();
    QCOMPARE(p.errors(), QStringList{"No item selected"});
    QCOMPARE(list->count(), 3);

    Button(&form, "OKBtn")->click();
    // Stored in the order shown, the repeated /a included, with a line end after every entry, the
    // last one too.
    QCOMPARE(s.FavoriteDirs, QStringLiteral("/a\r\n/b\r\n/a\r\n"));
}

void TestPrefForm::browseStartsFromFolderWithoutTrailingSlash_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("start");
    QTest::newRow("trailing slash dropped") << "/media/films/"
                                            << "/media/films";
    QTest::newRow("plain folder") << "/media/films"
                                  << "/media/films";
    // A root loses its meaning without its slash: "/" would become empty, and on Windows "C:"
    // means the current folder of that drive, not its top.
    QTest::newRow("root kept") << "/"
                               << "/";
    QTest::newRow("drive root kept") << "C:/"
                                     << "C:/";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPrefForm::browseStartsFromFolderWithoutTrailingSlash() {
    QFETCH(QString, stored);
    QFETCH(QString, start);
    Settings s;
    s.StartUpDir = stored;
    ScriptedPrompt p;
    TPrefForm form(s, p);
    form.show();
    Button(&form, "SDBrowseBtn")->click(); // cancelled
    QCOMPARE(p.calls.size(), 1);
    QCOMPARE(p.calls[0].kind, QStringLiteral("folder"));
    QCOMPARE(p.calls[0].caption, QStringLiteral("Select startup directory"));
    QCOMPARE(p.calls[0].text, start);
    // Only the picker's start loses the slash. After a cancelled picker the edit field still shows
    // the stored text, slash included.
    QCOMPARE(Get<QLineEdit>(&form, "SDEdit")->text(), QDir::toNativeSeparators(stored));
}

void TestPrefForm::okCopiesEveryControl() {
    Settings s;
    ScriptedPrompt p;
    // The red part sits in the lowest byte: 0x00336699 is red 0x99, green 0x66 and blue 0x33, as
    // the panel check below expects. The nullopt cancels the second colour dialog.
    p.colorAnswers = {0x00336699u, std::nullopt};
    p.textAnswers = {QStringLiteral("/media/films")};
    TPrefForm form(s, p);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(PanelColor(&form, "EMoviePanel"), QColor(255, 0, 0));
    QCOMPARE(PanelColor(&form, "OMoviePanel"), QColor(0, 0, 255));

    Button(&form, "EMColorBtn")->click();
    QCOMPARE(p.calls.last().text, QString::number(255)); // the dialog opens on the panel's colour
    QCOMPARE(PanelColor(&form, "EMoviePanel"), QColor(0x99, 0x66, 0x33));
    Button(&form, "OMColorBtn")->click(); // cancelled
    QCOMPARE(PanelColor(&form, "OMoviePanel"), QColor(0, 0, 255));
    Button(&form, "SDBrowseBtn")->click();
    QCOMPARE(Get<QLineEdit>(&form, "SDEdit")->text(), QDir::toNativeSeparators(QStringLiteral("/media/films")));
    // Each click flips a box away from its default. FTallCB has to come before FTmpgCB: until "All
    // files" is unchecked, the MPG box is disabled and would ignore its click.
    for (const char* name : {"AutoStartCB", "RunSelfPlayingCB", "AddBinCB", "MBhvxCB", "MBexeCB", "MBaviCB", "MBmpgCB",
                             "MBotherCB", "FTallCB", "FTmpgCB", "ClearOnLockCB"})
        Get<QCheckBox>(&form, name)->click();
    Get<QSpinBox>(&form, "IdleMinutesEdit")->setValue(15);
    Button(&form, "OKBtn")->click();

    // Starts from the defaults and changes only what was clicked or picked, so the comparison also
    // catches OK altering a setting nobody touched, such as OtherMovieColor after its cancelled
    // dialog.
    Settings expected;
    expected.EncryptedMovieColor = 0x00336699;
    expected.StartUpDir = QStringLiteral("/media/films");
    expected.AutoStartMovie = false;
    expected.RunSelfPlaying = true;
    expected.AddBinCount = false;
    expected.MBDisplayHVX = expected.MBDisplayEXE = expected.MBDisplayAVI = expected.MBDisplayMPG =
        expected.MBDisplayOther = false;
    expected.FTDisplayAll = false;
    expected.FTDisplayMPG = false;
    expected.ClearQueueOnLock = false;
    expected.ClearQueueIdleMinutes = 15;
    QStringList types = SplitSettingLines(expected.OtherList);
    types.sort();
    expected.OtherList = JoinSettingLines(types); // rewritten as the dialog writes lists
    QCOMPARE(Fields(s), Fields(expected));
}

void TestPrefForm::selfPlayingStubChoice() {
    QTemporaryDir stubs;
    // Writes a file of the wanted size. The bytes inside do not matter here: the rows differ only
    // in which stubs exist and how large they are.
    auto makeStub = [&](const char* name, qsizetype size) {
        QFile f(stubs.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size);
    };
    // The small stub stays in place for every row. The captions count in millions of bytes:
    // 29'700'000 is 29'400'000 more than this file, shown as 29 MB, where units of 1048576 bytes
    // would give 28.
    makeStub("Runshell.dat", 300000);
    Settings s;
    ScriptedPrompt p;
    TPrefForm form(s, p);
    form.setStubFolder(stubs.path());
    auto* small = Get<QRadioButton>(&form, "SPSmallRB");
    auto* portable = Get<QRadioButton>(&form, "SPPortableRB");
    auto* windows = Get<QRadioButton>(&form, "SPWindowsRB");
    using Stub = SelfPlayingStub;
    const QString noPortable = "Portable (plays on any Linux; not installed)";
    const QString noWindows = "Windows (plays on Windows 10 and later; not installed)";
    const QString withWindows = "Windows (plays on Windows 10 and later)";
    // One opening of the dialog: what is installed and stored, what must be shown, which button is
    // clicked, and what OK must save.
    struct Case {
        qsizetype portableSize; // 0: no portable stub in the program folder
        bool windowsStub;       // Runshell-windows.dat is there
        Stub stored;            // the setting when the dialog opens
        Stub shown;             // the button checked then
        QRadioButton* click;    // nullptr: OK as it opens
        QString portableCaption;
        QString windowsCaption;
        Stub saved;
    };
    // All rows run on the same form and record, so each also checks that nothing lingers from the
    // row before. In the second row a stored Portable without its stub is shown as Small, and OK
    // alone then saves Small.
    const Case cases[] = {
        {0, false, Stub::Small, Stub::Small, nullptr, noPortable, noWindows, Stub::Small},
        // Chosen once, since removed: Encrypt would find no stub, so the small one is shown.
        {0, false, Stub::Portable, Stub::Small, nullptr, noPortable, noWindows, Stub::Small},
        {29'700'000, false, Stub::Windows, Stub::Small, nullptr, "Portable (plays on any Linux, 29 MB larger)",
         noWindows, Stub::Small},
        // A click on a stub that is not installed changes nothing.
        {0, false, Stub::Small, Stub::Small, windows, noPortable, noWindows, Stub::Small},
        {29'700'000, false, Stub::Small, Stub::Small, portable, "Portable (plays on any Linux, 29 MB larger)",
         noWindows, Stub::Portable},
        {29'700'000, false, Stub::Portable, Stub::Portable, nullptr, "Portable (plays on any Linux, 29 MB larger)",
         noWindows, Stub::Portable},
        {0, true, Stub::Small, Stub::Small, windows, noPortable, withWindows, Stub::Windows},
        {0, true, Stub::Windows, Stub::Windows, nullptr, noPortable, withWindows, Stub::Windows},
        {29'700'000, true, Stub::Windows, Stub::Windows, portable, "Portable (plays on any Linux, 29 MB larger)",
         withWindows, Stub::Portable},
        {29'700'000, true, Stub::Portable, Stub::Portable, small, "Portable (plays on any Linux, 29 MB larger)",
         withWindows, Stub::Small},
    };
    for (const Case& c : cases) {
        const QString row = QStringLiteral("portable %1, windows %2, stored %3")
                                .arg(c.portableSize)
                                .arg(c.windowsStub)
                                .arg(int(c.stored));
        // Clears the previous row's stubs. Removing a file that is not there just returns false,
        // which is fine here.
        QFile::remove(stubs.filePath("Runshell-portable.dat"));
        QFile::remove(stubs.filePath("Runshell-windows.dat"));
        if (c.portableSize) makeStub("Runshell-portable.dat", c.portableSize);
        if (c.windowsStub) makeStub("Runshell-windows.dat", 1000);
        // Set again once this row's files are in place and before show(), so the captions and
        // enabled buttons match the folder as it is now.
        form.setStubFolder(stubs.path());
        s.SelfPlaying = c.stored;
        form.show();
        QCOMPARE(small->text(), QStringLiteral("Small (needs Qt 6 and libmpv installed)"));
        QCOMPARE(portable->text(), c.portableCaption);
        QCOMPARE(windows->text(), c.windowsCaption);
        QCOMPARE(portable->isEnabled(), c.portableSize != 0);
        QCOMPARE(windows->isEnabled(), c.windowsStub);
        const QRadioButton* shown = c.shown == Stub::Portable ? portable : c.shown == Stub::Windows ? windows : small;
        // Checks all three buttons, so exactly one may be on.
        for (const QRadioButton* b : {small, portable, windows})
            QVERIFY2(b->isChecked() == (b == shown), qPrintable(row + ": " + b->objectName()));
        // Sends real mouse events to a point 8 pixels from the left edge and halfway down, near
        // the round mark. On a disabled button they must have no effect, as the fourth row
        // expects.
        if (c.click) QTest::mouseClick(c.click, Qt::LeftButton, {}, QPoint(8, c.click->height() / 2));
        Button(&form, "OKBtn")->click();
        QVERIFY2(s.SelfPlaying == c.saved, qPrintable(row));
        // The next row's show() has to be a fresh opening that loads its stored choice. Hiding a
        // dialog that OK has already closed does nothing.
        form.hide();
    }
}

void TestPrefForm::cancelChangesNothingAndShowReloads() {
    Settings s;
    // With "All files" off, the type boxes are enabled, so the click on FThvxCB below really
    // changes its mark.
    s.FTDisplayAll = false;
    s.FavoriteDirs = QStringLiteral("/a\r\n");
    s.StartUpDir = QStringLiteral("/start");
    s.OtherList = QStringLiteral("mpeg");
    const Settings before = s;
    ScriptedPrompt p;
    p.colorAnswers = {0x0000FF00u};
    // The type question and the folder picker draw on the same answers, so "OtherAdd" must be
    // clicked before "FavAddBtn" to receive MKV.
    p.textAnswers = {QStringLiteral("MKV"), QStringLiteral("/b")};
    TPrefForm form(s, p);
    form.show();
    Button(&form, "EMColorBtn")->click();
    Button(&form, "OtherAdd")->click();
    Button(&form, "FavAddBtn")->click();
    Get<QLineEdit>(&form, "SDEdit")->setText(QStringLiteral("/elsewhere"));
    Get<QCheckBox>(&form, "FThvxCB")->click();
    Get<QCheckBox>(&form, "AutoStartCB")->click();
    Get<QSpinBox>(&form, "IdleMinutesEdit")->setValue(5);
    Button(&form, "CancelBtn")->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(Fields(s), Fields(before));

    // The same form is shown again. It must load the record anew and drop the edits it still held
    // when it was cancelled.
    form.show();
    QCOMPARE(PanelColor(&form, "EMoviePanel"), QColor(255, 0, 0));
    QCOMPARE(Items(Get<QComboBox>(&form, "OtherCB")), QStringList{"mpeg"});
    QCOMPARE(Items(Get<QListWidget>(&form, "FavList")), QStringList{"/a"});
    QCOMPARE(Get<QLineEdit>(&form, "SDEdit")->text(), QDir::toNativeSeparators(QStringLiteral("/start")));
    QVERIFY(Get<QCheckBox>(&form, "FThvxCB")->isChecked());
    QVERIFY(Get<QCheckBox>(&form, "FThvxCB")->isEnabled());
    QVERIFY(Get<QCheckBox>(&form, "AutoStartCB")->isChecked());
    QCOMPARE(Get<QSpinBox>(&form, "IdleMinutesEdit")->value(), 0);
}

// The page is remembered by the form and not by the settings, so it survives Cancel, while the
// edits on the pages do not. A page chosen with showFavoritesPage() while the form is hidden must
// also survive the next show().
void TestPrefForm::reopensOnLastPage() {
    Settings s;
    ScriptedPrompt p;
    TPrefForm form(s, p);
    auto* pages = form.findChild<QTabWidget*>();
    QVERIFY(pages);
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->tabText(0), QStringLiteral("General"));
    QCOMPARE(pages->tabText(1), QStringLiteral("File Types"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Favorites"));
    form.show();
    QCOMPARE(pages->currentIndex(), 0);
    pages->setCurrentIndex(1);
    Button(&form, "CancelBtn")->click();
    form.show();
    QCOMPARE(pages->currentIndex(), 1);
    form.hide();
    form.showFavoritesPage();
    form.show();
    QCOMPARE(pages->currentIndex(), 2);
}

// Opened over a window on each screen, the dialog and its OK and Cancel lie inside the free area.
// Where it fits whole it keeps the size it has on a large screen; on a low one only the pages are
// cut, at their full width, and scroll down to their last control.
void TestPrefForm::fitsEveryScreen() {
    // Finds a screen by the name main() gave it. The names in the table below must match those
    // exactly, or the row fails with the name it looked for.
    const auto screenNamed = [](const QString& name) -> QScreen* {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == name) return screen;
        return nullptr;
    };
    const struct {
        const char* screen; // see main(): its pixels and scale
        // Whether the whole dialog fits. The scale divides the height: 1080 at 1.5 leaves 720,
        // which is enough, while 1080 at 2 leaves 540 and 768 at 1.5 leaves 512, which are not.
        bool room;
    } cases[] = {
        {"1920x1080@1", true},   {"1366x768@1", true},  {"1920x1080@1.5", true},
        {"1366x768@1.5", false}, {"1366x768@2", false}, {"1920x1080@2", false},
    };
    // Taken from the first row and used as the measure for the rest, so the first screen in the
    // table must be one with room.
    QSize whole;
    int wholePageWidth = 0;
    for (const auto& c : cases) {
        QScreen* screen = screenNamed(QLatin1String(c.screen));
        QVERIFY2(screen, c.screen);
        const QRect area = screen->availableGeometry();
        QWidget owner;
        owner.setScreen(screen);
        // Keeps the owner inside the free area, with more space at the top than at the sides.
        owner.setGeometry(area.adjusted(20, 40, -20, -20));
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Settings s;
        ScriptedPrompt p;
        TPrefForm form(s, p, &owner);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString where = QString::fromLatin1(c.screen);
        // frameGeometry() includes the title bar and borders, so the window frame has to fit as
        // well as the contents.
        QVERIFY2(area.contains(form.frameGeometry()), qPrintable(where));
        for (const char* name : {"OKBtn", "CancelBtn"}) {
            QWidget* button = Get<QWidget>(&form, name);
            QVERIFY2(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())), qPrintable(where));
        }
        QWidget* shownPage = form.findChild<QTabWidget*>()->currentWidget();
        if (whole.isEmpty()) {
            whole = form.size();
            wholePageWidth = shownPage->width();
        }
        // Works both ways: the dialog must keep its full size where there is room and must differ
        // from it where there is not.
        QCOMPARE(form.size() == whole, c.room);
        if (c.room) {
            QCOMPARE(shownPage->width(), wholePageWidth);
            continue;
        }
        auto* page = qobject_cast<QScrollArea*>(shownPage);
        QVERIFY(page);
        QVERIFY(page->verticalScrollBar()->isVisible());
        // The content keeps its full width inside the scroll area, so only the height is cut and
        // nothing is squeezed sideways.
        QCOMPARE(page->widget()->width(), wholePageWidth);
        QWidget* last = Get<QWidget>(&form, "AddBinCB");
        // With margins of 0 this scrolls no further than needed. The control must then lie wholly
        // inside the visible part, which fails if the page cannot scroll far enough or is too
        // narrow.
        page->ensureWidgetVisible(last, 0, 0);
        QVERIFY2(page->viewport()->rect().contains(QRect(last->mapTo(page->viewport(), QPoint(0, 0)), last->size())),
                 qPrintable(where));
    }
}

// The screens of fitsEveryScreen side by side: the laptop's and the desktop's, at 1, 1.5 and 2 times.
int main(int argc, char** argv) {
    // Declared before the application object, so the folder and its screens.json outlive it.
    QTemporaryDir configDir;
    const QString config = configDir.filePath(QStringLiteral("screens.json"));
    QStringList screens, factors;
    // The left edge of the next screen in pixels: 0, 1920, 3840, 5760, 7126 and 8492. Moving on by
    // each width keeps the screens from overlapping.
    int x = 0;
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)})
        for (const char* factor : {"1", "1.5", "2"}) {
            const QString name =
                QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(QLatin1String(factor));
            // Every screen has the same logical DPI, so the scale differs only through the factors
            // gathered below.
            screens << QStringLiteral(R"({"name": "%1", "x": %2, "y": 0, "width": %3, "height": %4, "logicalDpi": 96})")
                           .arg(name)
                           .arg(x)
                           .arg(size.width())
                           .arg(size.height());
            factors << name + QLatin1Char('=') + QLatin1String(factor);
            x += size.width();
        }
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            (QStringLiteral(R"({"screens": [)") + screens.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(config));
    // Closing flushes the buffered text to disk; the file has to be complete before the platform
    // plugin reads it.
    file.close();
    // Only a plain "offscreen" is extended. With any other platform, or one that already carries
    // options, the environment stays as it was given.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        qputenv("QT_SCREEN_SCALE_FACTORS", factors.join(QLatin1Char(';')).toLatin1());
    }
    // Qt reads both variables while the application object is being built, so they must be set
    // before this line. That is why the file has its own main() and does not use QTEST_MAIN.
    QApplication app(argc, argv);
    TestPrefForm test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_prefform.moc"
