/*
 * Builds the preferences dialog in code, loads it from the caller's settings record and writes
 * that record back when OK is clicked. The constructor creates the three tab pages and connects
 * the buttons; each show that is not a return from minimized refills the widgets and then fits the
 * pages to the screen. Until OK, edits live in the widgets and in two colour slots, so Cancel
 * leaves the record as it was. Questions, folder and colour choices and error texts go through the
 * prompt object. The record and the prompt are held by reference and must outlive the dialog.
 */
#include "prefunit.h"

#include <algorithm>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "core/container.h"
#include "core/paths.h"
#include "core/settingsstore.h"

namespace hv {

namespace {

constexpr int PageWidth = 460; // wide enough for the longest type caption

// The tabs share the page width less 10 pixels equally, whatever their captions.
class EqualTabBar : public QTabBar {
protected:
    // With the three tabs of this dialog each gets (460 - 10) / 3 = 150 pixels. The lower bound of
    // 1 keeps the division valid while the bar has no tabs yet.
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        size.setWidth((PageWidth - 10) / std::max(1, int(count())));
        return size;
    }
};

class PrefTabs : public QTabWidget {
public:
    // The class exists because QTabWidget lets only subclasses replace the tab bar, and the bar
    // has to be in place before the first tab is added.
    explicit PrefTabs(QWidget* parent) : QTabWidget(parent) {
        setTabBar(new EqualTabBar);
        setUsesScrollButtons(false);
        setFixedWidth(PageWidth);
    }
};

// A page of the tabs at its own size while the screen has room for the dialog; on a screen too
// low for it the page is cut to a given height and its groups scroll under the tabs, so that OK
// and Cancel stay in sight.
class PageScroll : public QScrollArea {
public:
    explicit PageScroll(QWidget* page) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        // The scroll area takes ownership of the page here and switches the page's background
        // filling on, so turning it off has to come after this call.
        setWidget(page);
        // Drawn as the bare page was: on the tab's own background.
        page->setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    // 0: the page's whole height.
    void setHeightLimit(int limit) {
        // The hint depends on the limit, so the layouts above are told to ask for it again.
        limit_ = limit;
        updateGeometry();
    }
    // A page shorter than the limit is left alone: with a limit of 300, a page of 420 is cut to
    // 300 and one of 250 keeps its 250.
    bool cut() const { return limit_ > 0 && widget()->sizeHint().height() > limit_; }

