// The Play command: encrypted movies through the decrypting media source, self-playing movies
// inside the player or as programs of their own, every other file as it is.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "core/passwordqueue.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/treedata.h"
#include "dialogs/progress.h"
#include "filetreeview.h"
#include "mainwindow.h"
#include "media/mediaplayer.h"
#include "media/mpvapi.h"
#include "platform/readfile.h"
#include "platform/shellopen.h"
#include "player/player.h"

namespace hv {

void TForm1::Play1Click() {
    if (busy_) return;
    // From here to the player's close the movie's key is in use (while the movie opens, plays or
    // waits paused): the wait without use and a lock leave it alone.
    playing_ = true;
    const auto done = qScopeGuard([this] { playing_ = false; });
    QApplication::processEvents();
    const std::optional<TTreeData> selected = selectedFile();
    if (!selected) return;
    const QString path = selected->Path + selected->Name;
    const QString ext = QFileInfo(path).suffix().toLower();
    MediaPlayer* media = player_->mediaPlayer();

    // A self-playing movie made here runs as a program; one made on Windows (a PE stub) cannot,
    // so it plays inside like a container.
    if (selected->IsEncrypted && ext == QLatin1String("exe") && app_.settings.RunSelfPlaying && IsNativeProgram(path)) {
        ShellOpen(path); // it asks for its own password
        return;
    }
    if (selected->IsEncrypted) {
        // The player library loads while the password is typed.
        PreloadMpv();
        const bool unlocked = UnlockMovie(path, app_.movie, app_.queue, prompt_);
        updateQueueCommands();
        if (!unlocked) return;
        media->setDeviceType(MediaPlayer::DeviceType::AVIVideo);
        media->setFileName(QString::fromLatin1(HvxOpenName));
        HvxMovie& movie = player_->hvxMovie();
        movie.fileName = QFile::encodeName(path).toStdString();
        movie.selfPlaying = ext == QLatin1String("exe");
        movie.header = app_.movie.file;
        movie.key = app_.movie.key;
    } else {
        // The player opens a plain movie on a thread of its own, where a FIFO would stall it
        // (and Play with it) until a writer comes: it is refused here at once.
        QFile probe;
        if (OpenRegularFile(selected->localPath(), probe) == ReadOpenError::NotRegular) {
            prompt_.error(QStringLiteral("Cannot play ") + ShownPath(path) + QStringLiteral("\n\n") +
                          ReadOpenErrorText(ReadOpenError::NotRegular, 0, ShownPath(path)));
            return;
        }
        probe.close();
        media->setDeviceType(MediaPlayer::DeviceType::AutoSelect);
        media->setFileName(path);
    }
    player_->setMovieFileName(path);
    // An error names the user's file, not the name the media source is opened by.
    media->setShownName(ShownPath(path));
    status_->start(QStringLiteral("Loading movie file..."), ShownPath(path));
    player_->hvxMovie().resetFirstHandle();
    const bool opened = media->open();
    status_->close();
    if (!opened) {
        prompt_.error(media->errorText());
        return;
    }
    QApplication::processEvents();
    // Modal: nothing else touches the movie's key and headers while it plays.
    busy_ = true;
    player_->exec();
    busy_ = false;
    player_->hvxMovie().closeFirstHandle();
    player_->hvxMovie().forgetKey(); // the source's copy of the key is not needed any more
    if (closeWhenDone_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace hv
