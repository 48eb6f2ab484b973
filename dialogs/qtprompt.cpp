#include "qtprompt.h"

#include "core/paths.h"
#include "decrypt.h"

#include <algorithm>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

namespace hv {

namespace {

// A self-playing movie's boxes carry its file name as their caption.
QString Caption(const QString& caption) {
    return ShownName(caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption);
}

// Qt's own dialogs keep what they were used for in the settings every Qt program of the user
// shares (QtProject.conf): the file dialog writes the folders it visited ("history",
// "lastVisited") from its destructor, and nothing turns that off. The folders of a private
// collection are kept neither there nor anywhere: the default place of user settings, where
// those are read and written, becomes one below the program's own file, where no file can be
// made. Halvanto's own settings name their file (OpenSettingsStore). The registry of Windows
// has no such place.
void KeepNoDialogHistory() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QCoreApplication::applicationFilePath() + QStringLiteral("/nothing-is-kept-here"));
}

QFileDialog* MakeFileDialog(QWidget* owner, const FileDialogOptions& o) {
    auto* d = new QFileDialog(owner, o.title);
    d->setNameFilters(QtNameFilters(o.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    d->setDefaultSuffix(o.defaultExtension);
    QFileInfo proposed(o.fileName);
    QString folder = o.folder.isEmpty() ? proposed.absolutePath() : o.folder;
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) d->setDirectory(folder);
    if (!o.fileName.isEmpty()) d->selectFile(proposed.fileName());
    return d;
}

std::optional<QString> RunFileDialog(QWidget* owner, const FileDialogOptions& o, QFileDialog::AcceptMode accept,
                                     QFileDialog::FileMode mode) {
    std::unique_ptr<QFileDialog> d(MakeFileDialog(owner, o));
    d->setAcceptMode(accept);
    d->setFileMode(mode);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return std::nullopt;
    return d->selectedFiles().first();
}

} // namespace

QString QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "*.*" means every file, also those without a dot.
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        QString name = parts[i];
        name.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
        out << (name.contains(QLatin1Char('(')) ? name : name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}

QtPrompt::QtPrompt(QWidget* owner) : owner_(owner) { KeepNoDialogHistory(); }

QtPrompt::~QtPrompt() = default;

QWidget* QtPrompt::dialogParent() const {
    // The dialog that asks (a password dialog, Encrypt) stays above the main window and has the
    // box centred over it; a window not shown yet would put the box at the screen's corner, so
    // without a shown owner the box is centred on the screen.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return owner_ && owner_->isVisible() ? owner_.data() : nullptr;
}

std::optional<QString> QtPrompt::password(const QString& caption) {
    if (!passwordForm_) passwordForm_ = std::make_unique<TDecryptForm>(*this);
    return passwordForm_->ask(caption);
}

void QtPrompt::dropPassword() {
    if (askingPassword()) passwordForm_->drop();
}

bool QtPrompt::askingPassword() const { return passwordForm_ && passwordForm_->isVisible(); }

MsgResult QtPrompt::message(MsgIcon icon, const QString& text, MsgButtons buttons, const QString& caption) {
    QMessageBox::Icon qicon = icon == MsgIcon::Error      ? QMessageBox::Critical
                              : icon == MsgIcon::Warning  ? QMessageBox::Warning
                              : icon == MsgIcon::Question ? QMessageBox::Question
                                                          : QMessageBox::Information;
    QMessageBox::StandardButtons std = buttons == MsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                       : buttons == MsgButtons::YesNo  ? QMessageBox::Yes | QMessageBox::No
                                       : buttons == MsgButtons::YesNoCancel
                                           ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                           : QMessageBox::Ok;
    QMessageBox box(qicon, Caption(caption), text, std, dialogParent());
    // Messages name files: a "<br>" or "<b>" in a name is text, not markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Ok: return MsgResult::Ok;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    default: return MsgResult::Cancel;
    }
}

std::optional<QString> QtPrompt::inputBox(const QString& caption, const QString& label, const QString& initial) {
    QInputDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    // The field draws a line break or another control as a space, or not at all: while the
    // text holds one, a line under the label shows the text with them written out. The text
    // itself is what is answered.
    const auto showLabel = [&dialog, label](const QString& text) {
        const QString shown = ShownName(text);
        dialog.setLabelText(shown == text ? label : label + QStringLiteral("\nIn the field: ") + shown);
    };
    showLabel(initial); // makes the label
    if (auto* labelWidget = dialog.findChild<QLabel*>()) labelWidget->setTextFormat(Qt::PlainText);
    dialog.setTextValue(initial);
    QObject::connect(&dialog, &QInputDialog::textValueChanged, &dialog, showLabel);
    // Wide enough for the caption beside the title bar's buttons and for a long name (the one
    // given, or some 50 characters typed), within most of the screen.
    const QFontMetrics metrics = dialog.fontMetrics();
    const int titleButtons = 120, fieldFrame = 60;
    int width = std::max(
        {metrics.horizontalAdvance(caption) + titleButtons, metrics.horizontalAdvance(initial) + fieldFrame,
         metrics.horizontalAdvance(QString(50, QLatin1Char('n'))) + fieldFrame, dialog.minimumSizeHint().width()});
    const QScreen* screen = dialogParent() ? dialogParent()->screen() : QGuiApplication::primaryScreen();
    if (screen) width = std::min(width, screen->availableGeometry().width() * 4 / 5);
    dialog.resize(width, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompt::openFile(const FileDialogOptions& o) {
    return RunFileDialog(dialogParent(), o, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

std::optional<SaveFileChoice> QtPrompt::saveFile(const FileDialogOptions& o) {
    std::optional<QString> path = RunFileDialog(dialogParent(), o, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    if (!path) return std::nullopt;
    // QFileDialog accepts an existing file only after the user agreed to replace it.
    const QFileInfo chosen(*path);
    return SaveFileChoice{*path, chosen.exists() || chosen.isSymLink()};
}

std::optional<QString> QtPrompt::browseForFolder(const QString& title, const QString& startFolder) {
    QString folder = QFileDialog::getExistingDirectory(dialogParent(), title, startFolder, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return QDir::fromNativeSeparators(folder);
}

std::optional<uint32_t> QtPrompt::chooseColor(uint32_t initial) {
    QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
    QColor c = QColorDialog::getColor(start, dialogParent());
    if (!c.isValid()) return std::nullopt;
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

} // namespace hv
