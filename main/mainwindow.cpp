// The main window: the File Tree and the Movie Bin side by side, the commands that reach them, and
// what happens at start-up, on a lock and at close. Menus, toolbar, status bar and geometry
// have files of their own.
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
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

void TForm1::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange && toolBar_ && statusPanel_) {
        sizeToolbar();
        sizeStatusPanels();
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
