// The one way commands talk to the user: message boxes, the input box, file and folder
// pickers, the colour dialog. The program shows real dialogs; tests answer from a script.
#pragma once

#include <cstdint>
#include <optional>
#include <QString>
#include <QStringList>

#include "container.h"

namespace hv {

enum class MsgIcon { Error, Information, Warning, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

struct FileDialogOptions {
    QString title;
    QString defaultExtension; // without the dot
    QString filter;           // "Halvanto files (*.hvx)|*.hvx|All files (*.*)|*.*"
    QString fileName;         // proposed name or path
    QString folder;           // starting folder
};

// The answer of a save dialog.
struct SaveFileChoice {
    QString path;
    // The file existed and the user agreed to replace it. Without this the output never
    // replaces a file, also not one that appears under the name after the dialog closed.
    bool replaceConfirmed = false;
};

class Prompt : public MessageSink {
public:
    // caption: empty means the program's title.
    virtual MsgResult message(MsgIcon icon, const QString& text, MsgButtons buttons,
                              const QString& caption = QString()) = 0;
    virtual std::optional<QString> inputBox(const QString& caption, const QString& label, const QString& initial) = 0;
    virtual std::optional<QString> openFile(const FileDialogOptions& options) = 0;
    // Asks before replacing an existing file, and says whether it did.
    virtual std::optional<SaveFileChoice> saveFile(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> browseForFolder(const QString& title, const QString& startFolder) = 0;
    // Colours are Windows colour values, 0x00BBGGRR.
    virtual std::optional<uint32_t> chooseColor(uint32_t initial) = 0;
    // The password dialog, captioned with the movie's file name; nullopt when cancelled. It
    // refuses an empty entry itself.
    virtual std::optional<QString> password(const QString& caption) = 0;
    // The user left the desktop: a password dialog open now is emptied and cancelled (its
    // password() gives nullopt), so nothing typed before reaches the command.
    virtual void dropPassword() {}
    // Whether the password dialog is open, waiting for the user.
    virtual bool askingPassword() const { return false; }

    void error(const QString& text) override { message(MsgIcon::Error, text, MsgButtons::Ok); }
    void info(const QString& text) { message(MsgIcon::Information, text, MsgButtons::Ok); }
};

} // namespace hv
