// A hostile Movie Bin list file (.hmb), read as the Load command reads it. Every line must be
// free of line ends and zero bytes, and the lines written back and read again must come back
// unchanged.
#include <cstdint>
#include <QByteArray>
#include <QStringList>

#include "core/binlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = hv::ReadBinList(bytes);
    QList<QByteArray> local;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QChar(0)))
            __builtin_trap();
        const QString folder = hv::BinLineFolder(line);
        if (!line.startsWith(folder) || line.mid(folder.size()).contains(QLatin1Char('/'))) __builtin_trap();
        local.append(line.toLocal8Bit());
    }
    if (hv::ReadBinList(hv::WriteBinList(local)) != lines) __builtin_trap();
    return 0;
}
