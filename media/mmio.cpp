/*
 * Opens, reads, seeks and closes files by sending messages to a procedure picked from the file's
 * name. mmioOpen derives a code from the name, looks it up in a table shared by the whole process
 * and keeps the procedure it finds in the record of the open. Later calls go straight to that
 * procedure, so they need neither the table nor its lock. Names without a code go to the built-in
 * FileIoProc, which is not in the table.
 */
#include "media/mmio.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/readfile.h"

namespace hv {

// What an HMMIO points to. mmioOpen allocates it; mmioClose frees it, as does mmioOpen itself when
// the procedure refuses the name.
class MmioFile {
public:
    MMIOINFO info;
};

namespace {

constexpr size_t MaxProcedures = 64;

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

// The installed procedures, most recent first.
std::vector<std::pair<FOURCC, LPMMIOPROC>>& Table() {
    static std::vector<std::pair<FOURCC, LPMMIOPROC>> table;
    return table;
}

// The newest entry wins, since installs go to the front. It takes the lock itself, and the mutex
// is not recursive, so a caller must not hold it.
LPMMIOPROC Find(FOURCC code) {
    std::lock_guard guard(TableLock());
    for (const auto& [c, proc] : Table())
        if (c == code) return proc;
    return nullptr;
}

// Ordinary files, read-only: the procedure for every name without a "+".
int64_t FileIoProc(MMIOINFO* info, unsigned message, intptr_t param1, intptr_t param2) {
    const int fd = int(info->adwInfo[0]);
    switch (message) {
    case MMIOM_OPEN: {
        // A FIFO or a device under the name would stall the reader: regular files only.
        const int opened = OpenRegularFileDescriptor(reinterpret_cast<const char*>(param1));
        if (opened < 0) return -1;
        info->adwInfo[0] = opened;
        info->lDiskOffset = 0;
        return 0;
    }
    case MMIOM_READ: {
        if (param2 < 0) return -1;
        const int64_t got = ReadDescriptor(fd, reinterpret_cast<void*>(param1), size_t(param2));
        // Advances by what arrived, not by what was asked: 4096 requested with 100 bytes left
        // moves the position by 100.
        if (got > 0) info->lDiskOffset += got;
        return got;
    }
    case MMIOM_SEEK: {
        const int whence = param2 == 0 ? SEEK_SET : param2 == 1 ? SEEK_CUR : param2 == 2 ? SEEK_END : -1;
        if (whence < 0) return -1;
        const int64_t pos = SeekDescriptor(fd, int64_t(param1), whence);
        if (pos < 0) return -1;
        info->lDiskOffset = pos;
        return pos;
    }
    case MMIOM_CLOSE:
        CloseDescriptor(fd);
        info->adwInfo[0] = 0;
        return 0;
    // Writes end here too, which is what keeps ordinary files read-only.
    default: return -1;
    }
}

// The code of the name's last extension when the name ends in "+"; 0 otherwise.
FOURCC ProcedureCode(const std::string& name) {
    if (name.empty() || name.back() != '+') return 0;
    const std::string stem = name.substr(0, name.size() - 1);
    const size_t dot = stem.find_last_of('.');
    const size_t slash = stem.find_last_of('/');
    // A dot inside a directory name is no extension: "a.b/c+" yields 0 and opens as an ordinary
    // file, its "+" still part of the name.
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return 0;
    return mmioStringToFOURCC(stem.c_str() + dot + 1, MMIO_TOUPPER);
}

} // namespace

FOURCC mmioStringToFOURCC(const char* text, uint32_t flags) {
    unsigned char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text && text[i]; ++i) {
        c[i] = static_cast<unsigned char>(text[i]);
        if (flags & MMIO_TOUPPER) c[i] = static_cast<unsigned char>(std::toupper(c[i]));
    }
    // The first character lands in the lowest byte: "hvx" in capitals gives 'H', 'V', 'X', ' ',
    // which is 0x20585648.
    return FOURCC(c[0]) | FOURCC(c[1]) << 8 | FOURCC(c[2]) << 16 | FOURCC(c[3]) << 24;
}

LPMMIOPROC mmioInstallIOProc(FOURCC code, LPMMIOPROC proc, uint32_t flags) {
    // Must come before the lock below, which Find takes for itself.
    if (flags & MMIO_FINDPROC) return Find(code);
    std::lock_guard guard(TableLock());
    auto& table = Table();
    if (flags & MMIO_INSTALLPROC) {
        if (!proc || table.size() >= MaxProcedures) return nullptr;
        // An older procedure for the same code stays behind this one and is found again once this
        // one is removed.
        table.insert(table.begin(), {code, proc});
        return proc;
    }
    if (flags & MMIO_REMOVEPROC) {
        for (auto it = table.begin(); it != table.end(); ++it) {
            // Without a procedure the latest one for the code goes.
            if (it->first == code && (!proc || it->second == proc)) {
                LPMMIOPROC removed = it->second;
                table.erase(it);
                return removed;
            }
        }
    }
    return nullptr;
}

HMMIO mmioOpen(const char* name, const MMIOINFO* init) {
    if (!name) return nullptr;
    LPMMIOPROC proc = FileIoProc;
    FOURCC code = 0;
    if ((code = ProcedureCode(name)) != 0) {
        proc = Find(code);
        if (!proc) return nullptr;
    }
    auto* h = new MmioFile;
    // Only the two context slots are copied; adwInfo[0] stays 0 for the procedure to fill with its
    // own handle.
    if (init) {
        h->info.adwInfo[1] = init->adwInfo[1];
        h->info.adwInfo[2] = init->adwInfo[2];
    }
    h->info.fccIOProc = code;
    h->info.pIOProc = proc;
    // A refused open gets no MMIOM_CLOSE, so the procedure has to release whatever it acquired
    // before failing.
    if (proc(&h->info, MMIOM_OPEN, reinterpret_cast<intptr_t>(name), 0) != 0) {
        delete h;
        return nullptr;
    }
    return h;
}

int64_t mmioSendMessage(HMMIO h, unsigned message, intptr_t param1, intptr_t param2) {
    return h ? h->info.pIOProc(&h->info, message, param1, param2) : -1;
}

int64_t mmioRead(HMMIO h, void* buffer, int64_t count) {
    if (count < 0) return -1;
    return mmioSendMessage(h, MMIOM_READ, reinterpret_cast<intptr_t>(buffer), intptr_t(count));
}

int64_t mmioSeek(HMMIO h, int64_t offset, int origin) { return mmioSendMessage(h, MMIOM_SEEK, intptr_t(offset), origin); }

int64_t mmioWrite(HMMIO h, const void* buffer, int64_t count) {
    return mmioSendMessage(h, MMIOM_WRITE, reinterpret_cast<intptr_t>(buffer), intptr_t(count));
}

// The handle is gone even when the procedure reports an error, so a failed close cannot be
// repeated.
int64_t mmioClose(HMMIO h) {
    if (!h) return -1;
    const int64_t result = h->info.pIOProc(&h->info, MMIOM_CLOSE, 0, 0);
    delete h;
    return result;
}

const MMIOINFO* mmioInfo(HMMIO h) { return h ? &h->info : nullptr; }

} // namespace hv
