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
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/filetypes.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/settingsstore.h"
#include "core/treedata.h"
#include "dialogs/about.h"
#include "dialogs/encrypt.h"
#include "dialogs/prefunit.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "platform/helpviewer.h"
#include "player/player.h"
#include "toolbaricons.h"

namespace hv {

namespace {

constexpr int BuiltInWidth = 668, BuiltInHeight = 480, BuiltInTreeWidth = 196;

QLabel* StatusCell(QWidget* parent, const char* name, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    if (width > 0) l->setFixedWidth(width);
    return l;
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
    tree2_ = new QTreeView(this);
    tree2_->setObjectName(QStringLiteral("Tree2"));
    auto* binModel = new QStandardItemModel(0, 1, tree2_);
    binModel->setHorizontalHeaderLabels({QStringLiteral("Movie Bin")});
    tree2_->setModel(binModel);
    tree2_->setRootIsDecorated(false);
    tree2_->setSelectionMode(QAbstractItemView::ExtendedSelection);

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
    encrypt_ = std::make_unique<TEncryptForm>(prompt_);
    player_ = std::make_unique<TPlayerForm>(app_.settings);

    buildMenus();
    buildToolbar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("ToolPanel")));
    layout->addWidget(splitter_, 1);
    setCentralWidget(central);
    buildStatusBar();

    if (app_.store) LoadSettings(*app_.store, app_.settings, app_.geometry);
    applyGeometry();
    RebuildFavoriteMenus();
    tree1_->fillDriveList();

    connect(tree1_, &FileTreeView::selectionChangedOrFocused, this, &TForm1::UpdateStatusBar);
    connect(tree2_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::UpdateStatusBar);
    tree2_->installEventFilter(this);
    setTabOrder(tree1_, tree2_);
    tree1_->setFocus();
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
    QAction* add = addAction(file, "Add1", QStringLiteral("&Add to Bin"));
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

    // Commands that later parts of the program carry out stay disabled until they exist.
    for (QAction* a : {add, del, rename, clearPwq, clear, load, findChild<QAction*>("Save1"), binRemove,
                       selectAll, create, toggle, show, hide, findChild<QAction*>("Create1"),
                       findChild<QAction*>("Remove1"), findChild<QAction*>("Drivestats1")})
        a->setEnabled(false);
    thumb->setEnabled(false);

    connect(prefs, &QAction::triggered, this, &TForm1::Preferences1Click);
    connect(play, &QAction::triggered, this, &TForm1::Play1Click);
    connect(tree1_, &FileTreeView::playRequested, play, &QAction::trigger);
    connect(encrypt, &QAction::triggered, this, &TForm1::Encrypt1Click);
    connect(decrypt, &QAction::triggered, this, &TForm1::Decrypt1Click);
    connect(clearPwq, &QAction::triggered, this, &TForm1::ClearPWQClick);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(refresh, &QAction::triggered, this, &TForm1::Refreshtree1Click);
    connect(contents, &QAction::triggered, this, &TForm1::Contents1Click);
    connect(aboutItem, &QAction::triggered, this, &TForm1::About1Click);
    connect(editFav, &QAction::triggered, this, &TForm1::Editfavorites2Click);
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
    // The Movie Bin's sort choices; they sort once the Movie Bin holds entries.
    auto* mbSort = new QMenu(this);
    mbSort->setObjectName(QStringLiteral("MBSortPopup"));
    auto* kinds = new QActionGroup(mbSort);
    auto* directions = new QActionGroup(mbSort);
    const std::pair<const char*, QString> sortItems[] = {
        {"MBPathSort", QStringLiteral("&Path sort")},        {"MBNameSort", QStringLiteral("&Name sort")},
        {"MBExtSort", QStringLiteral("&Extension sort")},    {"MBSizeSort", QStringLiteral("&Size sort")},
        {"MBDateSort", QStringLiteral("&Date sort")},        {"MBThumbnailSort", QStringLiteral("&Thumbnail sort")},
        {"MBUnsorted", QStringLiteral("&Unsorted")},         {nullptr, QString()},
        {"MBAscending", QStringLiteral("&Ascending order")}, {"MBDescending", QStringLiteral("Des&cending order")}};
    QActionGroup* group = kinds;
    for (const auto& [name, caption] : sortItems) {
        if (!name) {
            mbSort->addSeparator();
            group = directions;
            continue;
        }
        QAction* a = addAction(mbSort, name, caption);
        a->setCheckable(true);
        a->setActionGroup(group);
        a->setEnabled(false);
    }
    findChild<QAction*>(QStringLiteral("MBPathSort"))->setChecked(true);
    findChild<QAction*>(QStringLiteral("MBAscending"))->setChecked(true);
    tree2_->header()->setSectionsClickable(true);
    tree2_->header()->viewport()->installEventFilter(this);
    tree2_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree2_, &QWidget::customContextMenuRequested, this,
            [this, mbPopup](const QPoint& pt) { mbPopup->popup(tree2_->viewport()->mapToGlobal(pt)); });

    // F1 on a highlighted menu item opens the topic of its menu.
    for (QMenu* m : {file, bin, thumb, dirMenu_, help}) m->installEventFilter(this);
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
    b->setFixedSize(62, 52);
    b->setEnabled(target->isEnabled());
    connect(b, &QToolButton::clicked, target, &QAction::trigger);
    connect(target, &QAction::changed, b, [b, target] { b->setEnabled(target->isEnabled()); });
    return b;
}

