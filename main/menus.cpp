// The main window's menus, popup menus and toolbar (with its page scroller), and the
// Favorites menus built from the settings.
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "binview.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/settingsstore.h"
#include "core/treedata.h"
#include "dialogs/prefunit.h"
#include "filetreeview.h"
#include "toolbaricons.h"

namespace hv {

namespace {

// Toolbar buttons are at least this big; a larger font makes them larger, never clipped.
constexpr int ButtonWidth = 62, ButtonHeight = 52;
// The lowered panel's frame and the room around the buttons, on each side.
constexpr int ToolPanelFrame = 1, ToolPanelMargin = 2;
// The page scroller's arrows lie over the ends of the bar.
constexpr int ScrollArrowWidth = 16;

// A folder for the user: without its trailing "/" unless it is a drive root.
QString FolderOf(const TTreeData& node) {
    // A folder node stands for itself, a file node for the folder that holds it, so focusedFolder
    // and Addcurrentdirectory2Click work with either kind of node focused.
    QString folder = node.IsFolder ? node.Path + node.Name : node.Path;
    return WithoutTrailingSlash(folder);
}

} // namespace

// The object name is a key, not a label: buildToolbar, the connections in buildMenus and the
// constructor's drop handler find actions with findChild by this name, and LongCommands lists such
// names too. A renamed action still compiles, but those lookups then return null. The menu owns
// the action, and because the menus hang below the window in the object tree, a search from the
// window reaches it.
QAction* TForm1::addAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

// A popup item that runs a main-menu item's handler and follows its enabled state.
QAction* TForm1::mirror(QMenu* menu, const char* name, const QString& caption, QAction* target) {
    // No shortcut is passed on to the copy. Two enabled actions with the same key in one window
    // would make that key ambiguous in Qt, and neither would be triggered.
    auto* a = addAction(menu, name, caption);
    // The changed signal reports later changes only, so the present state has to be copied once by
    // hand.
    a->setEnabled(target->isEnabled());
    connect(a, &QAction::triggered, target, &QAction::trigger);
    // The copy is the context object of this connection, so the connection ends with it and the
    // lambda never touches a deleted action.
    connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
    return a;
}

// Needs tree1_ and tree2_ to exist, because their signals are connected here, and has to run
// before buildToolbar, which looks up these actions by name and hangs favMenu_ on a button. Within
// the method the main-menu actions come first, since the two popup menus at the end are made of
// mirrors of them.
void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    // eventFilter reads this property when F1 is pressed in an open menu and passes the number to
    // ShowHelp as the topic. The Thumbnail submenu has the same number as its parent, so both lead
    // to one topic.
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
    // The keys in these three captions are plain text, and no shortcut is set for them here. The
    // Movie Bin's thumbnailCommand signal reaches SetThumbnailStates by a connection of its own in
    // the constructor.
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
    // RebuildFavoriteMenus appends the favorite folders at the end of this menu, so this separator
    // must stay the last fixed entry to keep them apart from the commands.
    dirMenu_->addSeparator()->setObjectName(QStringLiteral("N3"));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->setProperty("helpContext", 600);
    QAction* contents = addAction(help, "Contents1", QStringLiteral("&Contents"), Qt::Key_F1);
    QAction* aboutItem = addAction(help, "About1", QStringLiteral("&About..."));

    // This menu is not in the menu bar. It belongs to the window and is shown by the Favorites
    // button, which gets it in buildToolbar.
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
    // The toolbar button and the popup item follow the state of the action itself, not that of the
    // menu it sits in. Disabling the submenu alone would leave both of them enabled.
    create->setEnabled(false);

    connect(prefs, &QAction::triggered, this, &TForm1::Preferences1Click);
    connect(play, &QAction::triggered, this, &TForm1::Play1Click);
    // Goes through the action and not straight to Play1Click: triggering a disabled action does
    // nothing, so a request from the list is dropped whenever the Play command is disabled. The
    // Movie Bin's playRequested below is connected in the same way.
    connect(tree1_, &FileTreeView::playRequested, play, &QAction::trigger);
    connect(encrypt, &QAction::triggered, this, &TForm1::Encrypt1Click);
    connect(decrypt, &QAction::triggered, this, &TForm1::Decrypt1Click);
    connect(clearPwq, &QAction::triggered, this, &TForm1::ClearPWQClick);
    connect(add, &QAction::triggered, this, &TForm1::Add1Click);
    connect(load, &QAction::triggered, this, &TForm1::Load1Click);
    // Actions without a local variable are found again by name. This works only after the
    // addAction call that made them, so these connections must stay below the menu code.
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
    // Exit takes the same way as the window's close button, through closeEvent. There the settings
    // are saved, and a running long operation is cancelled first, with the close put off until it
    // has ended.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(refresh, &QAction::triggered, this, &TForm1::Refreshtree1Click);
    connect(contents, &QAction::triggered, this, &TForm1::Contents1Click);
    connect(aboutItem, &QAction::triggered, this, &TForm1::About1Click);
    connect(editFav, &QAction::triggered, this, &TForm1::Editfavorites2Click);
    // The Favorites button's menu, under the button.
    connect(favorites, &QAction::triggered, this, [this] {
        // The button is looked up when the command runs, because the toolbar does not exist yet
        // while the menus are built.
        if (auto* button = findChild<QToolButton*>(QStringLiteral("FavBtn"))) button->showMenu();
    });
    connect(addFav, &QAction::triggered, this, &TForm1::Addcurrentdirectory2Click);

