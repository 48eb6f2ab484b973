// Names of any bytes (line ends, zero bytes, bytes that are not text) through a Movie Bin list
// file and back, as Save writes it and Load reads it: every name comes back exactly as it was,
// in its order, or is named as left out; never another name. A hostile list file read on its
// own gives lines free of line ends and zero bytes, and each line that names a place names it by
// its exact bytes.
#include <cstdint>
#include <QByteArray>
#include <QList>

#include "core/binlist.h"

namespace {

void CheckLines(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        if (line.contains('\r') || line.contains('\n') || line.contains('\0')) __builtin_trap();
        const std::optional<hv::TTreeData> place = hv::BinLinePlace(line);
        if (place && place->localPath() != line) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckLines(hv::ReadBinList(bytes));

    // The input as names: each byte 0xFE ends one.
    const QList<QByteArray> names = bytes.split('\xfe');
    const hv::BinListText list = hv::WriteBinList(names);
    QList<QByteArray> carried, leftOut;
    for (const QByteArray& n : names) (hv::BinListCanCarry(n) ? carried : leftOut).append(n);
    if (list.leftOut != leftOut) __builtin_trap();
    const QList<QByteArray> read = hv::ReadBinList(list.bytes);
    if (read != carried) __builtin_trap();
    CheckLines(read);
    return 0;
}
