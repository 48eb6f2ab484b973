#include "movietype.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace hv {

namespace {

MovieType Type(const char* extension, const char* description) {
    const QString ext = QLatin1String(extension);
    return {ext, QLatin1String(description) + QStringLiteral(" (*.") + ext + QStringLiteral(")|*.") + ext, true};
}

bool StartsWith(const QByteArray& b, qsizetype at, const char* text, qsizetype n) {
    return at >= 0 && b.size() >= at + n && std::equal(text, text + n, b.constData() + at);
}

uint32_t Be32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ISO/IEC 14496-12 4.3: the major brand, then the compatible ones. QuickTime files may begin
// with other boxes (wide, mdat, moov) and carry no ftyp at all.
std::optional<MovieType> IsoBaseMedia(const QByteArray& b) {
    if (b.size() < 12) return std::nullopt;
    const QByteArray box = b.mid(4, 4);
    if (box == "ftyp") {
        const QByteArray major = b.mid(8, 4);
        if (major == "qt  ") return Type("mov", "QuickTime movie files");
        if (major.startsWith("3g")) return Type("3gp", "3GPP movie files");
        if (major == "M4V " || major == "M4VH" || major == "M4VP") return Type("m4v", "MPEG-4 movie files");
        return Type("mp4", "MPEG-4 movie files");
    }
    for (const char* qt : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (box == qt && Be32(b, 0) >= 8) return Type("mov", "QuickTime movie files");
    return std::nullopt;
}

// RFC 8794: an EBML header (ID 1A 45 DF A3) whose DocType element (42 82) says "webm" or
// "matroska". The element's size is a variable-length integer; the name follows it.
std::optional<MovieType> Ebml(const QByteArray& b) {
    if (!StartsWith(b, 0, "\x1A\x45\xDF\xA3", 4)) return std::nullopt;
    const qsizetype limit = std::min<qsizetype>(b.size(), 64);
    for (qsizetype i = 4; i + 3 < limit; ++i) {
        if (uint8_t(b[i]) != 0x42 || uint8_t(b[i + 1]) != 0x82) continue;
        const uint8_t first = uint8_t(b[i + 2]);
        int width = 1;
        while (width <= 8 && !(first & (0x80 >> (width - 1)))) ++width;
        if (width > 8) break;
        uint64_t size = first & (0xFF >> width);
        for (int k = 1; k < width && i + 2 + k < b.size(); ++k) size = size << 8 | uint8_t(b[i + 2 + k]);
        const QByteArray docType = b.mid(i + 2 + width, qsizetype(std::min<uint64_t>(size, 16)));
        if (docType.startsWith("webm")) return Type("webm", "WebM movie files");
        break;
    }
    return Type("mkv", "Matroska movie files");
}

} // namespace

MovieType DetectMovieType(const QByteArray& b) {
    if (StartsWith(b, 0, "RIFF", 4) && StartsWith(b, 8, "AVI", 3)) return Type("avi", "AVI movie files");
    if (auto iso = IsoBaseMedia(b)) return *iso;
    if (auto ebml = Ebml(b)) return *ebml;
    // ASF's header object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C, as stored.
    if (StartsWith(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16))
        return Type("wmv", "Windows Media movie files");
    if (StartsWith(b, 0, "FLV\x01", 4)) return Type("flv", "Flash movie files");
    if (StartsWith(b, 0, "OggS", 4)) return Type("ogv", "Ogg movie files");
    // MPEG-2 program stream (ISO/IEC 13818-1 2.5.3): a pack start code.
    if (StartsWith(b, 0, "\x00\x00\x01\xBA", 4)) return Type("mpg", "MPEG movie files");
    // Transport stream: a sync byte every 188 bytes (192 for the time-stamped M2TS packets).
    for (const int packet : {188, 192}) {
        const int lead = packet - 188;
        int syncs = 0;
        for (qsizetype at = lead; at < b.size() && syncs < 5; at += packet) {
            if (uint8_t(b[at]) != 0x47) break;
            ++syncs;
        }
        if (syncs >= 5 || (syncs >= 2 && syncs * packet + lead > b.size() - packet))
            return packet == 188 ? Type("ts", "MPEG transport stream files")
                                 : Type("m2ts", "MPEG transport stream files");
    }
    // An MPEG-1/2 video elementary stream: a sequence header.
    if (StartsWith(b, 0, "\x00\x00\x01\xB3", 4)) return Type("mpg", "MPEG movie files");
    MovieType avi = Type("avi", "AVI movie files");
    avi.recognised = false;
    return avi;
}

} // namespace hv
