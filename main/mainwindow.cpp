#include "mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "binview.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/settingsstore.h"
#include "core/treedata.h"
#include "dialogs/about.h"
#include "dialogs/avithumb.h"
#include "dialogs/delwipe.h"
#include "dialogs/encrypt.h"
#include "dialogs/prefunit.h"
#include "dialogs/progress.h"
#include "dialogs/thumb.h"
#include "filetreeview.h"
#include "idlewatch.h"
#include "media/mpvapi.h"
#include "platform/helpviewer.h"
#include "platform/sessionlock.h"
#include "player/player.h"
#include "toolbaricons.h"

namespace hv {

namespace {

constexpr int BuiltInWidth = 668, BuiltInHeight = 480, BuiltInTreeWidth = 196;
// The least width of the Movie Bin's path column when a stored File Tree width is restored.
constexpr int MinBinPathWidth = 200;

// Toolbar buttons are at least this big; a larger font makes them larger, never clipped.
constexpr int ButtonWidth = 62, ButtonHeight = 52;
// The lowered panel's frame and the room around the buttons, on each side.
constexpr int ToolPanelFrame = 1, ToolPanelMargin = 2;
// The page scroller's arrows lie over the ends of the bar.
constexpr int ScrollArrowWidth = 16;
// Status panels are at least as wide as these and as wide as their longest texts.
constexpr int ListPanelWidth = 66, SizePanelWidth = 85, DatePanelWidth = 114, StatusHeight = 21;

QLabel* StatusCell(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Makes a status panel wide enough for the longest of its texts in its own font. A framed
// label indents its text by half an "x" on the side it is aligned to; the other side gets the
// same room.
void FitStatusCell(QLabel* l, int builtIn, const QStringList& texts) {
    const QFontMetrics fm(l->font());
    int text = 0;
    for (const QString& t : texts) text = std::max(text, fm.horizontalAdvance(t));
    const int room = fm.horizontalAdvance(QLatin1Char('x')) + 2 * (l->frameWidth() + l->margin());
    l->setFixedWidth(std::max(builtIn, text + room));
}

// The text with every digit replaced by the widest digit of the font: the widest a date or a
// size of this shape can get.
QString WidestDigits(QString text, const QFontMetrics& fm) {
    QChar widest = QLatin1Char('0');
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest)) widest = QChar(d);
    for (QChar& c : text)
        if (c.isDigit()) c = widest;
    return text;
}

// A folder for the user: without its trailing "/" unless it is a drive root.
QString FolderOf(const TTreeData& node) {
    QString folder = node.IsFolder ? node.Path + node.Name : node.Path;
    return WithoutTrailingSlash(folder);
}

} // namespace

