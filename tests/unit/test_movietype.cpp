// The type of a movie told from its first bytes, where the real files of the playback tests do
// not reach: brands, old QuickTime files without a file-type box, time-stamped transport
// packets, and bytes that are nothing known (or cut short), which stay AVI as always.
#include <gtest/gtest.h>

#include "core/movietype.h"

namespace {

QByteArray Box(const char* type, const QByteArray& body) {
    const quint32 size = quint32(8 + body.size());
    QByteArray out;
    for (int shift : {24, 16, 8, 0}) out.append(char(size >> shift));
    return out + QByteArray(type, 4) + body;
}

QByteArray Packets(int size, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray packet(size, '\x11');
        packet[size - 188] = '\x47';
        out += packet;
    }
    return out;
}

TEST(MovieType, FromTheFirstBytes) {
    const struct {
        const char* what;
        QByteArray head;
        const char* extension;
        bool recognised;
    } cases[] = {
        {"iPhone: QuickTime brand", Box("ftyp", "qt  \0\0\0\0qt  "), "mov", true},
        {"Android: mp42 brand", Box("ftyp", "mp42\0\0\0\0isommp42"), "mp4", true},
        {"3GPP brand", Box("ftyp", "3gp4\0\0\0\0isom3gp4"), "3gp", true},
        {"iTunes video brand", Box("ftyp", "M4V \0\0\0\0M4V mp42"), "m4v", true},
        {"old QuickTime: the index first", Box("moov", QByteArray(40, '\0')), "mov", true},
        {"Matroska without a DocType seen", QByteArray("\x1A\x45\xDF\xA3\x80", 5), "mkv", true},
        {"WebM", QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16), "webm", true},
        {"transport stream", Packets(188, 6), "ts", true},
        {"time-stamped transport stream", Packets(192, 6), "m2ts", true},
        {"a lone sync byte", QByteArray("\x47", 1) + QByteArray(400, 'x'), "avi", false},
        {"nothing known", QByteArray("Shopping list:\nbread\n"), "avi", false},
        {"nothing at all", QByteArray(), "avi", false},
        {"RIFF, but sound", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), "avi", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const hv::MovieType type = hv::DetectMovieType(c.head);
        EXPECT_EQ(type.extension, QLatin1String(c.extension));
        EXPECT_EQ(type.recognised, c.recognised);
        EXPECT_TRUE(type.filter.endsWith(QStringLiteral("(*.%1)|*.%1").arg(QLatin1String(c.extension))))
            << type.filter.toStdString();
    }
}

} // namespace
