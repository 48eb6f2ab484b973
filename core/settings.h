// All preferences and remembered values of the program, loaded once at start and saved at
// every close of the main window (QSettings "Oskarel"/"Halvanto": the registry key
// Software\Oskarel\Halvanto on Windows, ~/.config/Oskarel/Halvanto.conf on Linux). Every value
// is stored as text.
#pragma once

#include <cstdint>
#include <QString>

namespace hv {

// The longest wait the idle setting takes: a day.
constexpr int32_t MaxIdleMinutes = 24 * 60;

// The stub Encrypt puts in front of a self-playing movie: the small one (needs Qt 6 and libmpv
// where it plays), the portable one (plays on any x86-64 Linux) or the Windows one (plays on
// Windows 10 and later). Stored as its number.
enum class SelfPlayingStub : int32_t { Small = 0, Portable = 1, Windows = 2 };

struct Settings {
    uint32_t EncryptedMovieColor = 255;  // 0x00BBGGRR: red
    uint32_t OtherMovieColor = 0xFF0000; // blue
    int32_t DeleteMethod = 0;            // 0 Recycle Bin, 1 Normal, 2 1-Pass Wipe
    bool AutoStartMovie = true;
    bool RunSelfPlaying = false;
    SelfPlayingStub SelfPlaying = SelfPlayingStub::Small;
    bool DeleteReadOnly = false;
    bool DeleteThumbnail = false;
    bool StretchToFit = true;
    // The password queue (and the current movie's key) is forgotten when the session locks or
    // the computer sleeps, and after this many minutes without a key or click (0: never).
    bool ClearQueueOnLock = true;
    int32_t ClearQueueIdleMinutes = 0;
    bool FTDisplayAll = true;
    bool FTDisplayHVX = true;
    bool FTDisplayEXE = true;
    bool FTDisplayAVI = true;
    bool FTDisplayMPG = true;
    bool FTDisplayOther = true;
    bool AddBinCount = true;
    bool MBDisplayHVX = true;
    bool MBDisplayEXE = true;
    bool MBDisplayAVI = true;
    bool MBDisplayMPG = true;
    bool MBDisplayOther = true;
    // Lower-case extensions, one per line (CR LF): the movie types people keep today. A stored
    // list is kept as the user left it.
    QString OtherList = QStringLiteral("mpeg\r\nmpg\r\nmp4\r\nm4v\r\nmkv\r\nwebm\r\nmov\r\nwmv\r\nasf\r\nflv\r\n"
                                       "ts\r\nm2ts\r\nmts\r\nogv\r\n3gp\r\nvob");
    QString StartUpDir;
    QString FavoriteDirs; // one folder per line (CR LF), in menu order
    QString LastBinDir;
};

// The main window's geometry, kept beside the record. 0 means "keep the built-in value".
struct WindowGeometry {
    int MainWidth = 0;
    int MainHeight = 0;
    bool MainMaximized = false;
    int FileTreeWidth = 0;
};

} // namespace hv
