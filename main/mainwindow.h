// TForm1, the main window: the frame and the router. Menus, toolbar, the two lists, the status
// bar, favorites, help and start-up live here; each family of commands has its own file.
#pragma once

#include <memory>
#include <optional>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <set>
#include <string>

#include "app.h"
#include "binview.h"
#include "core/treedata.h"
#include "platform/wipehandle.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolButton;
class QTreeView;

namespace hv {

class FileTreeView;
class IdleWatch;
class SessionLockWatch;
class Prompt;
class TAboutForm;
class TAVIThumbForm;
class TDeleteForm;
class TEncryptForm;
class TPlayerForm;
class TPrefForm;
class TProgressForm;
class TStatusForm;
class TThumbForm;

enum class ListKind;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1(AppState& app, Prompt& prompt, QWidget* parent = nullptr);
    ~TForm1() override;

    FileTreeView* fileTree() const { return tree1_; }
    BinView* movieBin() const { return tree2_; }
    TProgressForm* progressForm() const { return progress_; }
    TStatusForm* statusForm() const { return status_; }
    TPrefForm* prefForm() const { return pref_; }
    TEncryptForm* encryptForm() const { return encrypt_.get(); }
    TPlayerForm* playerForm() const { return player_.get(); }
    TDeleteForm* deleteForm() const;
    TThumbForm* thumbForm() const { return thumb_.get(); }
    TAVIThumbForm* aviThumbForm() const { return aviThumb_.get(); }
    SessionLockWatch* sessionLockWatch() const { return lockWatch_; }
    IdleWatch* idleWatch() const { return idleWatch_; }

    // The File Tree when it has the input focus, otherwise the Movie Bin.
    ListKind ActiveList() const;
    // True when exactly one entry of the list is selected; otherwise shows why.
    bool CheckSingleSelection(ListKind list);
    void UpdateStatusBar();
    void RebuildFavoriteMenus();
    void OpenFavorite(const QString& folder);
    // The command line and the start-up folder, once the window is on screen.
    void DeferredStartup(const QStringList& args);

    // Command handlers, named after the menu items they serve.
    void Preferences1Click();
    void Editfavorites2Click();
    void Addcurrentdirectory2Click();
    void Refreshtree1Click();
    void Contents1Click();
    void About1Click();
    void Play1Click();
    void Encrypt1Click();
    void Decrypt1Click();
    void ClearPWQClick();
    // What Clear password queue does, also when the user leaves (the session locks, the
    // computer sleeps, the idle wait runs out): the queue and the current movie's key are
    // wiped. A movie open in the player keeps its key until the player closes, so that it can
    // go on after the user is back.
    void forgetSecrets();
    void Add1Click();
    void Load1Click();
    void Save1Click();
    void BinRemove1Click();
    void Clear1Click();
    void Selectall1Click();
    // Appends the entries named in a Movie Bin list file.
    void LoadBinList(const QString& listFile);
    // 0 Toggle, 1 Show, 2 Hide, over the Movie Bin's selected entries.
    void SetThumbnailStates(int mode);
    // Create thumbnail: a side file for the selected plain movie of the Movie Bin.
    void Createthumbnail1Click();
    // A request to check or uncheck a Movie Bin entry's thumbnail box.
    void Tree2Checked(int row, bool checked);
    void Delete1Click();
    void Rename1Click();
    void Create1Click();
    void Remove1Click();
    void Drivestats1Click();