TForm1::TForm1(AppState& app, Prompt& prompt, QWidget* parent) : QMainWindow(parent), app_(app), prompt_(prompt) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Halvanto 1.10"));
    resize(BuiltInWidth, BuiltInHeight);
    normalSize_ = size();

    tree1_ = new FileTreeView(app_.settings, this);
    tree1_->setObjectName(QStringLiteral("Tree1"));
    tree2_ = new BinView(app_.settings, this);
    tree2_->setFileTree(tree1_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    splitter_->setHandleWidth(4);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(tree1_);
    splitter_->addWidget(tree2_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({BuiltInTreeWidth, BuiltInWidth - BuiltInTreeWidth});

    progress_ = new TProgressForm(this);
    status_ = new TStatusForm(this);
    about_ = new TAboutForm(app_.helpFile, this);
    pref_ = new TPrefForm(app_.settings, prompt_, this);
    pref_->setStubFolder(QFileInfo(app_.programPath).absolutePath());
    encrypt_ = std::make_unique<TEncryptForm>(prompt_);
    player_ = std::make_unique<TPlayerForm>(ChoicesFrom(app_.settings));
    delete_ = std::make_unique<TDeleteForm>();
    thumb_ = std::make_unique<TThumbForm>(prompt_);
    aviThumb_ = std::make_unique<TAVIThumbForm>(prompt_);

    buildMenus();
    buildToolbar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolPanel_);
    layout->addWidget(splitter_, 1);
    setCentralWidget(central);
    buildStatusBar();

    if (app_.store) LoadSettings(*app_.store, app_.settings, app_.geometry);
    applyGeometry();
    RebuildFavoriteMenus();
    tree1_->fillDriveList();

    connect(tree1_, &FileTreeView::selectionChangedOrFocused, this, &TForm1::UpdateStatusBar);
    connect(tree2_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::UpdateStatusBar);
    connect(tree2_->binModel(), &QAbstractItemModel::rowsRemoved, this, &TForm1::UpdateStatusBar);
    connect(tree2_->binModel(), &QAbstractItemModel::modelReset, this, &TForm1::UpdateStatusBar);
    tree2_->binModel()->checkHandler = [this](int row, bool checked) { Tree2Checked(row, checked); };
    connect(tree2_, &BinView::thumbnailCommand, this, &TForm1::SetThumbnailStates);
    connect(tree2_, &BinView::fileTreeDropped, this,
            [this] { findChild<QAction*>(QStringLiteral("Add1"))->trigger(); });
    connect(tree2_, &BinView::filesDropped, this, &TForm1::addDroppedFiles);
    // The thumbnail commands serve the Movie Bin: enabled while it has the focus.
    connect(tree2_, &BinView::focusEntered, this, [this] {
        setThumbnailCommandsEnabled(true);
        UpdateStatusBar();
    });
    connect(tree1_, &FileTreeView::selectionChangedOrFocused, this, [this] {
        if (tree1_->hasFocus()) setThumbnailCommandsEnabled(false);
    });
    setTabOrder(tree1_, tree2_);
    tree1_->setFocus();

    // Passwords and keys are forgotten when the user leaves: the session locks, the computer
    // sleeps, or nothing was done here for the minutes the settings give.
    lockWatch_ = new SessionLockWatch(this);
    connect(lockWatch_, &SessionLockWatch::leaving, this, [this] {
        if (!app_.settings.ClearQueueOnLock) return;
        prompt_.dropPassword();
        forgetSecrets();
        if (player_->isVisible() && player_->playing()) player_->Pause();
    });
    // A password dialog left open is not a use: the wait runs out over it as over the main window.
    idleWatch_ = new IdleWatch(
        [this] { return app_.settings.ClearQueueIdleMinutes; },
        [this] { return playing_ && !prompt_.askingPassword() && (!player_->isVisible() || player_->playing()); },
        this);
    connect(idleWatch_, &IdleWatch::idle, this, [this] {
        prompt_.dropPassword();
        forgetSecrets();
    });
}

TForm1::~TForm1() = default;

QAction* TForm1::addAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

