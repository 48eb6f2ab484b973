// A hostile settings file (~/.config/Oskarel/Halvanto.conf), opened and read as the program
// does at start. Reading never fails; whatever was read must also survive the save at close
// and come back unchanged at the next start.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <QFile>
#include <QSettings>
#include <sys/stat.h>

#include "core/settingsstore.h"

namespace {

using namespace hv;

// A private configuration folder; QSettings resolves it at first use, so it is set before.
struct ConfigHome {
    std::filesystem::path dir, file, saved;
    ConfigHome() {
        // A memory file system where there is one: the store's save syncs to the disk.
        const std::filesystem::path root =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (root / "hvfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) __builtin_trap();
        dir = pattern;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        std::filesystem::create_directories(dir / "Oskarel");
        file = dir / "Oskarel" / "Halvanto.conf";
        saved = dir / "saved.conf";
    }
    ~ConfigHome() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// QSettings keeps parsed files and reads one again only when its size or time changed: every
// input gets a time of its own.
void Touch(const std::filesystem::path& path, int64_t stamp) {
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) __builtin_trap();
}

void Write(const std::filesystem::path& path, const uint8_t* data, size_t size, int64_t stamp) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out) __builtin_trap();
    }
    Touch(path, stamp);
}

bool Same(const Settings& a, const WindowGeometry& ga, const Settings& b, const WindowGeometry& gb) {
    return ga.MainWidth == gb.MainWidth && ga.MainHeight == gb.MainHeight && ga.MainMaximized == gb.MainMaximized &&
           ga.FileTreeWidth == gb.FileTreeWidth && a.EncryptedMovieColor == b.EncryptedMovieColor &&
           a.OtherMovieColor == b.OtherMovieColor && a.DeleteMethod == b.DeleteMethod &&
           a.AutoStartMovie == b.AutoStartMovie && a.RunSelfPlaying == b.RunSelfPlaying &&
           a.SelfPlaying == b.SelfPlaying && a.DeleteReadOnly == b.DeleteReadOnly &&
           a.DeleteThumbnail == b.DeleteThumbnail && a.StretchToFit == b.StretchToFit &&
           a.FTDisplayAll == b.FTDisplayAll && a.FTDisplayHVX == b.FTDisplayHVX && a.FTDisplayEXE == b.FTDisplayEXE &&
           a.FTDisplayAVI == b.FTDisplayAVI && a.FTDisplayMPG == b.FTDisplayMPG &&
           a.FTDisplayOther == b.FTDisplayOther && a.AddBinCount == b.AddBinCount && a.MBDisplayHVX == b.MBDisplayHVX &&
           a.MBDisplayEXE == b.MBDisplayEXE && a.MBDisplayAVI == b.MBDisplayAVI && a.MBDisplayMPG == b.MBDisplayMPG &&
           a.MBDisplayOther == b.MBDisplayOther && a.OtherList == b.OtherList && a.StartUpDir == b.StartUpDir &&
           a.FavoriteDirs == b.FavoriteDirs && a.LastBinDir == b.LastBinDir;
}

} // namespace

// A "@Variant(...)" value is deserialised by Qt, which reserves whatever element count the bytes
// claim: one 60-byte line asks for 19.5 GB. The program survives it (the request fails, or is
// granted and never touched, and the value falls back to its default), but under AddressSanitizer
// the request alone costs gigabytes of shadow memory and stops the fuzzer. Such requests fail
// here as on a machine without that memory; nothing of ours asks for anything near a gigabyte.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ConfigHome home;
    // Qt's warnings about values it cannot make sense of are expected here, by the thousand.
    static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)quiet;
    static int64_t stamp = 1000000000;
    Write(home.file, data, size, ++stamp);

    Settings settings;
    WindowGeometry geometry;
    {
        auto store = OpenSettingsStore();
        LoadSettings(*store, settings, geometry);
    }
    (void)SplitSettingLines(settings.FavoriteDirs);
    (void)SplitSettingLines(settings.OtherList);

    // The save at close, then the next start.
    Write(home.saved, nullptr, 0, ++stamp);
    Settings again;
    WindowGeometry againGeometry;
    {
        QSettings store(QFile::decodeName(home.saved.c_str()), QSettings::IniFormat);
        SaveSettings(store, settings, geometry, QStringLiteral("/opt/halvanto/Halvanto"));
    }
    Touch(home.saved, ++stamp); // read back from the file, not from QSettings' memory
    {
        QSettings store(QFile::decodeName(home.saved.c_str()), QSettings::IniFormat);
        LoadSettings(store, again, againGeometry);
    }
    // A "\xd800" escape gives a lone surrogate, which no file can store: such a value comes
    // back as a replacement character. Every value that is text must come back unchanged.
    const bool text = settings.OtherList.isValidUtf16() && settings.StartUpDir.isValidUtf16() &&
                      settings.FavoriteDirs.isValidUtf16() && settings.LastBinDir.isValidUtf16();
    if (text && !Same(settings, geometry, again, againGeometry)) __builtin_trap();
    return 0;
}