    // True while a long operation (decrypt, encrypt, wipe, Add to Bin) runs its loop.
    bool busy() const { return busy_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The window's and the File Tree's size where no stored geometry says otherwise.
    static constexpr int BuiltInWidth = 668, BuiltInHeight = 480, BuiltInTreeWidth = 196;

    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void sizeToolbar();
    void updatePageScroller();
    void sizeStatusPanels();
    void applyGeometry();
    void fitToScreen();
    QAction* addAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {});
    QAction* mirror(QMenu* menu, const char* name, const QString& caption, QAction* target);
    QToolButton* toolButton(const char* name, const QString& caption, const QString& hint, int picture,
                            QAction* target);
    QString focusedFolder() const;
    void updateQueueCommands();
    // The one file selected in the active list; otherwise nullopt, after saying why.
    std::optional<TTreeData> selectedFile();
    // The one entry selected in `list`, without a word; nullopt unless exactly one is.
    std::optional<TTreeData> singleSelected(ListKind list) const;
    // Adds the nodes (File Tree records) to the Movie Bin: files that pass its filter, and
    // what folders hold.
    void addToBin(const QList<TTreeData>& nodes);
    struct BinWalk;
    void gatherFolder(QByteArray localFolder, bool isText, BinWalk& walk);
    void addDroppedFiles(const QStringList& paths);
    void setThumbnailCommandsEnabled(bool enabled);
    // The Progress window is up and the other long commands wait, until endLongOperation.
    void beginLongOperation(const QString& caption, const QString& file);
    void endLongOperation();
    // Runs a chunked loop with the Progress window; other long commands wait meanwhile.
    template <typename Loop>
    auto runLongOperation(const QString& caption, const QString& file, Loop loop);
    // Delete's methods: 0 trash, 1 normal, 2 one-pass wipe. False: *reason says why, when known.
    // `chosen` is the file the user picked under `path`; another one found there is left alone.
    bool deleteWithMethod(int method, const QString& path, const std::optional<FileId>& chosen, QString* reason);
    bool wipeFile(const QString& path, const std::optional<FileId>& chosen, QString* reason);
    // The Movie Bin's side of Delete and Rename.
    void binRemovePath(const QString& path);
    void binRenamePath(const QString& oldPath, const QString& newName);

    AppState& app_;
    Prompt& prompt_;
    FileTreeView* tree1_ = nullptr;
    BinView* tree2_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QMenu* dirMenu_ = nullptr;
    QMenu* favMenu_ = nullptr;
    QList<QAction*> favoriteActions_;
    QFrame* toolPanel_ = nullptr;
    QScrollArea* pageScroller_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QToolButton *scrollLeft_ = nullptr, *scrollRight_ = nullptr;
    QWidget* statusPanel_ = nullptr;
    QLabel *listPanel_ = nullptr, *filePanel_ = nullptr, *sizePanel_ = nullptr, *datePanel_ = nullptr;
    TProgressForm* progress_ = nullptr;
    TStatusForm* status_ = nullptr;
    TAboutForm* about_ = nullptr;
    TPrefForm* pref_ = nullptr;
    // Without a parent, so it is centred on the screen; made once and reused.
    std::unique_ptr<TEncryptForm> encrypt_;
    // Made at start-up; the media source is installed while it lives. Without a parent, so
    // its controls' names do not mix with the main window's.
    std::unique_ptr<TPlayerForm> player_;
    std::unique_ptr<TDeleteForm> delete_; // without a parent, centred on the screen
    // The thumbnail dialogs: AVI movies, and every other type. Centred on the screen.
    std::unique_ptr<TThumbForm> thumb_;
    std::unique_ptr<TAVIThumbForm> aviThumb_;
    // The size the window is saved with: the one the user gave it (stored, or set by resizing),
    // not one it was cut to for a smaller screen (fittedSize_, while it has that size).
    QSize normalSize_;
    QSize fittedSize_;
    bool busy_ = false, closeWhenDone_ = false;
    SessionLockWatch* lockWatch_ = nullptr;
    IdleWatch* idleWatch_ = nullptr;
    // Counts forgetSecrets: a key made by a command that ran across it is not kept.
    int secretsForgotten_ = 0;
    // True from the start of Play to the player's close: the player's key is its own meanwhile.
    bool playing_ = false;
    QList<std::pair<QAction*, bool>> savedCommands_;
    // Cleared by a thumbnail that cannot be fetched: a running Toggle, Show or Hide stops.
    bool thumbnailRunActive_ = false;
    // The window is fitted to the screen again once its frame is known.
    bool frameFitDone_ = false, frameFitPending_ = false;
};

} // namespace hv
