// The prompt interface on real Qt dialogs.
#pragma once

#include <memory>
#include <QPointer>
#include <QWidget>

#include "core/prompt.h"

namespace hv {

class TDecryptForm;

class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget* owner = nullptr);
    ~QtPrompt() override;
    void setOwner(QWidget* owner) { owner_ = owner; }

    MsgResult message(MsgIcon icon, const QString& text, MsgButtons buttons,
                      const QString& caption = QString()) override;
    std::optional<QString> inputBox(const QString& caption, const QString& label, const QString& initial) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<SaveFileChoice> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> browseForFolder(const QString& title, const QString& startFolder) override;
    std::optional<uint32_t> chooseColor(uint32_t initial) override;
    std::optional<QString> password(const QString& caption) override;
    void dropPassword() override;
    bool askingPassword() const override;

private:
    // The window a box or dialog of the prompt belongs to: the modal dialog the user is in, else
    // the owner while it is shown.
    QWidget* dialogParent() const;

    QPointer<QWidget> owner_;
    // Made once, so its mask choice lasts the run; without a parent it is centred on the screen.
    std::unique_ptr<TDecryptForm> passwordForm_;
};

// Turns "Text (*.a)|*.a|All files (*.*)|*.*" into Qt's ";;"-separated name filters.
QString QtNameFilters(const QString& filter);

} // namespace hv
