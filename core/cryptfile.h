// The Encrypt and Decrypt loops on files, shared by the program, the command-line tool and
// the tests: chunked, with progress and cancel, writing the output only when it is complete.
#pragma once

#include <functional>
#include <QByteArray>
#include <QString>
#include <string>

#include "container.h"
#include "safeoutput.h"

namespace hv {

struct PrngState;

struct CryptCallbacks {
    std::function<void(int percent)> progress;
    std::function<bool()> cancelRequested;
};

struct CryptResult {
    enum Status { Completed, Cancelled, Failed } status = Failed;
    QString message;                        // the text to show the user, for every status
    OutputError output = OutputError::None; // why the output was refused or not finished
    bool ok() const { return status == Completed; }
};

struct EncryptJob {
    QString source;
    QString output;
    QString stub;         // empty: a plain container; else the stub put in front of it
    QByteArray thumbnail; // JPEG bytes; empty: no thumbnail
    SecureBytes password; // Windows-1252; blanked by EncryptMovieFile
};

// Writes the container; on success `movie` holds its headers and key. `rules`: the source and
// the stub are inputs already; add what else the command read.
CryptResult EncryptMovieFile(EncryptJob& job, PrngState& prng, CurrentMovie& movie, const CryptCallbacks& cb,
                             OutputRules rules = {});

// Decrypts the movie block of `source`, whose headers and key are in `movie` (unlocked).
// `rules`: the source is an input already.
CryptResult DecryptMovieFile(const QString& source, const QString& output, const CurrentMovie& movie,
                             const CryptCallbacks& cb, OutputRules rules = {});

// The first `count` bytes of the movie in `source` (fewer for a shorter movie), decrypted; empty
// when they cannot be read.
QByteArray ReadMovieHead(const QString& source, const CurrentMovie& movie, qsizetype count);

} // namespace hv
