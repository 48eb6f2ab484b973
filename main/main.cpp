// Halvanto: start-up order, single instance, the event loop.
#include <csignal>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMetaObject>

#include "core/settingsstore.h"
#include "dialogs/qtprompt.h"
#include "main/app.h"
#include "main/filetreeview.h"
#include "main/mainwindow.h"
#include "main/stirfilter.h"
#include "media/videoview.h"
#include "platform/closesignal.h"
#include "platform/lockedpages.h"
#include "platform/osrandom.h"
#include "platform/singleinstance.h"

int main(int argc, char** argv) {
    // Passwords and keys: no core dump of them, no other process of the user reading them.
    hv::MakeProcessUndumpable();
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    hv::PrepareVideoOutput(); // before the application object: it may set up OpenGL
    QApplication application(argc, argv);
    hv::NameApplication();
    // The desktop entry and the icon of the installed program, for task bars and title bars.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.oskarel.Halvanto"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.oskarel.Halvanto")));

    hv::SingleInstance single(hv::SingleInstance::DefaultName());
    if (single.anotherIsRunning()) return 0;

    hv::AppState app;
    app.prng.osEntropy = hv::OsRandomBytes;
    hv::PrngSeed(app.prng);
    app.store = hv::OpenSettingsStore();
    app.programPath = QDir::toNativeSeparators(QApplication::applicationFilePath());
    app.helpFile = QApplication::applicationDirPath() + QStringLiteral("/hlvnt.html");

    hv::QtPrompt prompt;
    hv::TForm1 form(app, prompt);
    prompt.setOwner(&form);
    single.listen(&form);
    hv::CloseOnTerminationSignal(&form);
    hv::StirFilter stir(app.prng);
    application.installEventFilter(&stir);

    form.show();
    form.fileTree()->setFocus();
    const QStringList args = QApplication::arguments().mid(1);
    QMetaObject::invokeMethod(
        &form, [&form, args] { form.DeferredStartup(args); }, Qt::QueuedConnection);
    return application.exec();
}
