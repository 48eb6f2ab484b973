// Runshell: start-up, the password, the player window; closing the window ends the program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "core/cp1252.h"
#include "core/paths.h"
#include "dialogs/qtprompt.h"
#include "media/mediaplayer.h"
#include "media/mpvapi.h"
#include "media/videoview.h"
#include "platform/lockedpages.h"
#include "platform/pathtext.h"
#include "platform/sessionlock.h"
#include "player/player.h"
#include "stub/exemain.h"

namespace {

QtMessageHandler startupPrevious = nullptr;

// While the application starts, the toolkit ends the program with an abort when no display can
// be reached: said in words and ended with a status instead.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (startupPrevious) startupPrevious(type, context, text);
        return;
    }
    auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(name) + (value && *value ? std::string("=") + value : std::string(" not set"));
    };
    std::fprintf(stderr, "%s\nThe movie cannot be shown: no display could be reached (%s, %s)\n",
                 text.toLocal8Bit().constData(), named("DISPLAY").c_str(), named("WAYLAND_DISPLAY").c_str());
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // The password and the key: no core dump of them, no other process of the user reading them.
    hv::MakeProcessUndumpable();
    // Before Qt copies the arguments: the password leaves the process list at once.
    hv::StubOptions options = hv::TakeStubOptions(argc, argv);
    hv::PrepareVideoOutput(); // before the application object: it may set up OpenGL
    startupPrevious = qInstallMessageHandler(StartupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(startupPrevious);
    // The player library loads while the rest starts, and while the password is typed.
    hv::PreloadMpv();
    const hv::OwnMovieFile own = hv::FindOwnMovie();
    const QString& self = own.path;
    QCoreApplication::setApplicationName(QFileInfo(own.shownPath).fileName());

    // The player's fixed choices: the movie starts at once and "Stretch to fit" starts checked.
    // Runshell keeps no settings, so nothing is read or written back.
    hv::QtPrompt prompt;
    hv::TPlayerForm player(hv::PlayerChoices{});
    player.setMovieFileName(own.shownPath);
    player.setNoSlider(options.noSlider);
    player.setNoResize(options.noResize);
    prompt.setOwner(&player);

    hv::CurrentMovie movie;
    QString& password = options.password ? *options.password : options.password.emplace();
    if (!hv::UnlockOwnMovie(own, password, movie, prompt)) return 1;

    hv::MediaPlayer* media = player.mediaPlayer();
    media->setDeviceType(hv::MediaPlayer::DeviceType::AVIVideo);
    media->setFileName(QString::fromLatin1(hv::HvxOpenName));
    media->setShownName(hv::ShownPath(own.shownPath));
    hv::HvxMovie& source = player.hvxMovie();
    source.fileName = hv::LocalPathBytes(self).toStdString();
    source.selfPlaying = true;
    source.header = movie.file;
    source.key = movie.key;
    source.resetFirstHandle();
    if (!media->open()) {
        prompt.error(media->errorText());
        return 1;
    }
    // The movie stops when the session locks or the computer sleeps.
    hv::SessionLockWatch lockWatch;
    QObject::connect(&lockWatch, &hv::SessionLockWatch::leaving, &player, [&player] {
        if (player.isVisible() && player.playing()) player.Pause();
    });
    player.exec();
    source.closeFirstHandle();
    source.forgetKey();
    return 0;
}