    // The popups hold mirrors and not the main actions themselves, so that an item can have its
    // own name and caption. Wipe2, for example, triggers Delete1 and so ends in Delete1Click.
    auto* ftPopup = new QMenu(this);
    ftPopup->setObjectName(QStringLiteral("FTPopup"));
    mirror(ftPopup, "AddtoBin1", QStringLiteral("&Add to Bin"), add);
    mirror(ftPopup, "Play2", QStringLiteral("&Play"), play);
    mirror(ftPopup, "Encrypt2", QStringLiteral("&Encrypt"), encrypt);
    mirror(ftPopup, "Decrypt2", QStringLiteral("&Decrypt"), decrypt);
    mirror(ftPopup, "Wipe2", QStringLiteral("&Wipe"), del);
    mirror(ftPopup, "Rename2", QStringLiteral("&Rename"), rename);
    // With this policy the view shows no menu of its own but emits customContextMenuRequested. For
    // a scrolling view Qt gives that position in viewport coordinates, so it is mapped from the
    // viewport; mapping from the view itself would be off by its frame.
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
    // Mirrors tie single actions together, not submenus, so this submenu needs its own start state
    // beside that of the Bin menu's Thumbnail submenu.
    mbThumb->setEnabled(false);
}

// The button counterpart of mirror: it copies the target's enabled state once, follows it
// afterwards, and runs the command by triggering the target. The target must not be null, as its
// state is read at once; a name in buildToolbar's table that matches no action would crash here.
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