    // A cut page keeps its full width in the hint; the room for the vertical scroll bar is added
    // by fitToScreen, not here.
    QSize sizeHint() const override {
        const QSize whole = widget()->sizeHint();
        return cut() ? QSize(whole.width(), limit_) : whole;
    }
    // The minimum equals the hint, so a layout cannot squeeze a page below the height chosen for
    // it.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int limit_ = 0;
};

// Passes the remaining arguments on to the widget's constructor. Most widgets are made without a
// parent this way and get one when they are added to a group's layout, which then also settles who
// deletes them.
template <class W, class... Args>
W* Named(const char* name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(QLatin1String(name));
    return w;
}

QCheckBox* Check(const char* name, const char* caption) { return Named<QCheckBox>(name, QString::fromUtf8(caption)); }

QFrame* ColorPanel(const char* name) {
    auto* panel = Named<QFrame>(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this the panel would not paint its Window colour, which is how setPanelColor shows
    // the chosen colour.
    panel->setAutoFillBackground(true);
    panel->setFixedSize(40, 20);
    return panel;
}

QToolButton* ToolButton(const char* name, const char* caption, const char* hint = nullptr) {
    auto* button = Named<QToolButton>(name);
    button->setText(QString::fromUtf8(caption));
    if (hint) button->setToolTip(QString::fromUtf8(hint));
    return button;
}

// Like a sorted Windows list: case-insensitive order, equal items kept in arrival order.
int InsertSorted(QComboBox* box, const QString& item) {
    // The scan steps past entries that compare equal, so a new one lands behind them. With "asf"
    // and "mov" in the box, "mkv" goes to index 1. The index is returned so that the caller can
    // select the entry.
    int at = 0;
    while (at < box->count() && QString::compare(box->itemText(at), item, Qt::CaseInsensitive) <= 0) ++at;
    box->insertItem(at, item);
    return at;
}

} // namespace

TPrefForm::TPrefForm(Settings& settings, Prompt& prompt, QWidget* parent)
    : QDialog(parent), settings_(settings), prompt_(prompt) {
    setWindowTitle(QStringLiteral("Preferences"));
    PageControl1 = new PrefTabs(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // General
    EMoviePanel = ColorPanel("EMoviePanel");
    EMColorBtn = ToolButton("EMColorBtn", "<");
    OMoviePanel = ColorPanel("OMoviePanel");
    OMColorBtn = ToolButton("OMColorBtn", "<");
    auto* colors = new QGroupBox(QStringLiteral("File colors"));
    auto* colorGrid = new QGridLayout(colors);
    colorGrid->addWidget(EMoviePanel, 0, 0);
    colorGrid->addWidget(EMColorBtn, 0, 1);
    colorGrid->addWidget(new QLabel(QStringLiteral("Encrypted movies")), 0, 2);
    colorGrid->addWidget(OMoviePanel, 1, 0);
    colorGrid->addWidget(OMColorBtn, 1, 1);
    colorGrid->addWidget(new QLabel(QStringLiteral("Other movies")), 1, 2);
    colorGrid->setColumnStretch(2, 1);

    AutoStartCB = Check("AutoStartCB", "Auto-start movie");
    RunSelfPlayingCB = Check("RunSelfPlayingCB", "Run self-playing exe's");
    auto* player = new QGroupBox(QStringLiteral("Player"));
    auto* playerBox = new QVBoxLayout(player);
    playerBox->addWidget(AutoStartCB);
    playerBox->addWidget(RunSelfPlayingCB);

    SPSmallRB = Named<QRadioButton>("SPSmallRB", QStringLiteral("Small (needs Qt 6 and libmpv installed)"));
    // The captions of this button and the next stay empty here because they depend on which stub
    // files exist; setStubFolder writes them.
    SPPortableRB = Named<QRadioButton>("SPPortableRB", QString());
    SPWindowsRB = Named<QRadioButton>("SPWindowsRB", QString());
    // Sharing this group box as parent makes the three radio buttons exclusive, which
    // selfPlayingChoice counts on when it tests them one by one.
    auto* selfPlaying = new QGroupBox(QStringLiteral("Self-playing movies"));
    auto* selfPlayingBox = new QVBoxLayout(selfPlaying);
    selfPlayingBox->addWidget(SPSmallRB);
    selfPlayingBox->addWidget(SPPortableRB);
    selfPlayingBox->addWidget(SPWindowsRB);
    // Needs all three radio buttons to exist. The program's own folder is the starting value; a
    // later call with another folder redoes captions and states.
    setStubFolder(QCoreApplication::applicationDirPath());

    SDEdit = Named<QLineEdit>("SDEdit");
    SDBrowseBtn = Named<QPushButton>("SDBrowseBtn", QStringLiteral("Browse"));
    // Push buttons in a dialog take the Enter key when they have the focus. Turning that off here,
    // and on the Favorites and Cancel buttons, leaves Enter to OK.
    SDBrowseBtn->setAutoDefault(false);
    auto* startup = new QGroupBox(QStringLiteral("Startup directory"));
    auto* startupRow = new QHBoxLayout(startup);
    startupRow->addWidget(SDEdit, 1);
    startupRow->addWidget(SDBrowseBtn);

    AddBinCB = Check("AddBinCB", "Show count after Add to Bin");

    // On two lines: in one it is wider than the page.
    ClearOnLockCB = Check("ClearOnLockCB", "Clear the password queue when the screen locks\nor the computer sleeps");
    IdleMinutesEdit = Named<QSpinBox>("IdleMinutesEdit");
    // The spin box shows its special text at the minimum, so 0 reads as "0 (never)". The range
    // also clips a value from the settings that lies outside it.
    IdleMinutesEdit->setRange(0, MaxIdleMinutes);
    IdleMinutesEdit->setSpecialValueText(QStringLiteral("0 (never)"));
    auto* idleLead = new QLabel(QStringLiteral("Clear the password queue after"));
    idleLead->setBuddy(IdleMinutesEdit);
    auto* idleRow = new QHBoxLayout;
    idleRow->addWidget(idleLead);
    idleRow->addWidget(IdleMinutesEdit);
    idleRow->addWidget(new QLabel(QStringLiteral("minutes without use")));
    idleRow->addStretch(1);
    auto* queue = new QGroupBox(QStringLiteral("Password queue"));
    auto* queueBox = new QVBoxLayout(queue);
    queueBox->addWidget(ClearOnLockCB);
    queueBox->addLayout(idleRow);

    auto* general = new QWidget;
    auto* generalBox = new QVBoxLayout(general);
    generalBox->addWidget(colors);
    generalBox->addWidget(player);
    generalBox->addWidget(selfPlaying);
    generalBox->addWidget(startup);
    generalBox->addWidget(queue);
    generalBox->addWidget(AddBinCB);
    generalBox->addStretch(1);

    // File Types
    FTallCB = Check("FTallCB", "All files");
    QFont bold = FTallCB->font();
    bold.setBold(true);
    FTallCB->setFont(bold);
    FThvxCB = Check("FThvxCB", "HVX (Halvanto)");
    FTexeCB = Check("FTexeCB", "EXE (Self-Playing HVX)");
    FTaviCB = Check("FTaviCB", "AVI (Audio Video Interleave)");
    FTmpgCB = Check("FTmpgCB", "MPG (Motion Picture Experts Group)");
    FTotherCB = Check("FTotherCB", "Other");
    auto* tree = new QGroupBox(QStringLiteral("Display in File Tree"));
    auto* treeBox = new QVBoxLayout(tree);
    for (QCheckBox* box : {FTallCB, FThvxCB, FTexeCB, FTaviCB, FTmpgCB, FTotherCB}) treeBox->addWidget(box);

    MBhvxCB = Check("MBhvxCB", "HVX");
    MBexeCB = Check("MBexeCB", "EXE");
    MBaviCB = Check("MBaviCB", "AVI");
    MBmpgCB = Check("MBmpgCB", "MPG");
    MBotherCB = Check("MBotherCB", "Other");
    auto* bin = new QGroupBox(QStringLiteral("Add to Movie Bin"));
    auto* binBox = new QVBoxLayout(bin);
    for (QCheckBox* box : {MBhvxCB, MBexeCB, MBaviCB, MBmpgCB, MBotherCB}) binBox->addWidget(box);

    OtherCB = Named<QComboBox>("OtherCB");
    OtherAdd = ToolButton("OtherAdd", "+", "Add movie type");
    OtherDel = ToolButton("OtherDel", "-", "Remove movie type");
    auto* other = new QGroupBox(QStringLiteral("Other video types"));
    auto* otherRow = new QHBoxLayout(other);
    otherRow->addWidget(OtherCB, 1);
    otherRow->addWidget(OtherAdd);
    otherRow->addWidget(OtherDel);

    auto* types = new QWidget;
    auto* typesGrid = new QGridLayout(types);
    // The tree group spans rows 0 and 1, while the shorter bin group fills row 0 only. Row 1 takes
    // the spare height, so the gap opens under the bin group instead of stretching it.
    typesGrid->addWidget(tree, 0, 0, 2, 1);
    typesGrid->addWidget(bin, 0, 1);
    typesGrid->addWidget(other, 2, 0, 1, 2);
    typesGrid->setRowStretch(1, 1);

    // Favorites
    FavList = Named<QListWidget>("FavList");
    FavAddBtn = Named<QPushButton>("FavAddBtn", QStringLiteral("Add"));
    FavRemoveBtn = Named<QPushButton>("FavRemoveBtn", QStringLiteral("Remove"));
    FavUpBtn = Named<QPushButton>("FavUpBtn", QStringLiteral("Move up"));
    FavDownBtn = Named<QPushButton>("FavDownBtn", QStringLiteral("Move down"));
    auto* favorites = new QWidget;
    auto* favoritesRow = new QHBoxLayout(favorites);
    auto* favButtons = new QVBoxLayout;
    for (QPushButton* b : {FavAddBtn, FavRemoveBtn, FavUpBtn, FavDownBtn}) {
        b->setAutoDefault(false);
        favButtons->addWidget(b);
    }
    favButtons->addStretch(1);
    favoritesRow->addWidget(FavList, 1);
    favoritesRow->addLayout(favButtons);

    // The order of these calls fixes the tab indexes, and showFavoritesPage selects Favorites by
    // its number. Each page has its layout already, which the scroll area needs in order to size
    // it.
    PageControl1->addTab(new PageScroll(general), QStringLiteral("General"));
    PageControl1->addTab(new PageScroll(types), QStringLiteral("File Types"));
    PageControl1->addTab(new PageScroll(favorites), QStringLiteral("Favorites"));

    OKBtn = Named<QPushButton>("OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = Named<QPushButton>("CancelBtn", QStringLiteral("Cancel"));
    CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(PageControl1);
    outer->addLayout(buttons);
    // The dialog takes exactly the size its layout asks for and the user cannot resize it. That is
    // why fitToScreen changes the pages' heights and never resizes the dialog itself.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The slot goes in by reference, so a chosen colour is kept in the dialog's own copy until OK.
    connect(EMColorBtn, &QToolButton::clicked, this, [this] { chooseColor(EMoviePanel, emColor_); });
    connect(OMColorBtn, &QToolButton::clicked, this, [this] { chooseColor(OMoviePanel, omColor_); });
    connect(SDBrowseBtn, &QPushButton::clicked, this, &TPrefForm::SDBrowseBtnClick);
    // This signal also fires when code changes the box, so FormShow can trigger the slot while it
    // is still filling the page.
    connect(FTallCB, &QCheckBox::toggled, this, &TPrefForm::FTallCBClick);
    connect(OtherAdd, &QToolButton::clicked, this, &TPrefForm::OtherAddClick);
    connect(OtherDel, &QToolButton::clicked, this, &TPrefForm::OtherDelClick);
    connect(FavAddBtn, &QPushButton::clicked, this, &TPrefForm::FavAddBtnClick);
    connect(FavRemoveBtn, &QPushButton::clicked, this, &TPrefForm::FavRemoveBtnClick);
    connect(FavUpBtn, &QPushButton::clicked, this, [this] { FavMove(-1); });
    connect(FavDownBtn, &QPushButton::clicked, this, [this] { FavMove(+1); });
    connect(OKBtn, &QPushButton::clicked, this, &TPrefForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPrefForm::showFavoritesPage() { PageControl1->setCurrentIndex(2); }

// Sets caption and state of the Portable and Windows buttons afresh on each call. Small is never
// disabled, even when its file is absent, which makes it the choice to fall back on.
void TPrefForm::setStubFolder(const QString& folder) {
    const QFileInfo small(folder + QLatin1Char('/') + QLatin1String(SmallStubName));
    const QFileInfo portable(folder + QLatin1Char('/') + QLatin1String(PortableStubName));
    const bool windows = QFileInfo(folder + QLatin1Char('/') + QLatin1String(WindowsStubName)).isFile();
    SPWindowsRB->setText(windows ? QStringLiteral("Windows (plays on Windows 10 and later)")
                                 : QStringLiteral("Windows (plays on Windows 10 and later; not installed)"));
    SPWindowsRB->setEnabled(windows);
    if (portable.isFile()) {
        // The difference is in millions of bytes: 58,000,000 against 1,700,000 gives 56.3, shown
        // as 56. When the small stub is absent the whole portable size counts, and the caption
        // never says less than 1 MB.
        const double larger = double(portable.size() - (small.isFile() ? small.size() : 0)) / 1e6;
        SPPortableRB->setText(
            QStringLiteral("Portable (plays on any Linux, %1 MB larger)").arg(qRound(std::max(larger, 1.0))));
        SPPortableRB->setEnabled(true);
    } else {
        SPPortableRB->setText(QStringLiteral("Portable (plays on any Linux; not installed)"));
        SPPortableRB->setEnabled(false);
    }
    // If the button that was checked has just been disabled, the choice moves to Small, so that OK
    // cannot store a stub that is not there.
    if (!selfPlayingButton(selfPlayingChoice())->isEnabled()) SPSmallRB->setChecked(true);
}

QRadioButton* TPrefForm::selfPlayingButton(SelfPlayingStub stub) const {
    // Small leaves the switch for the final return, which also catches a value outside the
    // enumeration. The result is therefore never null, and callers use it without a test.
    switch (stub) {
    case SelfPlayingStub::Portable: return SPPortableRB;
    case SelfPlayingStub::Windows: return SPWindowsRB;
    case SelfPlayingStub::Small: break;
    }
    return SPSmallRB;
}

// Small is also the answer when no button is checked, as happens when the constructor calls
// setStubFolder before FormShow has run.
SelfPlayingStub TPrefForm::selfPlayingChoice() const {
    if (SPPortableRB->isChecked()) return SelfPlayingStub::Portable;
    if (SPWindowsRB->isChecked()) return SelfPlayingStub::Windows;
    return SelfPlayingStub::Small;
}

void TPrefForm::showEvent(QShowEvent* event) {
    // A spontaneous show is the window coming back from minimized: the user's edits stay.
    if (!event->spontaneous()) {
        // Filling and sizing come before the base class handler because that handler places the
        // dialog by the size it has then.
        FormShow();
        fitToScreen();
    }
    QDialog::showEvent(event);
    if (event->spontaneous() || !screen()) return;
    // Placed over its parent, the dialog may still reach below the free area by its frame's
    // bottom edge (the placement counts the frame's top only): it moves up by as much.
    const QRect area = screen()->availableGeometry();
    // With the free area ending at 1039 and the frame at 1059, the dialog moves up by 20. It stops
    // at the top of the area, so the title bar stays in reach even if the bottom does not fit.
    const int below = frameGeometry().bottom() - area.bottom();
    if (below > 0) move(x(), std::max(area.top(), y() - below));
}

// Takes the pages' new heights now, not at the next turn of the event loop: the size counts
// where the dialog is placed as it opens.
void TPrefForm::relayout() {
    // Activating does nothing while the layout counts as up to date, so it is invalidated first.
    // Afterwards height() already gives the new size, which fitToScreen reads straight away.
    PageControl1->updateGeometry();
    layout()->invalidate();
    layout()->activate();
}

// The dialog, its frame included, is made no taller than the free area of the screen it opens
// on: the pages lose what is too much and scroll, widened by their scroll bar. On a screen with
// room it keeps its own size. The frame is known once a window of the program is on screen;
// before, the style's title bar height stands for it.
void TPrefForm::fitToScreen() {
    const QList<PageScroll*> pages = PageControl1->findChildren<PageScroll*>();
    // The dialog may have been cut at an earlier show. Limits and width go back to normal first,
    // so that the heights measured below are the uncut ones.
    for (PageScroll* page : pages) page->setHeightLimit(0);
    PageControl1->setFixedWidth(PageWidth);
    relayout();

    // The dialog opens on its parent's screen; the parent, on screen already, knows its frame.
    const QWidget* framed = parentWidget() && parentWidget()->window()->isVisible() ? parentWidget()->window() : this;
    QScreen* screen = framed->screen();
    if (!screen) return;
    // Title bar and borders together: the height with the frame less the height without it. It
    // comes out as 0 while the window system has not supplied a frame.
    int frame = framed->frameGeometry().height() - framed->height();
    if (frame <= 0) frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 4;
    // Two pixels more: at a scale like 1.5 the frame's edges round to whole pixels of the screen.
    const int excess = height() + frame + 2 - screen->availableGeometry().height();
    // A dialog 700 high with a frame of 37 on a free area of 720 gives 700 + 37 + 2 - 720 = 19
    // pixels too many. At 0 or less everything fits and nothing is cut.
    if (excess <= 0) return;
    // The tab widget makes room for its tallest page, so the excess is taken from that one: a
    // tallest page of 600 and an excess of 19 give a limit of 581. Pages already below the limit
    // do not change.
    int tallest = 0;
    for (PageScroll* page : pages) tallest = std::max(tallest, page->sizeHint().height());
    // However low the screen, a few lines of the page stay.
    const int limit = std::max(tallest - excess, 4 * fontMetrics().height());
    for (PageScroll* page : pages) page->setHeightLimit(limit);
    // Pages never scroll sideways, so the scroll bar's width is added to the tabs; otherwise the
    // bar would cover part of the page's normal width.
    PageControl1->setFixedWidth(PageWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    relayout();
}

// Overwrites each widget from the record, which also drops whatever was left in them from a
// session that ended with Cancel.
void TPrefForm::FormShow() {
    const Settings& s = settings_;
    setPanelColor(EMoviePanel, emColor_, s.EncryptedMovieColor);
    setPanelColor(OMoviePanel, omColor_, s.OtherMovieColor);
    AutoStartCB->setChecked(s.AutoStartMovie);
    RunSelfPlayingCB->setChecked(s.RunSelfPlaying);
    // A stub chosen once and since removed is not offered: Encrypt would find no file.
    QRadioButton* stub = selfPlayingButton(s.SelfPlaying);
    (stub->isEnabled() ? stub : SPSmallRB)->setChecked(true);
    SDEdit->setText(QDir::toNativeSeparators(s.StartUpDir));
    AddBinCB->setChecked(s.AddBinCount);
    ClearOnLockCB->setChecked(s.ClearQueueOnLock);
    IdleMinutesEdit->setValue(s.ClearQueueIdleMinutes);
    FTallCB->setChecked(s.FTDisplayAll);
    FThvxCB->setChecked(s.FTDisplayHVX);
    FTexeCB->setChecked(s.FTDisplayEXE);
    FTaviCB->setChecked(s.FTDisplayAVI);
    FTmpgCB->setChecked(s.FTDisplayMPG);
    FTotherCB->setChecked(s.FTDisplayOther);
    MBhvxCB->setChecked(s.MBDisplayHVX);
    MBexeCB->setChecked(s.MBDisplayEXE);
    MBaviCB->setChecked(s.MBDisplayAVI);
    MBmpgCB->setChecked(s.MBDisplayMPG);
    MBotherCB->setChecked(s.MBDisplayOther);
    // Called directly because toggled stays silent when the box already had the right state. It
    // also has to follow the single boxes: the lines above may have cleared some of them after the
    // signal had checked them all.
    FTallCBClick();

    OtherCB->clear();
    // The order in the record does not matter, as each type is inserted at its sorted place.
    for (const QString& type : SplitSettingLines(s.OtherList)) InsertSorted(OtherCB, type);
    // Index -1 on an empty list is what OtherDelClick reads as nothing selected.
    OtherCB->setCurrentIndex(OtherCB->count() > 0 ? 0 : -1);

    // Unlike the types, the folders keep the order of the record, since the user arranges them
    // with the move buttons.
    FavList->clear();
    for (const QString& folder : SplitSettingLines(s.FavoriteDirs)) FavList->addItem(QDir::toNativeSeparators(folder));
}

// While "All files" is on, the five single boxes are checked and locked. Turning it off unlocks
// them but leaves them checked; the earlier single choices do not come back.
void TPrefForm::FTallCBClick() {
    const bool all = FTallCB->isChecked();
    for (QCheckBox* box : {FThvxCB, FTexeCB, FTaviCB, FTmpgCB, FTotherCB}) {
        if (all) box->setChecked(true);
        box->setEnabled(!all);
    }
}

// Changes the stored value and the visible colour together, so the two cannot drift apart.
void TPrefForm::setPanelColor(QFrame* panel, uint32_t& slot, uint32_t color) {
    slot = color;
    QPalette palette = panel->palette();
    // Red is in the lowest byte, then green, then blue: 0x00FF8000 gives red 0, green 128 and blue
    // 255.
    palette.setColor(QPalette::Window, QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
    panel->setPalette(palette);
}

void TPrefForm::chooseColor(QFrame* panel, uint32_t& slot) {
    // The current colour is handed over as the starting choice. When no colour comes back, slot
    // and panel stay as they are.
    if (auto color = prompt_.chooseColor(slot)) setPanelColor(panel, slot, *color);
}

void TPrefForm::SDBrowseBtnClick() {
    // The edit shows native separators, while the folder prompt is given forward slashes and no
    // trailing one. Without an answer the text stays untouched.
    const QString start = WithoutTrailingSlash(QDir::fromNativeSeparators(SDEdit->text()));
    if (auto folder = prompt_.browseForFolder(QStringLiteral("Select startup directory"), start))
        SDEdit->setText(QDir::toNativeSeparators(*folder));
}

void TPrefForm::OtherAddClick() {
    const auto answer =
        prompt_.inputBox(QStringLiteral("Add new video type"), QStringLiteral("File extension:"), QString());
    // A cancelled prompt and an empty answer both end here without a message.
    if (!answer || answer->isEmpty()) return;
    // Either character is refused anywhere in the text, so "*.mkv" and ".mkv" are turned down and
    // "mkv" is accepted.
    if (answer->contains(QLatin1Char('.')) || answer->contains(QLatin1Char('*'))) {
        prompt_.error(QStringLiteral("Do not include period or asterisk in file extension"));
        return;
    }
    const QString type = answer->toLower();
    // This kind of match ignores case, so a type already listed as "MKV" is found and selected
    // instead of being added again as "mkv".
    int at = OtherCB->findText(type, Qt::MatchFixedString);
    if (at < 0) at = InsertSorted(OtherCB, type);
    OtherCB->setCurrentIndex(at);
}

void TPrefForm::OtherDelClick() {
    const int at = OtherCB->currentIndex();
    if (at < 0) {
        prompt_.error(QStringLiteral("No item selected"));
        return;
    }
    const QString question = QStringLiteral("Remove ") + OtherCB->itemText(at) + QLatin1Char('?');
    // Only an explicit OK removes the entry; any other result leaves the list unchanged.
    if (prompt_.message(MsgIcon::Question, question, MsgButtons::OkCancel) != MsgResult::Ok) return;
    OtherCB->removeItem(at);
    OtherCB->setCurrentIndex(OtherCB->count() > 0 ? 0 : -1);
}

// Goes by the selection and not by the current row, because a row can be current without being
// selected. The -1 makes Remove and the move buttons report an error instead of acting.
int TPrefForm::favSelectedRow() const {
    const auto selected = FavList->selectedItems();
    return selected.isEmpty() ? -1 : FavList->row(selected.first());
}

void TPrefForm::FavAddBtnClick() {
    const auto folder =
        prompt_.browseForFolder(QStringLiteral("Add favorite directory"), WithoutTrailingSlash(startFolder_));
    if (!folder) return;
    // Takes effect at once and is not undone by Cancel, so the next Add starts from this folder.
    startFolder_ = *folder;
    FavList->addItem(QDir::toNativeSeparators(*folder));
    FavList->setCurrentRow(FavList->count() - 1);
}

void TPrefForm::FavRemoveBtnClick() {
    const int row = favSelectedRow();
    if (row < 0) {
        prompt_.error(QStringLiteral("No item selected"));
        return;
    }
    // Taking an item out of the list hands its ownership to the caller, so it has to be deleted
    // here.
    delete FavList->takeItem(row);
    // Nothing is selected afterwards, so a second click cannot remove a neighbour unseen.
    FavList->setCurrentRow(-1);
}

void TPrefForm::FavMove(int step) {
    const int row = favSelectedRow();
    if (row < 0) {
        prompt_.error(QStringLiteral("No item selected"));
        return;
    }
    const int to = row + step;
    // Moving the first row up or the last one down does nothing. The test has to come before the
    // item is taken out, or the item would be lost from the list.
    if (to < 0 || to >= FavList->count()) return;
    QListWidgetItem* item = FavList->takeItem(row);
    // Once the item is out, the target index fits both directions: in A B C, moving A down leaves
    // B C, and inserting at 1 gives B A C.
    FavList->insertItem(to, item);
    // Selects the moved row again, so that repeated clicks carry the same folder further.
    FavList->setCurrentRow(to);
}

// The only place that writes to the settings record. The dialog closes after the last field is
// set, so a caller that sees it accepted finds the record complete.
void TPrefForm::OKBtnClick() {
    Settings& s = settings_;
    s.EncryptedMovieColor = emColor_;
    s.OtherMovieColor = omColor_;
    s.AutoStartMovie = AutoStartCB->isChecked();
    s.RunSelfPlaying = RunSelfPlayingCB->isChecked();
    // If the stored stub was not installed when the dialog opened, FormShow checked Small instead,
    // and OK now saves Small over the old choice.
    s.SelfPlaying = selfPlayingChoice();
    s.StartUpDir = QDir::fromNativeSeparators(SDEdit->text());
    s.AddBinCount = AddBinCB->isChecked();
    s.ClearQueueOnLock = ClearOnLockCB->isChecked();
    s.ClearQueueIdleMinutes = IdleMinutesEdit->value();
    s.FTDisplayAll = FTallCB->isChecked();
    s.FTDisplayHVX = FThvxCB->isChecked();
    s.FTDisplayEXE = FTexeCB->isChecked();
    s.FTDisplayAVI = FTaviCB->isChecked();
    s.FTDisplayMPG = FTmpgCB->isChecked();
    s.FTDisplayOther = FTotherCB->isChecked();
    s.MBDisplayHVX = MBhvxCB->isChecked();
    s.MBDisplayEXE = MBexeCB->isChecked();
    s.MBDisplayAVI = MBaviCB->isChecked();
    s.MBDisplayMPG = MBmpgCB->isChecked();
    s.MBDisplayOther = MBotherCB->isChecked();

    QStringList types;
    // The types are written in the order of the box, so the record comes out sorted even if it was
    // not before.
    for (int i = 0; i < OtherCB->count(); ++i) types << OtherCB->itemText(i);
    s.OtherList = JoinSettingLines(types);

    QStringList folders;
    // Turns the displayed paths back to forward slashes, reversing the conversion made when the
    // rows were added.
    for (int i = 0; i < FavList->count(); ++i) folders << QDir::fromNativeSeparators(FavList->item(i)->text());
    s.FavoriteDirs = JoinSettingLines(folders);
    accept();
}

} // namespace hv
