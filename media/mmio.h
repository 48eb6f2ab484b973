// A small multimedia file I/O layer: installable I/O procedures chosen by the extension of the
// name being opened, and the open/read/seek/write/close calls that reach them as messages.
// The player's media framework reads encrypted movies through it, so an I/O procedure can
// present any file as a plain byte stream.
//
// A name reaches an installed procedure when its last extension, in front of a trailing "+",
// matches the procedure's four-character code in capitals ("movie.hvx+" -> "HVX "). Other
// names are opened as ordinary files, read-only.
//
// Procedures may be called from any thread (the media framework reads from its own); the table
// of installed procedures is guarded, the calls on one open are the caller's to serialise.
#pragma once

#include <cstdint>

namespace hv {

using FOURCC = uint32_t;

// Message numbers an I/O procedure receives.
constexpr unsigned MMIOM_READ = 0;
constexpr unsigned MMIOM_WRITE = 1;
constexpr unsigned MMIOM_SEEK = 2;
constexpr unsigned MMIOM_OPEN = 3;
constexpr unsigned MMIOM_CLOSE = 4;
constexpr unsigned MMIOM_WRITEFLUSH = 5;
constexpr unsigned MMIOM_RENAME = 6;

// mmioInstallIOProc flags.
constexpr uint32_t MMIO_INSTALLPROC = 0x00010000;
constexpr uint32_t MMIO_REMOVEPROC = 0x00020000;
constexpr uint32_t MMIO_FINDPROC = 0x00040000;
// mmioStringToFOURCC flag.
constexpr uint32_t MMIO_TOUPPER = 0x0010;

struct MMIOINFO;
// The procedure's result for every message; positions are 64-bit so movies past 2 GiB play.
using LPMMIOPROC = int64_t (*)(MMIOINFO* info, unsigned message, intptr_t param1, intptr_t param2);

// The per-open record passed with every message.
struct MMIOINFO {
    FOURCC fccIOProc = 0;
    LPMMIOPROC pIOProc = nullptr;
    int64_t lDiskOffset = 0; // current position in the stream the procedure presents
    // adwInfo[0]: the procedure's handle of the open. The opener may pass data to the
    // procedure in adwInfo[1] and adwInfo[2] (the procedure's context).
    intptr_t adwInfo[3] = {0, 0, 0};
};

// The four-character code of up to four characters of text, padded with spaces; with
// MMIO_TOUPPER the letters are made capitals.
FOURCC mmioStringToFOURCC(const char* text, uint32_t flags);

// MMIO_INSTALLPROC: installs proc for the code and returns it (nullptr when the table is full
// or proc is nullptr). MMIO_REMOVEPROC: removes the code's procedure and returns it (nullptr
// when none). MMIO_FINDPROC: the installed procedure or nullptr.
LPMMIOPROC mmioInstallIOProc(FOURCC code, LPMMIOPROC proc, uint32_t flags);

class MmioFile;
using HMMIO = MmioFile*;

// Opens the name for reading. `init`, when given, supplies adwInfo[1] and adwInfo[2] to the
// procedure. nullptr when no procedure accepts the name or the file cannot be opened.
HMMIO mmioOpen(const char* name, const MMIOINFO* init);
// Bytes delivered, 0 at the end, -1 on an error.
int64_t mmioRead(HMMIO h, void* buffer, int64_t count);
// origin 0: from the start, 1: from the current position, 2: from the end. The new position,
// or -1.
int64_t mmioSeek(HMMIO h, int64_t offset, int origin);
// Writes are passed to the procedure, which may refuse them (-1).
int64_t mmioWrite(HMMIO h, const void* buffer, int64_t count);
// Sends any message to the open's procedure.
int64_t mmioSendMessage(HMMIO h, unsigned message, intptr_t param1, intptr_t param2);
// Closes and frees the open; the procedure's result.
int64_t mmioClose(HMMIO h);
// The open's record, for the caller to read lDiskOffset.
const MMIOINFO* mmioInfo(HMMIO h);

} // namespace hv