void TForm1::buildToolbar() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("ToolPanel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setFixedHeight(52 + 6);
    auto* toolBar = new QToolBar(panel);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    struct Button {
        const char* name;
        QString caption, hint;
        const char* action;
    } buttons[] = {
        {"FavBtn", QStringLiteral("  Favorites  "), QStringLiteral("Jump to favorite directory"), "Editfavorites2"},
        {"AddBtn", QStringLiteral("Add"), QStringLiteral("Add selected movies to Movie Bin"), "Add1"},
        {"LoadBtn", QStringLiteral("Load"), QStringLiteral("Load movie list from file"), "Load1"},
        {"PlayBtn", QStringLiteral("Play"), QStringLiteral("Play selected movie"), "Play1"},
        {"EncryptBtn", QStringLiteral("Encrypt"), QStringLiteral("Encrypt selected AVI movie"), "Encrypt1"},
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
            button->setFixedSize(96, 52); // room for the drop-down arrow
        }
        toolBar->addWidget(button);
    }
    // The scroller lets a narrow window still reach every button.
    auto* scroller = new QScrollArea(panel);
    scroller->setObjectName(QStringLiteral("PageScroller"));
    scroller->setWidget(toolBar);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidgetResizable(false);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(scroller);
}

void TForm1::buildStatusBar() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("StatusPanel"));
    panel->setFixedHeight(21);
    listPanel_ = StatusCell(panel, "ListPanel", 66);
    filePanel_ = StatusCell(panel, "FilePanel", 0);
    sizePanel_ = StatusCell(panel, "SizePanel", 85);
    datePanel_ = StatusCell(panel, "DatePanel", 114);
    sizePanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(listPanel_);
    layout->addWidget(filePanel_, 1);
    layout->addWidget(sizePanel_);
    layout->addWidget(datePanel_);
    centralWidget()->layout()->addWidget(panel);
}

void TForm1::applyGeometry() {
    const WindowGeometry& g = app_.geometry;
    QSize s(g.MainWidth > 0 ? g.MainWidth : width(), g.MainHeight > 0 ? g.MainHeight : height());
    resize(s);
    normalSize_ = s;
    int treeWidth = g.FileTreeWidth > 0 ? g.FileTreeWidth : BuiltInTreeWidth;
    splitter_->setSizes({treeWidth, std::max(1, s.width() - treeWidth)});
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(s.width() / 2, s.height() / 2));
    }
    if (g.MainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// The window's focus child, also while another window is active (a dialog, or at start-up).
ListKind TForm1::ActiveList() const { return focusWidget() == tree1_ ? ListKind::FileTree : ListKind::MovieBin; }

bool TForm1::CheckSingleSelection(ListKind list) {
    const QString name = list == ListKind::FileTree ? QStringLiteral("File Tree") : QStringLiteral("Movie Bin");
    qsizetype n =
        list == ListKind::FileTree ? tree1_->selectedNodes().size() : tree2_->selectionModel()->selectedRows().size();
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
        // The Movie Bin's entries come with the Movie Bin itself; until then it is empty.
        qsizetype n = tree2_->selectionModel()->selectedRows().size();
        text = QStringLiteral("Items selected: %1 of %2").arg(n).arg(tree2_->model()->rowCount());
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
            if (!tree1_->revealPath(p)) {
                prompt_.error(QStringLiteral("Command line error. File not found:\n") + ShownPath(p));
                return;
            }
            QApplication::processEvents();
            tree1_->setFocus();
            Play1Click(); // the start-up folder is not opened
            return;
        }
        // Loading a Movie Bin list arrives with the Movie Bin; the start-up folder follows.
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

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (!isMaximized() && !isFullScreen() && !isMinimized()) normalSize_ = size();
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
    if (watched == tree2_ && e->type() == QEvent::FocusIn) UpdateStatusBar();
    // A click on the Movie Bin's header, with any button, opens its sort popup there.
    if (watched == tree2_->header()->viewport() && e->type() == QEvent::MouseButtonPress) {
        findChild<QMenu*>(QStringLiteral("MBSortPopup"))
            ->popup(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace hv