// A popup item that runs a main-menu item's handler and follows its enabled state.
QAction* TForm1::mirror(QMenu* menu, const char* name, const QString& caption, QAction* target) {
    auto* a = addAction(menu, name, caption);
    a->setEnabled(target->isEnabled());
    connect(a, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
    return a;
}

void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->setProperty("helpContext", 300);
    // Ctrl+B and Ctrl+D are this program's own keys beside the ones of old: the ones a desktop
    // user looks for first.
    QAction* add = addAction(file, "Add1", QStringLiteral("&Add to Bin"), QKeySequence(Qt::CTRL | Qt::Key_B));
    QAction* play = addAction(file, "Play1", QStringLiteral("&Play..."));
    QAction* encrypt = addAction(file, "Encrypt1", QStringLiteral("&Encrypt..."));
    QAction* decrypt = addAction(file, "Decrypt1", QStringLiteral("&Decrypt..."));
    QAction* del = addAction(file, "Delete1", QStringLiteral("De&lete..."));
    QAction* rename = addAction(file, "Rename1", QStringLiteral("&Rename..."), Qt::Key_F2);
    QAction* prefs =
        addAction(file, "Preferences1", QStringLiteral("Pre&ferences..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    QAction* clearPwq = addAction(file, "ClearPWQ", QStringLiteral("&Clear password queue"));
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    QAction* exit = addAction(file, "Exit1", QStringLiteral("E&xit"));

    QMenu* bin = bar->addMenu(QStringLiteral("&Bin"));
    bin->setObjectName(QStringLiteral("Bin1"));
    bin->setProperty("helpContext", 400);
    QAction* clear = addAction(bin, "Clear1", QStringLiteral("&Clear"));
    QAction* load = addAction(bin, "Load1", QStringLiteral("&Load..."));
    addAction(bin, "Save1", QStringLiteral("&Save..."));
    QAction* binRemove = addAction(bin, "BinRemove1", QStringLiteral("&Remove"), Qt::Key_Delete);
    QAction* selectAll =
        addAction(bin, "Selectall1", QStringLiteral("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A));
    QMenu* thumb = bin->addMenu(QStringLiteral("&Thumbnail"));
    thumb->setObjectName(QStringLiteral("Thumbnail2"));
    thumb->setProperty("helpContext", 400);
    QAction* create = addAction(thumb, "Createthumbnail1", QStringLiteral("&Create..."));
    QAction* toggle = addAction(thumb, "Toggle1", QStringLiteral("&Toggle (space)"));
    QAction* show = addAction(thumb, "Show1", QStringLiteral("&Show (shift-space)"));
    QAction* hide = addAction(thumb, "Hide1", QStringLiteral("&Hide (ctrl-space)"));

    dirMenu_ = bar->addMenu(QStringLiteral("&Directory"));
    dirMenu_->setObjectName(QStringLiteral("DirMenu"));
    dirMenu_->setProperty("helpContext", 500);
    addAction(dirMenu_, "Create1", QStringLiteral("&Create..."));
    addAction(dirMenu_, "Remove1", QStringLiteral("&Remove..."));
    QAction* refresh = addAction(dirMenu_, "Refreshtree1", QStringLiteral("Refresh &tree"), Qt::Key_F5);
    addAction(dirMenu_, "Drivestats1", QStringLiteral("&Drive stats..."));
    QAction* favorites =
        addAction(dirMenu_, "Favorites1", QStringLiteral("&Favorites"), QKeySequence(Qt::CTRL | Qt::Key_D));
    dirMenu_->addSeparator()->setObjectName(QStringLiteral("N3"));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->setProperty("helpContext", 600);
    QAction* contents = addAction(help, "Contents1", QStringLiteral("&Contents"), Qt::Key_F1);
    QAction* aboutItem = addAction(help, "About1", QStringLiteral("&About..."));

    favMenu_ = new QMenu(this);
    favMenu_->setObjectName(QStringLiteral("FavMenu"));
    QAction* editFav = addAction(favMenu_, "Editfavorites2", QStringLiteral("Edit favorites..."));
    QFont bold = editFav->font();
    bold.setBold(true);
    editFav->setFont(bold);
    favMenu_->setDefaultAction(editFav);
    QAction* addFav = addAction(favMenu_, "Addcurrentdirectory2", QStringLiteral("Add current directory"));
    favMenu_->addSeparator()->setObjectName(QStringLiteral("N2"));

    // Enabled while the password queue holds a password.
    clearPwq->setEnabled(false);
    // Enabled while the Movie Bin has the focus.
    thumb->setEnabled(false);
    create->setEnabled(false);

    connect(prefs, &QAction::triggered, this, &TForm1::Preferences1Click);
    connect(play, &QAction::triggered, this, &TForm1::Play1Click);
    connect(tree1_, &FileTreeView::playRequested, play, &QAction::trigger);
    connect(encrypt, &QAction::triggered, this, &TForm1::Encrypt1Click);
    connect(decrypt, &QAction::triggered, this, &TForm1::Decrypt1Click);
    connect(clearPwq, &QAction::triggered, this, &TForm1::ClearPWQClick);
    connect(add, &QAction::triggered, this, &TForm1::Add1Click);
    connect(load, &QAction::triggered, this, &TForm1::Load1Click);
    connect(findChild<QAction*>("Save1"), &QAction::triggered, this, &TForm1::Save1Click);
    connect(binRemove, &QAction::triggered, this, &TForm1::BinRemove1Click);
    connect(clear, &QAction::triggered, this, &TForm1::Clear1Click);
    connect(selectAll, &QAction::triggered, this, &TForm1::Selectall1Click);
    connect(create, &QAction::triggered, this, &TForm1::Createthumbnail1Click);
    connect(toggle, &QAction::triggered, this, [this] { SetThumbnailStates(0); });
    connect(show, &QAction::triggered, this, [this] { SetThumbnailStates(1); });
    connect(hide, &QAction::triggered, this, [this] { SetThumbnailStates(2); });
    connect(tree2_, &BinView::playRequested, play, &QAction::trigger);
    connect(del, &QAction::triggered, this, &TForm1::Delete1Click);
    connect(rename, &QAction::triggered, this, &TForm1::Rename1Click);
    connect(findChild<QAction*>("Create1"), &QAction::triggered, this, &TForm1::Create1Click);
    connect(findChild<QAction*>("Remove1"), &QAction::triggered, this, &TForm1::Remove1Click);
    connect(findChild<QAction*>("Drivestats1"), &QAction::triggered, this, &TForm1::Drivestats1Click);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(refresh, &QAction::triggered, this, &TForm1::Refreshtree1Click);
    connect(contents, &QAction::triggered, this, &TForm1::Contents1Click);
    connect(aboutItem, &QAction::triggered, this, &TForm1::About1Click);
    connect(editFav, &QAction::triggered, this, &TForm1::Editfavorites2Click);
    // The Favorites button's menu, under the button.
    connect(favorites, &QAction::triggered, this, [this] {
        if (auto* button = findChild<QToolButton*>(QStringLiteral("FavBtn"))) button->showMenu();
    });
    connect(addFav, &QAction::triggered, this, &TForm1::Addcurrentdirectory2Click);

    auto* ftPopup = new QMenu(this);
    ftPopup->setObjectName(QStringLiteral("FTPopup"));
    mirror(ftPopup, "AddtoBin1", QStringLiteral("&Add to Bin"), add);
    mirror(ftPopup, "Play2", QStringLiteral("&Play"), play);
    mirror(ftPopup, "Encrypt2", QStringLiteral("&Encrypt"), encrypt);
    mirror(ftPopup, "Decrypt2", QStringLiteral("&Decrypt"), decrypt);
    mirror(ftPopup, "Wipe2", QStringLiteral("&Wipe"), del);
    mirror(ftPopup, "Rename2", QStringLiteral("&Rename"), rename);
    tree1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree1_, &QWidget::customContextMenuRequested, this,
            [this, ftPopup](const QPoint& pt) { ftPopup->popup(tree1_->viewport()->mapToGlobal(pt)); });

    auto* mbPopup = new QMenu(this);
    mbPopup->setObjectName(QStringLiteral("MBPopup"));
    mirror(mbPopup, "RemovefromBin1", QStringLiteral("&Remove from Bin"), binRemove);
    mirror(mbPopup, "Play3", QStringLiteral("&Play"), play);
    mirror(mbPopup, "Encrypt3", QStringLiteral("&Encrypt"), encrypt);
    mirror(mbPopup, "Decrypt3", QStringLiteral("&Decrypt"), decrypt);
    mirror(mbPopup, "Wipe3", QStringLiteral("&Wipe"), del);
    mbPopup->addSeparator()->setObjectName(QStringLiteral("N5"));
    mirror(mbPopup, "Clear2", QStringLiteral("&Clear"), clear);
    mirror(mbPopup, "Selectall2", QStringLiteral("&Select all"), selectAll);
    QMenu* mbThumb = mbPopup->addMenu(QStringLiteral("&Thumbnail"));
    mbThumb->setObjectName(QStringLiteral("Thumbnail1"));
    mirror(mbThumb, "ThumbnailCreate", QStringLiteral("&Create"), create);
    mirror(mbThumb, "ThumbnailToggle", QStringLiteral("&Toggle"), toggle);
    mirror(mbThumb, "ThumbnailShow", QStringLiteral("&Show"), show);
    mirror(mbThumb, "ThumbnailHide", QStringLiteral("&Hide"), hide);
    tree2_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree2_, &QWidget::customContextMenuRequested, this,
            [this, mbPopup](const QPoint& pt) { mbPopup->popup(tree2_->viewport()->mapToGlobal(pt)); });

    // F1 on a highlighted menu item opens the topic of its menu.
    for (QMenu* m : {file, bin, thumb, dirMenu_, help}) m->installEventFilter(this);
    thumb->setEnabled(false);
    mbThumb->setEnabled(false);
}

QToolButton* TForm1::toolButton(const char* name, const QString& caption, const QString& hint, int picture,
                                QAction* target) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(ToolbarIcon(ToolbarPicture(picture)));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setEnabled(target->isEnabled());
    connect(b, &QToolButton::clicked, target, &QAction::trigger);
    connect(target, &QAction::changed, b, [b, target] { b->setEnabled(target->isEnabled()); });
    return b;
}

void TForm1::buildToolbar() {
    toolPanel_ = new QFrame(this);
    toolPanel_->setObjectName(QStringLiteral("ToolPanel"));
    toolPanel_->setFrameShape(QFrame::Panel);
    toolPanel_->setFrameShadow(QFrame::Sunken);
    toolPanel_->setLineWidth(ToolPanelFrame);
    // A plain row of buttons: no margins or handles of its own, so the bar holds exactly
    // what the buttons need and nothing in it can scroll up or down.
    toolBar_ = new QWidget;
    toolBar_->setObjectName(QStringLiteral("ToolBar"));
    auto* row = new QHBoxLayout(toolBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    struct Button {
        const char* name;
        QString caption, hint;
        const char* action;
    } buttons[] = {
        {"FavBtn", QStringLiteral("  Favorites  "), QStringLiteral("Jump to favorite directory"), "Editfavorites2"},
        {"AddBtn", QStringLiteral("Add"), QStringLiteral("Add selected movies to Movie Bin"), "Add1"},
        {"LoadBtn", QStringLiteral("Load"), QStringLiteral("Load movie list from file"), "Load1"},
        {"PlayBtn", QStringLiteral("Play"), QStringLiteral("Play selected movie"), "Play1"},
        {"EncryptBtn", QStringLiteral("Encrypt"), QStringLiteral("Encrypt selected movie"), "Encrypt1"},
        {"DeleteBtn", QStringLiteral("Delete"), QStringLiteral("Delete / wipe selected file"), "Delete1"},
        {"ThumbBtn", QStringLiteral("Thumb"), QStringLiteral("Create thumbnail"), "Createthumbnail1"},
        {"PWQBtn", QStringLiteral("Clear PQ"), QStringLiteral("Clear password queue"), "ClearPWQ"},
    };
    int picture = 0;
    for (const Button& b : buttons) {
        QAction* target = findChild<QAction*>(QLatin1String(b.action));
        QToolButton* button = toolButton(b.name, b.caption, b.hint, picture++, target);
        if (QLatin1String(b.name) == QLatin1String("FavBtn")) {
            button->setMenu(favMenu_);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        row->addWidget(button);
    }
    // The page scroller: when the window is narrower than the bar, arrows over its ends scroll
    // it, each shown while there is more to see on its side.
    pageScroller_ = new QScrollArea(toolPanel_);
    pageScroller_->setObjectName(QStringLiteral("PageScroller"));
    pageScroller_->setFrameShape(QFrame::NoFrame);
    pageScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroller_->setWidgetResizable(false);
    pageScroller_->setWidget(toolBar_);
    pageScroller_->viewport()->setAutoFillBackground(false);
    QScrollBar* bar = pageScroller_->horizontalScrollBar();
    auto arrow = [this, bar](const char* name, Qt::ArrowType type, int direction) {
        auto* a = new QToolButton(toolPanel_);
        a->setObjectName(QLatin1String(name));
        a->setArrowType(type);
        a->setAutoRepeat(true);
        a->hide();
        connect(a, &QToolButton::clicked, bar,
                [bar, direction] { bar->setValue(bar->value() + direction * ButtonWidth); });
        return a;
    };
    scrollLeft_ = arrow("ScrollLeft", Qt::LeftArrow, -1);
    scrollRight_ = arrow("ScrollRight", Qt::RightArrow, 1);
    connect(bar, &QScrollBar::valueChanged, this, &TForm1::updatePageScroller);
    connect(bar, &QScrollBar::rangeChanged, this, &TForm1::updatePageScroller);
    pageScroller_->installEventFilter(this);
    auto* layout = new QHBoxLayout(toolPanel_);
    layout->setContentsMargins(ToolPanelMargin, ToolPanelMargin, ToolPanelMargin, ToolPanelMargin);
    layout->addWidget(pageScroller_);

    // Nothing in the bar takes the focus, by click or by Tab: the commands it runs act on the
    // list that has the focus (ActiveList), which must stay where the user put it.
    toolPanel_->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : toolPanel_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    sizeToolbar();
}

// Every button gets the size its picture and caption need, at least the built-in 62 x 52, all
// of one height; the panel is that height plus its frame and margins.
void TForm1::sizeToolbar() {
    const QList<QToolButton*> buttons = toolBar_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    int height = ButtonHeight;
    for (QToolButton* b : buttons) height = std::max(height, b->sizeHint().height());
    for (QToolButton* b : buttons) b->setFixedSize(std::max(ButtonWidth, b->sizeHint().width()), height);
    toolBar_->adjustSize();
    toolPanel_->setFixedHeight(height + 2 * (ToolPanelFrame + ToolPanelMargin));
    updatePageScroller();
}

void TForm1::updatePageScroller() {
    const QRect area = pageScroller_->geometry();
    const QScrollBar* bar = pageScroller_->horizontalScrollBar();
    scrollLeft_->setGeometry(area.left(), area.top(), ScrollArrowWidth, area.height());
    scrollRight_->setGeometry(area.right() + 1 - ScrollArrowWidth, area.top(), ScrollArrowWidth, area.height());
    scrollLeft_->setVisible(bar->value() > bar->minimum());
    scrollRight_->setVisible(bar->value() < bar->maximum());
    scrollLeft_->raise();
    scrollRight_->raise();
}

void TForm1::buildStatusBar() {
    statusPanel_ = new QWidget(this);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    QWidget* panel = statusPanel_;
    listPanel_ = StatusCell(panel, "ListPanel");
    filePanel_ = StatusCell(panel, "FilePanel");
    sizePanel_ = StatusCell(panel, "SizePanel");
    datePanel_ = StatusCell(panel, "DatePanel");
    sizePanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long path is cut at the panel's end; it never widens the window.
    filePanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(listPanel_);
    layout->addWidget(filePanel_, 1);
    layout->addWidget(sizePanel_);
    layout->addWidget(datePanel_);
    centralWidget()->layout()->addWidget(panel);
    sizeStatusPanels();
}

// The panels fit the texts they show in the window's font: the list names, a size of up to
// a terabyte, and a whole date with its seconds.
void TForm1::sizeStatusPanels() {
    const QFontMetrics fm(datePanel_->font());
    FitStatusCell(listPanel_, ListPanelWidth, {QStringLiteral("File Tree"), QStringLiteral("Movie Bin")});
    FitStatusCell(sizePanel_, SizePanelWidth, {WidestDigits(QLocale().toString(999'999'999'999LL), fm)});
    const QDateTime sample(QDate(2000, 12, 31), QTime(23, 59, 59));
    FitStatusCell(datePanel_, DatePanelWidth, {WidestDigits(FormatFileTime(sample), fm)});
    statusPanel_->setFixedHeight(std::max(StatusHeight, fm.height() + 2 * (datePanel_->frameWidth() + 1)));
}

void TForm1::applyGeometry() {
    const WindowGeometry& g = app_.geometry;
    resize(g.MainWidth > 0 ? g.MainWidth : width(), g.MainHeight > 0 ? g.MainHeight : height());
    // A stored size larger than the screen (edited by hand, or saved on a larger screen) would
    // put the window's edges out of reach and cost memory for pixels nobody sees.
    normalSize_ = size();
    fitToScreen();
    int treeWidth = g.FileTreeWidth > 0 ? g.FileTreeWidth : BuiltInTreeWidth;
    // A File Tree saved wide in a wider window (or at less scaling) would leave the Movie Bin its
    // thumbnails and a few letters of each path: the bin keeps room for both.
    treeWidth = std::max(1, std::min(treeWidth, width() - BinModel::ThumbnailColumnWidth - MinBinPathWidth));
    splitter_->setSizes({treeWidth, std::max(1, width() - treeWidth)});
    if (g.MainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// Cuts the window, frame included, to the free area of its screen (without panels and docks)
// and centres it there. The frame is known only once the window is on screen; before, it
// counts as nothing.
void TForm1::fitToScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const QSize fitted = size().boundedTo(area.size() - frame);
    if (fitted != size()) {
        fittedSize_ = fitted;
        resize(fitted);
    }
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), area).topLeft());
}

// The window's focus child, also while another window is active (a dialog, or at start-up).
ListKind TForm1::ActiveList() const {
    const QWidget* focus = focusWidget();
    return focus && (focus == tree1_ || tree1_->isAncestorOf(focus)) ? ListKind::FileTree : ListKind::MovieBin;
}

bool TForm1::CheckSingleSelection(ListKind list) {
    const QString name = list == ListKind::FileTree ? QStringLiteral("File Tree") : QStringLiteral("Movie Bin");
    qsizetype n = list == ListKind::FileTree ? tree1_->selectedNodes().size() : tree2_->selectedCount();
    if (n == 0) {
        prompt_.error(QStringLiteral("No file selected in ") + name);
        return false;
    }
    if (n > 1) {
        prompt_.error(QStringLiteral("More than one file selected in ") + name);
        return false;
    }
    return true;
}

void TForm1::UpdateStatusBar() {
    const bool fileTree = ActiveList() == ListKind::FileTree;
    listPanel_->setText(fileTree ? QStringLiteral("File Tree") : QStringLiteral("Movie Bin"));
    filePanel_->clear();
    sizePanel_->clear();
    datePanel_->clear();
    QString text;
    if (fileTree) {
        const QList<const TTreeData*> nodes = tree1_->selectedNodes();
        if (nodes.size() == 1) {
            const TTreeData& node = *nodes.first();
            text = node.Path + node.Name;
            if (node.IsFolder) {
                text = WithTrailingSlash(text);
            } else {
                sizePanel_->setText(QLocale().toString(qlonglong(node.Size)));
                datePanel_->setText(node.DateText);
            }
            text = ShownPath(text);
        } else {
            text = QStringLiteral("Items selected: %1").arg(nodes.size());
        }
    } else {
        const std::vector<int> rows = tree2_->selectedRowsInOrder();
        if (rows.size() == 1) {
            const TTreeData& entry = tree2_->binModel()->entry(rows.front()).data;
            text = ShownPath(entry.fullPath());
            sizePanel_->setText(QLocale().toString(qlonglong(entry.Size)));
            datePanel_->setText(entry.DateText);
        } else {
            text = QStringLiteral("Items selected: %1 of %2").arg(rows.size()).arg(tree2_->binModel()->size());
        }
    }
    // Labels take text plainly, so ampersands need no escaping here.
    filePanel_->setText(text);
}

void TForm1::RebuildFavoriteMenus() {
    for (QAction* a : favoriteActions_) {
        dirMenu_->removeAction(a);
        favMenu_->removeAction(a);
        a->deleteLater();
    }
    favoriteActions_.clear();
    const QStringList folders = SplitSettingLines(app_.settings.FavoriteDirs);
    for (QMenu* menu : {favMenu_, dirMenu_}) {
        for (const QString& folder : folders) {
            QAction* a = menu->addAction(EscapeAmpersands(ShownPath(folder)));
            connect(a, &QAction::triggered, this, [this, folder] { OpenFavorite(folder); });
            favoriteActions_ << a;
        }
    }
}

void TForm1::OpenFavorite(const QString& folder) {
    QApplication::processEvents();
    if (!tree1_->revealPath(folder))
        prompt_.error(QStringLiteral("Directory \"") + ShownPath(folder) + QStringLiteral("\" not found"));
}

QString TForm1::focusedFolder() const {
    const TTreeData* node = tree1_->focusedNode();
    return node ? FolderOf(*node) : QString();
}

void TForm1::Addcurrentdirectory2Click() {
    const TTreeData* node = tree1_->focusedNode();
    if (!node) {
        prompt_.error(QStringLiteral("No directory selected"));
        return;
    }
    const QString folder = FolderOf(*node);
    QStringList favorites = SplitSettingLines(app_.settings.FavoriteDirs);
    for (const QString& f : favorites) {
        if (f.compare(folder, Qt::CaseInsensitive) == 0) {
            prompt_.error(QStringLiteral("Directory already in favorites list:\n") + ShownPath(folder));
            return;
        }
    }
    favorites << folder;
    app_.settings.FavoriteDirs = JoinSettingLines(favorites);
    RebuildFavoriteMenus();
    prompt_.info(QStringLiteral("Directory added to favorites list:\n") + ShownPath(folder));
}

void TForm1::Editfavorites2Click() {
    pref_->showFavoritesPage();
    Preferences1Click();
}

void TForm1::Preferences1Click() {
    pref_->setStartFolder(focusedFolder());
    const TTreeData* node = tree1_->focusedNode();
    const QString remembered = node ? node->Path + node->Name : QString();
    if (pref_->exec() != QDialog::Accepted) return;
    QApplication::processEvents();
    idleWatch_->restart(); // the wait may have changed
    RebuildFavoriteMenus();
    // Open folders are read again under the new file types and colours.
    tree1_->revealPath(remembered);
}

void TForm1::Refreshtree1Click() { tree1_->refreshTree(); }

void TForm1::Contents1Click() { ShowHelp(app_.helpFile, QString(), this); }

void TForm1::About1Click() { about_->exec(); }

void TForm1::DeferredStartup(const QStringList& args) {
    QApplication::processEvents();
    if (!args.isEmpty()) {
        const QString p = TrueCasePath(args.first());
        if (QFileInfo(p).suffix().toLower() != QLatin1String("hmb")) {
            // A movie to play: the player library loads while the File Tree finds the movie.
            PreloadMpv();
            if (!tree1_->revealPath(p)) {
                prompt_.error(QStringLiteral("Command line error. File not found:\n") + ShownPath(p));
                return;
            }
            QApplication::processEvents();
            tree1_->setFocus();
            Play1Click(); // the start-up folder is not opened
            return;
        }
        LoadBinList(p); // and the start-up folder follows
    }
    const QString startUp = app_.settings.StartUpDir;
    if (!startUp.trimmed().isEmpty() && !tree1_->revealPath(startUp))
        prompt_.error(QStringLiteral("Could not locate startup directory:\n") + ShownPath(startUp));
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (busy_) {
        // A loop is running: it stops at its next chunk, and the window closes after it.
        closeWhenDone_ = true;
        progress_->CancelBtnClick();
        if (player_->isVisible()) player_->close();
        e->ignore();
        return;
    }
    WindowGeometry& g = app_.geometry;
    g.MainWidth = normalSize_.width();
    g.MainHeight = normalSize_.height();
    g.MainMaximized = isMaximized();
    g.FileTreeWidth = tree1_->width();
    if (app_.store) {
        SaveSettings(*app_.store, app_.settings, g, app_.programPath);
        app_.store->sync();
    }
    CloseHelp();
    e->accept();
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (e->spontaneous() || frameFitDone_) return;
    frameFitDone_ = true;
    // Some platforms know the frame at once; a window manager adds it after mapping the
    // window and moves the window then (moveEvent).
    fitToScreen();
    frameFitPending_ = true;
}

void TForm1::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    if (frameFitPending_ && frameGeometry().size() != size()) {
        frameFitPending_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (windowState() == Qt::WindowNoState) fitToScreen();
            },
            Qt::QueuedConnection);
    }
}

void TForm1::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange && toolBar_ && statusPanel_) {
        sizeToolbar();
        sizeStatusPanels();
    }
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // A size other than the one the window was cut to is the user's.
    if (!isMaximized() && !isFullScreen() && !isMinimized() && size() != fittedSize_) {
        normalSize_ = size();
        fittedSize_ = QSize();
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            int context = menu->property("helpContext").toInt();
            menu->close();
            ShowHelp(app_.helpFile, QString::number(context), this);
            return true;
        }
    }
    if (watched == pageScroller_ && e->type() == QEvent::Resize) updatePageScroller();
    return QMainWindow::eventFilter(watched, e);
}

} // namespace hv
