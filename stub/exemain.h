// Runshell, the program at the front of every self-playing movie: it finds the container in its
// own file, takes the password from its command line or from the password dialog, and plays the
// movie in the player window. It keeps no settings and writes nothing.
#pragma once

#include <optional>
#include <QString>
#include <QStringList>

#include "core/container.h"

namespace hv {

class Prompt;

// The options of the command line, compared lower-cased; anything else is ignored.
struct StubOptions {
    bool noSlider = false; // the slider moves the time display only, never the movie
    bool noResize = false; // fixed window size, no full screen
    // The argument after the first "-pw" (empty when "-pw" is the last argument); nullopt
    // without "-pw".
    std::optional<QString> password;
};

// args: the arguments after the program's name.
StubOptions ReadStubOptions(const QStringList& args);

// Reads the command line before anything else sees it and overwrites the argument after every
// "-pw" in the process's own argument memory, so that the process list shows no password. The
// password is returned in the options; the other arguments stay as they were. A password handed
// over through the descriptor in HALVANTO_PASSWORD_FD (the portable movie's launcher takes it
// off its own command line) counts as the "-pw" password.
StubOptions TakeStubOptions(int argc, char** argv);

// The file that holds this player's movie: `path` to open it by, `shownPath` to show. Normally
// the program's own file. A portable movie's launcher starts the player from the runtime with the
// runtime's loader, and hands the movie over opened, in HALVANTO_MOVIE_FD, with its name in
// HALVANTO_MOVIE_NAME; both leave the environment here.
struct OwnMovieFile {
    QString path;
    QString shownPath;
};
OwnMovieFile FindOwnMovie();

// Reads the headers of the container inside the self-playing movie `own` and finds its
// password: first `password` (tried once; it is blanked in any case), then the password dialog
// until the key fits. False when the headers are bad (the message was shown), the dialog was
// cancelled or the user gave up after a wrong password. On true movie.key belongs to the movie.
bool UnlockOwnMovie(const OwnMovieFile& own, QString& password, CurrentMovie& movie, Prompt& prompt);

} // namespace hv
