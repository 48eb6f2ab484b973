/*
 * Keeps at most one help window and reuses it: a further call loads the page again at the new
 * anchor and brings the window forward. Closing deletes the window, which clears the guarded
 * pointer, so the next call builds a new one.
 */
#include "platform/helpviewer.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace hv {

namespace {
QPointer<QDialog> helpWindow;
// Owned by the window and deleted with it, without being reset to null: use it only while
// helpWindow is set.
QTextBrowser* browser = nullptr;
} // namespace

void ShowHelp(const QString& helpFile, const QString& anchor, QWidget* owner) {
    if (!helpWindow) {
        helpWindow = new QDialog(owner, Qt::Window);
        helpWindow->setObjectName(QStringLiteral("HelpWindow"));
        helpWindow->setWindowTitle(QStringLiteral("Halvanto Help"));
        helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        browser = new QTextBrowser(helpWindow);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(helpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        helpWindow->resize(640, 520);
    }
    QUrl url = QUrl::fromLocalFile(helpFile);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    browser->setSource(url);
    if (!anchor.isEmpty()) browser->scrollToAnchor(anchor);
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
}

void CloseHelp() {
    // Null when help was never opened or its window is already deleted.
    if (helpWindow) helpWindow->close();
}

} // namespace hv
