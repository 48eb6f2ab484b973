// The Preferences dialog: colours, player choices, start-up folder, the file types of the File
// Tree and the Movie Bin, and the favorite folders. It edits the Settings record in memory only;
// the record reaches the store when the main window closes.
#pragma once

#include <QDialog>

#include "core/prompt.h"
#include "core/settings.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace hv {

class TPrefForm : public QDialog {
    Q_OBJECT
public:
    TPrefForm(hv::Settings& settings, hv::Prompt& prompt, QWidget* parent = nullptr);

    // The folder the Favorites page's "Add" starts from; each added folder replaces it.
    void setStartFolder(const QString& folder) { startFolder_ = folder; }
    // The folder that holds the self-playing stubs (the program's); the Portable choice says how
    // much larger its movies are, and a stub that is not there is shown as not installed.
    void setStubFolder(const QString& folder);
    QString startFolder() const { return startFolder_; }
    void showFavoritesPage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* PageControl1;
    QFrame* EMoviePanel;
    QToolButton* EMColorBtn;
    QFrame* OMoviePanel;
    QToolButton* OMColorBtn;
    QCheckBox* AutoStartCB;
    QCheckBox* RunSelfPlayingCB;
    QRadioButton* SPSmallRB;
    QRadioButton* SPPortableRB;
    QRadioButton* SPWindowsRB;
    QLineEdit* SDEdit;
    QPushButton* SDBrowseBtn;
    QCheckBox* AddBinCB;
    QCheckBox* ClearOnLockCB;
    QSpinBox* IdleMinutesEdit;
    QCheckBox* FTallCB;
    QCheckBox* FThvxCB;
    QCheckBox* FTexeCB;
    QCheckBox* FTaviCB;
    QCheckBox* FTmpgCB;
    QCheckBox* FTotherCB;
    QCheckBox* MBhvxCB;
    QCheckBox* MBexeCB;
    QCheckBox* MBaviCB;
    QCheckBox* MBmpgCB;
    QCheckBox* MBotherCB;
    QComboBox* OtherCB;
    QToolButton* OtherAdd;
    QToolButton* OtherDel;
    QListWidget* FavList;
    QPushButton* FavAddBtn;
    QPushButton* FavRemoveBtn;
    QPushButton* FavUpBtn;
    QPushButton* FavDownBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void FormShow();
    void fitToScreen();
    void relayout();
    QRadioButton* selfPlayingButton(SelfPlayingStub stub) const;
    SelfPlayingStub selfPlayingChoice() const;
    void FTallCBClick();
    void EMColorBtnClick();
    void OMColorBtnClick();
    void SDBrowseBtnClick();
    void OtherAddClick();
    void OtherDelClick();
    void FavAddBtnClick();
    void FavRemoveBtnClick();
    void FavMove(int step);
    void OKBtnClick();

    void setPanelColor(QFrame* panel, uint32_t& slot, uint32_t color);
    void chooseColor(QFrame* panel, uint32_t& slot);
    int favSelectedRow() const;

    hv::Settings& settings_;
    hv::Prompt& prompt_;
    QString startFolder_;
    uint32_t emColor_ = 0;
    uint32_t omColor_ = 0;
};

} // namespace hv
