/*
 * Each request is appended to calls before its answer is chosen, so it is on record even when the
 * script has run out. Answers come off the front of queues that a test fills before the dialog
 * opens. Input, open, save and folder dialogs share textAnswers, so their answers must be queued
 * in the order the dialogs appear.
 */
#include "scriptedprompt.h"

#include <QFileInfo>

namespace hvtest {

using namespace hv;

MsgResult ScriptedPrompt::message(MsgIcon icon, const QString& text, MsgButtons buttons, const QString& caption) {
    calls.append({QStringLiteral("message"), icon, buttons, caption, text, {}});
    if (!messageAnswers.empty()) {
        MsgResult r = messageAnswers.front();
        messageAnswers.pop_front();
        return r;
    }
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes : MsgResult::Ok;
}

namespace {

// The next scripted text; none left means the dialog was cancelled.
std::optional<QString> Take(std::deque<std::optional<QString>>& answers) {
    // An empty queue and a queued nullopt both cancel, but only the second uses up an entry: "a",
    // nullopt, "b" gives a, a cancel, then b.
    if (answers.empty()) return std::nullopt;
    const bool given = answers.front().has_value();
    // Copied out before pop_front destroys the entry.
    const QString text = answers.front().value_or(QString());
    answers.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
}

} // namespace

std::optional<QString> ScriptedPrompt::nextText() { return Take(textAnswers); }

std::optional<QString> ScriptedPrompt::inputBox(const QString& caption, const QString& label, const QString& initial) {
    calls.append({QStringLiteral("input"), MsgIcon::Question, MsgButtons::OkCancel, caption, label, {}});
    // The call's text already holds the label, so the opening text gets its own list, one entry
    // per "input" call.
    inputInitials.append(initial);
    return nextText();
}

std::optional<QString> ScriptedPrompt::openFile(const FileDialogOptions& o) {
    calls.append({QStringLiteral("open"), MsgIcon::Question, MsgButtons::OkCancel, o.title, o.fileName, o});
    return nextText();
}

std::optional<SaveFileChoice> ScriptedPrompt::saveFile(const FileDialogOptions& o) {
    calls.append({QStringLiteral("save"), MsgIcon::Question, MsgButtons::OkCancel, o.title, o.fileName, o});
    std::optional<QString> path = nextText();
    if (!path) return std::nullopt;
    const QFileInfo chosen(*path);
    // exists() follows links and is false for a dangling one; isSymLink() makes that count as
    // already there too.
    return SaveFileChoice{*path, chosen.exists() || chosen.isSymLink()};
}

std::optional<QString> ScriptedPrompt::browseForFolder(const QString& title, const QString& startFolder) {
    calls.append({QStringLiteral("folder"), MsgIcon::Question, MsgButtons::OkCancel, title, startFolder, {}});
    return nextText();
}

std::optional<uint32_t> ScriptedPrompt::chooseColor(uint32_t initial) {
    // The initial colour is recorded in decimal: 0xFF becomes "255".
    calls.append(
        {QStringLiteral("color"), MsgIcon::Question, MsgButtons::OkCancel, QString(), QString::number(initial), {}});
    if (colorAnswers.empty()) return std::nullopt;
    auto r = colorAnswers.front();
    colorAnswers.pop_front();
    return r;
}

std::optional<QString> ScriptedPrompt::password(const QString& caption) {
    calls.append({QStringLiteral("password"), MsgIcon::Question, MsgButtons::OkCancel, caption, QString(), {}});
    // A separate queue, so passwords don't shift the text answers.
    return Take(passwordAnswers);
}

QStringList ScriptedPrompt::messages() const {
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == QLatin1String("message")) out << c.text;
    return out;
}

QStringList ScriptedPrompt::errors() const {
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == QLatin1String("message") && c.icon == MsgIcon::Error) out << c.text;
    return out;
}

} // namespace hvtest