// Builds four levels: the panel holds the scroll area, which holds the bar, which holds the
// buttons. The two arrows are children of the panel, beside the scroll area. The constructor puts
// the panel into the window's layout afterwards, and needs buildMenus to have run before this.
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
    // The picture is chosen by the row's place in the table: FavBtn gets 0, AddBtn 1, and so on up
    // to PWQBtn with 7. A row inserted or moved shifts the pictures of the rows after it, so the
    // order must match ToolbarPicture.
    int picture = 0;
    for (const Button& b : buttons) {
        QAction* target = findChild<QAction*>(QLatin1String(b.action));
        QToolButton* button = toolButton(b.name, b.caption, b.hint, picture++, target);
        if (QLatin1String(b.name) == QLatin1String("FavBtn")) {
            // The button has two parts: a click on its face triggers Editfavorites2 like any other
            // button's click, while its small arrow opens the list of folders. The button does not
            // take ownership of the menu, which stays with the window.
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
    // The scroll area must not resize the bar. It keeps the size sizeToolbar gives it, and
    // whatever exceeds the viewport becomes the scroll range that the arrows depend on.
    pageScroller_->setWidgetResizable(false);
    // The bar was made without a parent; from here on the scroll area owns it.
    pageScroller_->setWidget(toolBar_);
    pageScroller_->viewport()->setAutoFillBackground(false);
    QScrollBar* bar = pageScroller_->horizontalScrollBar();
    // The arrows are in no layout, and updatePageScroller places them. One click scrolls by the
    // least button width, 62 pixels, and setValue keeps the result in range: from 30, the left
    // arrow asks for -32 and stops at 0. Auto-repeat goes on scrolling while the button is held
    // down.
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
    // Lets eventFilter see the scroll area's resizes. The arrows are placed from its geometry,
    // which can change without the scroll bar's value or range changing.
    pageScroller_->installEventFilter(this);
    auto* layout = new QHBoxLayout(toolPanel_);
    layout->setContentsMargins(ToolPanelMargin, ToolPanelMargin, ToolPanelMargin, ToolPanelMargin);
    layout->addWidget(pageScroller_);

    // Nothing in the bar takes the focus, by click or by Tab: the commands it runs act on the
    // list that has the focus (ActiveList), which must stay where the user put it.
    toolPanel_->setFocusPolicy(Qt::NoFocus);
    // The search covers all levels below the panel, so it has to come after the buttons and arrows
    // are made. A widget added later would keep its own focus policy.
    for (QWidget* w : toolPanel_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    // Comes last because it measures the finished buttons and then calls updatePageScroller, which
    // uses the scroll area and both arrows.
    sizeToolbar();
}

// Every button gets the size its picture and caption need, at least the built-in 62 x 52, all
// of one height; the panel is that height plus its frame and margins.
void TForm1::sizeToolbar() {
    // Only the bar's own buttons are measured, as the arrows belong to the panel. Size hints do
    // not depend on the fixed size set earlier, so when changeEvent calls this after a font
    // change, the buttons can shrink as well as grow.
    const QList<QToolButton*> buttons = toolBar_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    int height = ButtonHeight;
    for (QToolButton* b : buttons) height = std::max(height, b->sizeHint().height());
    // The height must be final before this second pass, while widths stay individual. If the
    // tallest hint is 58, every button becomes 58 high and the panel 58 + 2 * (1 + 2) = 64.
    for (QToolButton* b : buttons) b->setFixedSize(std::max(ButtonWidth, b->sizeHint().width()), height);
    toolBar_->adjustSize();
    toolPanel_->setFixedHeight(height + 2 * (ToolPanelFrame + ToolPanelMargin));
    updatePageScroller();
}

void TForm1::updatePageScroller() {
    const QRect area = pageScroller_->geometry();
    const QScrollBar* bar = pageScroller_->horizontalScrollBar();
    scrollLeft_->setGeometry(area.left(), area.top(), ScrollArrowWidth, area.height());
    // QRect::right() is the last pixel inside, hence the + 1. With left 3 and width 600 it is 602,
    // so the arrow starts at 587 and covers 587 to 602.
    scrollRight_->setGeometry(area.right() + 1 - ScrollArrowWidth, area.top(), ScrollArrowWidth, area.height());
    // When the whole bar fits, minimum and maximum are equal and both arrows are hidden.
    scrollLeft_->setVisible(bar->value() > bar->minimum());
    scrollRight_->setVisible(bar->value() < bar->maximum());
    // The arrows and the scroll area are siblings, so the arrows must be on top to be seen and
    // clicked.
    scrollLeft_->raise();
    scrollRight_->raise();
}

void TForm1::RebuildFavoriteMenus() {
    // Each folder has one action per menu, so three favorites make six actions, and removing an
    // action from the menu it is not in does nothing. Deletion waits for the event loop, so an
    // action whose signal is still being delivered is not destroyed under it.
    for (QAction* a : favoriteActions_) {
        dirMenu_->removeAction(a);
        favMenu_->removeAction(a);
        a->deleteLater();
    }
    favoriteActions_.clear();
    const QStringList folders = SplitSettingLines(app_.settings.FavoriteDirs);
    for (QMenu* menu : {favMenu_, dirMenu_}) {
        for (const QString& folder : folders) {
            // Qt reads an ampersand in a caption as the mark of an access key, so a folder name
            // must be escaped to show its own.
            QAction* a = menu->addAction(EscapeAmpersands(ShownPath(folder)));
            // The folder is captured by value, since the list it comes from is gone when the item
            // is chosen.
            connect(a, &QAction::triggered, this, [this, folder] { OpenFavorite(folder); });
            favoriteActions_ << a;
        }
    }
}

void TForm1::OpenFavorite(const QString& folder) {
    // Handles waiting events first, such as the repaint where the menu was, before the tree is
    // searched.
    QApplication::processEvents();
    if (!tree1_->revealPath(folder))
        prompt_.error(QStringLiteral("Directory \"") + ShownPath(folder) + QStringLiteral("\" not found"));
}

// Empty when no node has the focus. Preferences1Click passes the result on as the dialog's start
// folder.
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
        // Case is ignored, so with /Films in the list, /films is refused as already there.
        if (f.compare(folder, Qt::CaseInsensitive) == 0) {
            prompt_.error(QStringLiteral("Directory already in favorites list:\n") + ShownPath(folder));
            return;
        }
    }
    favorites << folder;
    // Changes the settings in memory only; closeEvent passes them to SaveSettings. The menus are
    // rebuilt from this string, so it must be set before the next call.
    app_.settings.FavoriteDirs = JoinSettingLines(favorites);
    RebuildFavoriteMenus();
    prompt_.info(QStringLiteral("Directory added to favorites list:\n") + ShownPath(folder));
}

void TForm1::Editfavorites2Click() {
    // Only chooses the page. The dialog itself is run by Preferences1Click, which also rebuilds
    // the Favorites menus once it is accepted.
    pref_->showFavoritesPage();
    Preferences1Click();
}

} // namespace hv
