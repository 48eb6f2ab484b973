// The prompt interface on real Qt dialogs.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/prompt.h"

namespace hv {

class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    MsgResult message(MsgIcon icon, const QString& text, MsgButtons buttons,
                      const QString& caption = QString()) override;
    std::optional<QString> inputBox(const QString& caption, const QString& label, const QString& initial) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> browseForFolder(const QString& title, const QString& startFolder) override;
    std::optional<uint32_t> chooseColor(uint32_t initial) override;

private:
    QPointer<QWidget> owner_;
};

// Turns "Text (*.a)|*.a|All files (*.*)|*.*" into Qt's ";;"-separated name filters.
QString QtNameFilters(const QString& filter);

} // namespace hv
