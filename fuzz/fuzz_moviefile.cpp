// A hostile file on disk, read as the program reads movies: the container headers (as a
// container and as a self-playing movie), the thumbnail saved in an encrypted movie (unlocked
// with "password", decrypted, decoded) and a plain movie's thumbnail side file (decoded).
// One file, reached under three names by hard links, so each input is written once.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <QFile>

#include "core/container.h"
#include "core/passwordqueue.h"
#include "core/prompt.h"
#include "core/thumbnail.h"

namespace {

using namespace hv;

// Gives the password once, then cancels; says No to trying again.
class FuzzPrompt : public Prompt {
public:
    MsgResult message(MsgIcon, const QString&, MsgButtons, const QString&) override { return MsgResult::No; }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> openFile(const FileDialogOptions&) override { return {}; }
    std::optional<SaveFileChoice> saveFile(const FileDialogOptions&) override { return {}; }
    std::optional<QString> browseForFolder(const QString&, const QString&) override { return {}; }
    std::optional<uint32_t> chooseColor(uint32_t) override { return {}; }
    std::optional<QString> password(const QString&) override {
        if (asked_) return {};
        asked_ = true;
        return QStringLiteral("password");
    }

private:
    bool asked_ = false;
};

struct Files {
    std::filesystem::path dir, hvx, exe, movie;
    Files() {
        // A memory file system where there is one: thousands of files a second, never synced.
        const std::filesystem::path root =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (root / "hvfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) __builtin_trap();
        dir = pattern;
        hvx = dir / "movie.hvx";
        exe = dir / "movie.exe";
        movie = dir / "movie.avi";
        std::ofstream(hvx).close();
        std::filesystem::create_hard_link(hvx, exe);
        std::filesystem::create_hard_link(hvx, dir / "movie.avi.htn");
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

QString Q(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

void Decode(const std::optional<QByteArray>& bytes) {
    if (!bytes) return;
    auto picture = DecodeThumbnail(*bytes);
    if (picture && !picture->valid()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Files files;
    {
        std::ofstream out(files.hvx, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out) __builtin_trap();
    }
    for (bool selfPlaying : {false, true}) {
        CurrentMovie movie;
        FuzzPrompt sink;
        if (ReadMovieHeaders(Q(files.hvx), selfPlaying, movie, sink) && movie.file.MovieOffset > int64_t(size))
            __builtin_trap();
    }
    for (const auto& path : {files.hvx, files.exe}) {
        CurrentMovie movie;
        PasswordQueue queue;
        FuzzPrompt prompt;
        Decode(LoadMovieThumbnail(Q(path), true, movie, queue, prompt));
    }
    CurrentMovie movie;
    PasswordQueue queue;
    FuzzPrompt prompt;
    Decode(LoadMovieThumbnail(Q(files.movie), false, movie, queue, prompt));
    return 0;
}
