// Window captions as the X server has them, under Xvfb: what a window manager puts in the
// title bar is the property the program sets, so it is read back from the server.
#include <QApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <xcb/xcb.h>

#include "dialogs/about.h"
#include "dialogs/decrypt.h"
#include "dialogs/encrypt.h"
#include "dialogs/prefunit.h"
#include "dialogs/progress.h"
#include "main/mainwindow.h"
#include "platform/helpviewer.h"
#include "player/player.h"
#include "support/scriptedprompt.h"

using namespace hv;

// Reads captions back from the X server and compares them with the expected ones. The platform
// check runs first because the lookup needs Qt's X11 connection, and Qt Test runs no test function
// once initTestCase has failed. Every failure inside the lookup ends in an empty title, so it
// shows up as a mismatch in the comparison.
class WindowTitlesTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // The window's _NET_WM_NAME, the UTF-8 caption that window managers show.
    static QString ServerTitle(QWidget* w) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        const char atomName[] = "_NET_WM_NAME";
        // The 1 means look up only, so a name nobody has interned yields atom 0 and is not
        // created. The length leaves out the terminating null: 13 bytes in the array, 12 sent.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof atomName - 1, atomName), nullptr);
        xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 11, "UTF8_STRING"), nullptr);
        QString title;
        if (atom && utf8) {
            // The server returns no value if the property has a type other than UTF8_STRING. The
            // limit counts 32-bit units, so up to 4096 bytes of caption are read.
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, xcb_window_t(w->winId()), atom->atom, utf8->atom, 0, 1024), nullptr);
            if (reply) {
                // The value has no terminating null, so its byte length is passed along. fromUtf8
                // copies the bytes, which lets the reply be freed next.
                title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                          xcb_get_property_value_length(reply));
                free(reply);
            }
        }
        free(atom);
        free(utf8);
        return title;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void everyCaptionIsExactlyItsOwn() {
        NameApplication(); // as the program names itself at start
        // Declared before the form, so it is destroyed after the form that was given it.
        AppState app;
        app.store = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("titles.conf")), QSettings::IniFormat);
        app.helpFile = QStringLiteral(HV_SOURCE_DIR "/help/hlvnt.html");
        hvtest::ScriptedPrompt prompt;
        TForm1 form(app, prompt);
        TDecryptForm password(prompt);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ShowHelp(app.helpFile, QString(), &form);
        QWidget* help = form.findChild<QWidget*>(QStringLiteral("HelpWindow"));
        QVERIFY(help);

        const std::pair<QWidget*, QString> windows[] = {
            {&form, QStringLiteral("Halvanto 1.10")},
            {form.prefForm(), QStringLiteral("Preferences")},
            {form.findChild<TAboutForm*>(), QStringLiteral("About")},
            {form.progressForm(), QStringLiteral("Progress")},
            {form.statusForm(), QStringLiteral("Status")},
            {form.encryptForm(), QStringLiteral("Encrypt")},
            {form.playerForm(), QString()}, // named after its movie once shown
            {&password, QStringLiteral("Decrypt")},
            {help, QStringLiteral("Halvanto Help")},
        };
        for (const auto& [window, caption] : windows) {
            window->show();
            QVERIFY2(QTest::qWaitForWindowExposed(window), qPrintable(caption));
            // On X11 Qt can append the application's display name to a caption without changing
            // windowTitle(), so only the server's copy reveals a suffix. An empty expected caption
            // means the window must match its own windowTitle().
            QCOMPARE(ServerTitle(window), caption.isEmpty() ? window->windowTitle() : caption);
            window->hide();
        }
        // A caption set later, as the commands do, reaches the server unchanged too.
        form.statusForm()->start(QStringLiteral("Loading movie file..."), QStringLiteral("/tmp/a.avi"));
        // Asks the server again until the caption matches or the time runs out, as the change may
        // arrive late.
        QTRY_COMPARE(ServerTitle(form.statusForm()), QStringLiteral("Loading movie file..."));
        form.statusForm()->close();
    }
};

QTEST_MAIN(WindowTitlesTest)
#include "test_windowtitles.moc"
