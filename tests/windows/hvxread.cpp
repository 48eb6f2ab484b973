// Reads a container's movie the way the player does on this system, through the mmio layer and
// the decrypting procedure, and prints what it read as hex: `hvxread FILE PASSWORD OFFSET COUNT`.
// FILE is a container, or a self-playing movie when its name ends in ".exe". It prints the
// movie's size (a seek to its end), then COUNT bytes from OFFSET, then the same part of FILE
// read as a plain file through the mmio layer's own procedure at OFFSET + the movie's offset, so
// that a test on another system can check both against what it wrote. Status 0 when every step
// worked, 1 otherwise.
#include <cstdio>
#include <QCoreApplication>
#include <QString>
#include <vector>

#include "core/container.h"
#include "core/cp1252.h"
#include "media/mmio.h"
#include "platform/pathtext.h"
#include "player/hvxioproc.h"

namespace {

class Errors : public hv::MessageSink {
public:
    void error(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

bool PrintRead(hv::HMMIO file, int64_t offset, int64_t count, const char* what) {
    if (!file) return std::fprintf(stderr, "%s: cannot open\n", what), false;
    if (hv::mmioSeek(file, offset, 0) != offset) return std::fprintf(stderr, "%s: cannot seek\n", what), false;
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    const int64_t got = hv::mmioRead(file, bytes.data(), count);
    if (got < 0) return std::fprintf(stderr, "%s: cannot read\n", what), false;
    std::printf("%s ", what);
    for (int64_t i = 0; i < got; ++i) std::printf("%02x", bytes[size_t(i)]);
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 5) return std::fprintf(stderr, "usage: hvxread FILE PASSWORD OFFSET COUNT\n"), 2;
    const QString path = args[1];
    const bool selfPlaying = path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
    hv::CurrentMovie movie;
    Errors errors;
    if (!hv::ReadMovieHeaders(path, selfPlaying, movie, errors)) return 1;
    std::optional<hv::SecureBytes> password = hv::ToWindows1252(args[2]);
    if (!password || !hv::TryPassword(movie, *password)) return std::fprintf(stderr, "wrong password\n"), 1;
    const int64_t offset = args[3].toLongLong(), count = args[4].toLongLong();

    hv::HvxMovie source;
    source.fileName = hv::LocalPathBytes(path).toStdString();
    source.selfPlaying = selfPlaying;
    source.header = movie.file;
    source.key = movie.key;
    hv::mmioInstallIOProc(hv::HvxProcCode(), hv::HvxIoProc, hv::MMIO_INSTALLPROC);
    hv::MMIOINFO init;
    init.adwInfo[1] = reinterpret_cast<intptr_t>(&source);
    hv::HMMIO decrypted = hv::mmioOpen(hv::HvxOpenName, &init);
    bool ok = decrypted != nullptr;
    if (ok) std::printf("size %lld\n", static_cast<long long>(hv::mmioSeek(decrypted, 0, 2)));
    ok = PrintRead(decrypted, offset, count, "movie") && ok;
    if (decrypted) hv::mmioClose(decrypted);
    hv::HMMIO plain = hv::mmioOpen(hv::LocalPathBytes(path).constData(), nullptr);
    ok = PrintRead(plain, offset + movie.file.MovieOffset, count, "file") && ok;
    if (plain) hv::mmioClose(plain);
    return ok ? 0 : 1;
}
