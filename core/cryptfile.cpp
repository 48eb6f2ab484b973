/*
 * Runs encryption and decryption of whole files around the container code. Both jobs first have
 * the output checked with the inputs listed in rules, open the source before the output, and copy
 * through WriteMovieContainer() or XorCopy(). They call commit() only after Done; every other
 * outcome returns before it with a message for the user. ReadMovieHead() decrypts just the first
 * bytes in memory and writes no file.
 */
#include "cryptfile.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <vector>

#include "cp1252.h"
#include "paths.h"
#include "platform/pathtext.h"
#include "platform/readfile.h"
#include "safeoutput.h"

namespace hv {
namespace {

CryptResult Fail(const QString& text) { return {CryptResult::Failed, text}; }

// Rounds down, so 2 of 3 gives 66 and 100 appears only when done reaches total. An empty movie
// counts as 100 instead of dividing by zero.
int Percent(int64_t done, int64_t total) { return total > 0 ? int(done * 100 / total) : 100; }

WriteCallbacks InPercent(const CryptCallbacks& cb) {
    WriteCallbacks w;
    w.cancelRequested = cb.cancelRequested;
    // The lambda holds cb by reference, so the returned callbacks must not outlive it. Without a
    // progress callback none is set, and XorCopy() skips the reports.
    if (cb.progress) w.progress = [&cb](int64_t done, int64_t total) { cb.progress(Percent(done, total)); };
    return w;
}

CryptResult OutputFailure(OutputError error, const QString& output) {
    return {CryptResult::Failed, OutputErrorText(error, output), error};
}

// Copies the stub program in front of the container. False: the output fell short.
bool CopyStub(QFile& stub, QFile& out) {
    std::vector<char> buffer(ChunkSize);
    for (;;) {
        qint64 got = stub.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) return false;
        if (got == 0) return true;
        if (out.write(buffer.data(), got) != got) return false;
    }
}

// Opens a file the job reads, without ever waiting on it: empty when open, else the message,
// `failure` followed by the name, or that it is not a regular file.
QString OpenInput(QFile& file, const QString& path, const QString& failure) {
    const ReadOpenError error = OpenRegularFile(LocalPathBytes(path), file, true);
    if (error == ReadOpenError::None) return {};
    if (error == ReadOpenError::NotRegular) return ReadOpenErrorText(error, 0, ShownPath(path));
    return failure + ShownPath(path);
}

} // namespace

CryptResult EncryptMovieFile(EncryptJob& job, PrngState& prng, CurrentMovie& movie, const CryptCallbacks& cb,
                             OutputRules rules) {
    // Blanks the password on every return, also on those before WriteMovieContainer(), which
    // blanks it itself.
    struct Blank {
        SecureBytes& s;
        ~Blank() { BlankSecret(s); }
    } blank{job.password};

    const bool selfPlaying = !job.stub.isEmpty();
    rules.inputs << job.source << job.stub;
    SafeOutputFile output(job.output, std::move(rules));
    if (OutputError refused = output.check(); refused != OutputError::None) return OutputFailure(refused, job.output);

    QFile source;
    if (QString why = OpenInput(source, job.source, QStringLiteral("Error opening ")); !why.isEmpty())
        return Fail(why);
    // Taken once: this size goes into the header, and WriteMovieContainer() gives ReadError if the
    // source turns out shorter or longer.
    const int64_t size = source.size();

    if (OutputError e = output.open(); e != OutputError::None) return OutputFailure(e, job.output);

    if (selfPlaying) {
        QFile stub;
        if (QString why = OpenInput(stub, job.stub, QStringLiteral("Error opening EXE stub file: ")); !why.isEmpty())
            return Fail(why);
        // An empty stub is refused too: with pos() at 0, WriteMovieContainer() would take the
        // output for a plain container and leave out the trailer.
        if (!CopyStub(stub, output.file()) || output.file().pos() == 0)
            return Fail(QStringLiteral("Error writing EXE stub to ") + ShownPath(job.output));
    }

    auto thumb = std::span(reinterpret_cast<const uint8_t*>(job.thumbnail.constData()), size_t(job.thumbnail.size()));
    // From here on movie is overwritten, even when the job then fails or is cancelled.
    switch (WriteMovieContainer(output.file(), source, size, thumb, job.password, prng, movie, InPercent(cb))) {
    case WriteOutcome::Cancelled: return {CryptResult::Cancelled, QStringLiteral("Encryption cancelled")};
    case WriteOutcome::ReadError: return Fail(QStringLiteral("Error reading ") + ShownPath(job.source));
    case WriteOutcome::WriteError: return OutputFailure(OutputError::Write, job.output);
    case WriteOutcome::Done: break;
    }
    if (OutputError e = output.commit(selfPlaying); e != OutputError::None) return OutputFailure(e, job.output);
    return {CryptResult::Completed, QStringLiteral("Encryption complete")};
}

CryptResult DecryptMovieFile(const QString& sourcePath, const QString& outputPath, const CurrentMovie& movie,
                             const CryptCallbacks& cb, OutputRules rules) {
    rules.inputs << sourcePath;
    SafeOutputFile output(outputPath, std::move(rules));
    if (OutputError refused = output.check(); refused != OutputError::None) return OutputFailure(refused, outputPath);

    QFile source;
    if (QString why = OpenInput(source, sourcePath, QStringLiteral("Error opening ")); !why.isEmpty())
        return Fail(why);
    if (OutputError e = output.open(); e != OutputError::None) return OutputFailure(e, outputPath);

    const int64_t total = movie.file.MovieSize;
    // A negative size must stop here: XorCopy() would skip its loop and report Done with nothing
    // copied.
    if (total < 0 || !source.seek(movie.file.MovieOffset))
        return Fail(QStringLiteral("Error reading ") + ShownPath(sourcePath));

    CtrState ctr;
    // Encryption and decryption are the same XOR, so the same key and nonce, started at the first
    // movie byte, restore the plain bytes.
    CtrInit(ctr, movie.key, movie.file.MovieNonce);
    // Exactly the movie block: nothing of a trailer or of anything after it is written.
    switch (XorCopy(source, output.file(), total, ctr, InPercent(cb))) {
    case WriteOutcome::Cancelled: return {CryptResult::Cancelled, QStringLiteral("Decryption cancelled")};
    case WriteOutcome::ReadError: return Fail(QStringLiteral("Error reading ") + ShownPath(sourcePath));
    case WriteOutcome::WriteError: return OutputFailure(OutputError::Write, outputPath);
    case WriteOutcome::Done: break;
    }
    if (OutputError e = output.commit(false); e != OutputError::None) return OutputFailure(e, outputPath);
    return {CryptResult::Completed, QStringLiteral("Decryption complete")};
}

QByteArray ReadMovieHead(const QString& sourcePath, const CurrentMovie& movie, qsizetype count) {
    QFile source;
    if (!OpenInput(source, sourcePath, QString()).isEmpty()) return {};
    const int64_t total = movie.file.MovieSize;
    if (total < 0 || count <= 0 || !source.seek(movie.file.MovieOffset)) return {};
    // A count of 4096 on a 1000-byte movie reads 1000, so bytes after the movie block are left
    // alone. A failed read gives an empty head.
    QByteArray head = source.read(std::min<int64_t>(count, total));
    CtrState ctr;
    CtrInit(ctr, movie.key, movie.file.MovieNonce);
    // The head begins where the keystream begins, so no CtrSeek() is needed.
    CtrXor(ctr, reinterpret_cast<uint8_t*>(head.data()), size_t(head.size()));
    CtrForget(ctr);
    return head;
}

} // namespace hv
