// The prompt the tests use: records every call and answers from a script.
#pragma once

#include <deque>
#include <optional>
#include <QList>
#include <QString>

#include "core/prompt.h"

namespace hvtest {

struct PromptCall {
    QString kind; // "message", "input", "open", "save", "folder", "color", "password"
    hv::MsgIcon icon = hv::MsgIcon::Information;
    hv::MsgButtons buttons = hv::MsgButtons::Ok;
    QString caption; // message caption, dialog title or input caption
    QString text;    // message text, input label, proposed file name or start folder
    hv::FileDialogOptions file;
};

class ScriptedPrompt : public hv::Prompt {
public:
    QList<PromptCall> calls;
    QStringList inputInitials; // the text each input box opened with, in order
    // Answers, taken in order. Without one, a message box answers with its first button
    // (OK or Yes) and every dialog is cancelled.
    std::deque<hv::MsgResult> messageAnswers;
    // Input box, file and folder dialogs. A save dialog answered with an existing file has
    // asked before replacing it and was told Yes, as the real one.
    std::deque<std::optional<QString>> textAnswers;
    std::deque<std::optional<uint32_t>> colorAnswers;

    hv::MsgResult message(hv::MsgIcon icon, const QString& text, hv::MsgButtons buttons,
                          const QString& caption = QString()) override;
    std::optional<QString> inputBox(const QString& caption, const QString& label, const QString& initial) override;
    std::optional<QString> openFile(const hv::FileDialogOptions& options) override;
    std::optional<hv::SaveFileChoice> saveFile(const hv::FileDialogOptions& options) override;
    std::optional<QString> browseForFolder(const QString& title, const QString& startFolder) override;
    std::optional<uint32_t> chooseColor(uint32_t initial) override;
    std::optional<QString> password(const QString& caption) override; // answers from passwordAnswers
    std::deque<std::optional<QString>> passwordAnswers;

    // The texts of the message boxes shown so far, in order.
    QStringList messages() const;
    QStringList errors() const;

private:
    std::optional<QString> nextText();
};

} // namespace hvtest
