// Thumbnail encoding and decoding, the stretch of grabbed frames, side files and the reader of
// a movie's thumbnail bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

#include "core/container.h"
#include "core/cryptfile.h"
#include "core/passwordqueue.h"
#include "core/prng.h"
#include "core/prompt.h"
#include "core/thumbnail.h"
#include "filebytes.h"

using namespace hv;

namespace {

// A picture with smooth colour ramps and a sharp edge: enough detail to exercise every table.
RgbImage TestPicture(int w, int h) {
    // Both ramps divide by the side, not by side minus one, so the top value stays under 255: at
    // width 120 the last column gets 119 * 255 / 120 = 252.
    RgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = uint8_t(x * 255 / w);
            px[1] = uint8_t(y * 255 / h);
            // Blue jumps from 40 to 220 at half the width, column 60 of 120. This is the one hard
            // edge, and the error bound in the round-trip test has to absorb the ringing around
            // it.
            px[2] = x < w / 2 ? 40 : 220;
        }
    return p;
}

// One marker segment: the byte after 0xFF and the payload. Segments() fills it and the table
// checks read it, with offsets that count from the first payload byte.
struct Segment {
    uint8_t marker;
    QByteArray body; // without the length field
};

// Splits a JPEG into its marker segments up to and including the first SOS; `scans` counts
// every SOS of the whole file by walking the entropy-coded data.
std::vector<Segment> Segments(const QByteArray& jpeg, int& scans, bool& endsWithEoi) {
    std::vector<Segment> out;
    // The cast matters because char may be signed: a raw 0xFF byte would then compare as -1 and no
    // marker would be recognised.
    auto at = [&](qsizetype i) { return uint8_t(jpeg.at(i)); };
    scans = 0;
    // The size test comes first so that the two reads from the end stay in range on an empty or
    // one-byte array.
    endsWithEoi = jpeg.size() >= 2 && at(jpeg.size() - 2) == 0xFF && at(jpeg.size() - 1) == 0xD9;
    // Starts past the two bytes of the SOI marker, which has no length field. The caller checks
    // those bytes itself.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF) {
        const uint8_t m = at(i + 1);
        // The length is big-endian and counts its own two bytes. For a SOF0 with length 17 the
        // body is 15 bytes, and the next marker lies 2 + 17 = 19 bytes after this one.
        const int len = at(i + 2) << 8 | at(i + 3);
        // EOI carries no length field, so going on would read whatever follows it as one.
        if (m == 0xD9) break;
        // The count is raised only after this line, so the first SOS is still stored while
        // segments after it are walked but not kept.
        if (scans == 0) out.push_back({m, jpeg.mid(i + 4, len - 2)});
        i += 2 + len;
        if (m == 0xDA) {
            // From here the index stands on compressed data without a length. The walk below stops
            // at the first 0xFF followed by something other than 0x00 or 0xD0 to 0xD7, which is
            // the next real marker.
            ++scans;
            // Entropy-coded data: skip stuffed 0xFF00 and restart markers.
            while (i + 1 < jpeg.size() && !(at(i) == 0xFF && at(i + 1) != 0 && (at(i + 1) < 0xD0 || at(i + 1) > 0xD7)))
                ++i;
        }
    }
    return out;
}

// ITU T.81 Annex K.1, natural (row-major) order.
constexpr int StdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int StdChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// T.81 Figure A.6: the natural index of each zig-zag position, the order of DQT entries.
constexpr int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The IJG quality scaling: quality 90 scales the Annex K tables by 20 %, rounded, at least 1.
QByteArray Quality90(const int (&table)[64]) {
    // The result has the layout of a DQT table body, one byte per entry in zig-zag order, so it
    // can be compared with the file directly. Entry 16 becomes (16 * 20 + 50) / 100 = 3 and 99
    // becomes 20. The smallest entry, 10, gives 2, so the floor of 1 does not come into play for
    // these two tables.
    QByteArray zz;
    for (int k = 0; k < 64; ++k) zz.append(char(std::max(1, (table[ZigZag[k]] * 20 + 50) / 100)));
    return zz;
}

// The 16 code-length counts of the Annex K.3 Huffman tables, keyed by class/id byte.
const std::map<uint8_t, QByteArray> StdHuffmanCounts = {
    {0x00, QByteArray::fromHex("00010501010101010100000000000000")},
    {0x01, QByteArray::fromHex("00030101010101010101010000000000")},
    {0x10, QByteArray::fromHex("0002010303020403050504040000017d")},
    {0x11, QByteArray::fromHex("00020102040403040705040400010277")},
};

// Answers the password dialog from a script and records every message box.
struct TestPrompt : Prompt {
    // Answers are taken from the front. An entry without a value and an exhausted script both act
    // as a cancelled dialog.
    std::deque<std::optional<QString>> passwords;
    QStringList shown;
    QList<MsgIcon> icons;
    int passwordDialogs = 0;
    MsgResult message(MsgIcon icon, const QString& text, MsgButtons buttons, const QString&) override {
        shown << text;
        icons << icon;
        // Yes to a retry question makes the caller ask for a password again, so a test reaches its
        // second scripted password without further setup.
        return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    }
    // The dialogs from here to the colour chooser answer as if cancelled and leave no record, so a
    // test would not notice if one of them was opened.
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> openFile(const FileDialogOptions&) override { return {}; }
    std::optional<SaveFileChoice> saveFile(const FileDialogOptions&) override { return {}; }
    std::optional<QString> browseForFolder(const QString&, const QString&) override { return {}; }
    std::optional<uint32_t> chooseColor(uint32_t) override { return {}; }
    std::optional<QString> password(const QString&) override {
        ++passwordDialogs;
        // Besides standing for Cancel, this ends a retry loop: message() answers Yes to each retry
        // question, so without it a wrong password could be asked for again without end.
        if (passwords.empty()) return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
};

// Fixture for the tests that touch files. GoogleTest builds a new object for each test, so the
// folder, the password queue and the recorded prompts start empty, and QTemporaryDir removes the
// folder afterwards. Within one test the queue and the prompt persist between Load() calls, and
// tests must reset them where that matters.
class ThumbnailFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrngState prng;
    PasswordQueue queue;
    TestPrompt prompt;
    QString Path(const QString& name) const { return dir.filePath(name); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Replaces the system entropy with a fixed-seed generator to make runs repeatable. It is
        // installed before PrngSeed so that entropy drawn while seeding comes from here. The
        // generator is static, so later tests in the same process continue its sequence rather
        // than restart it.
        prng.osEntropy = [](uint8_t* out, size_t n) {
            static std::mt19937 rng(11);
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(rng());
        };
        PrngSeed(prng);
    }

    // Writes a 5000-byte dummy movie and encrypts it with the password "secret", which the tests
    // must supply to read it back. With selfPlaying a 1234-byte dummy player file is handed over
    // as the stub. A failed ASSERT in here returns from this helper only, so the calling test
    // carries on.
    void Encrypt(const QString& out, const QByteArray& thumb, bool selfPlaying = false) {
        WriteAll(Path("movie.avi"), QByteArray(5000, 'm'));
        EncryptJob job;
        job.source = Path("movie.avi");
        job.output = out;
        job.thumbnail = thumb;
        job.password = "secret";
        if (selfPlaying) {
            WriteAll(Path("Runshell.dat"), QByteArray(1234, 'x'));
            job.stub = Path("Runshell.dat");
        }
        CurrentMovie written;
        ASSERT_TRUE(EncryptMovieFile(job, prng, written, {}, {{}, true}).ok()); // cases reuse their names
    }

    // Rewrites the File header of a plain container.
    void PatchFileHeader(const QString& path, const std::function<void(TFileHeader&)>& change) {
        // Decodes the header, lets the callback alter fields and encodes it over the same buffer,
        // so bytes outside the header keep their place and value.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(IdHeaderSize);
        QByteArray raw = f.read(FileHeaderSize);
        TFileHeader h = DecodeFileHeader(reinterpret_cast<const uint8_t*>(raw.constData()));
        change(h);
        EncodeFileHeader(h, reinterpret_cast<uint8_t*>(raw.data()));
        // Reading moved the position past the header, so without this second seek the write would
        // land on the data behind it.
        f.seek(IdHeaderSize);
        ASSERT_EQ(f.write(raw), FileHeaderSize);
    }

    // A fresh CurrentMovie for each call means that a password remembered between two loads can
    // only come from the queue.
    std::optional<QByteArray> Load(const QString& path, bool encrypted) {
        CurrentMovie movie;
        return LoadMovieThumbnail(path, encrypted, movie, queue, prompt);
    }
};

} // namespace

TEST(ThumbnailCodec, EncodedPictureDecodesToThumbnailSize) {
    const RgbImage picture = TestPicture(ThumbnailWidth, ThumbnailHeight);
    const QByteArray jpeg = EncodeThumbnail(picture);
    ASSERT_FALSE(jpeg.isEmpty());
    auto back = DecodeThumbnail(jpeg);
    ASSERT_TRUE(back);
    // Literal numbers instead of the constants, so a change of the thumbnail size shows up here.
    ASSERT_EQ(back->width, 120);
    ASSERT_EQ(back->height, 90);
    ASSERT_TRUE(back->valid());
    double error = 0;
    for (size_t i = 0; i < picture.rgb.size(); ++i) error += std::abs(int(picture.rgb[i]) - int(back->rgb[i]));
    // The mean difference per colour byte: 120 * 90 * 3 = 32400 samples, so the summed error must
    // stay below 97200.
    EXPECT_LT(error / double(picture.rgb.size()), 3.0) << "quality 90 keeps a smooth picture close";

    EXPECT_TRUE(EncodeThumbnail(RgbImage()).isEmpty());
    // A 4x4 picture needs 48 bytes and this one has 47. The encoder must refuse it instead of
    // reading past the end of the buffer.
    RgbImage shortBuffer(4, 4);
    shortBuffer.rgb.pop_back();
    EXPECT_TRUE(EncodeThumbnail(shortBuffer).isEmpty());
}

TEST(ThumbnailCodec, BytesAreBaselineJfifWithQuality90AndStandardTables) {
    const QByteArray jpeg = EncodeThumbnail(TestPicture(ThumbnailWidth, ThumbnailHeight));
    ASSERT_GT(jpeg.size(), 4);
    ASSERT_EQ(jpeg.left(2), QByteArray::fromHex("ffd8"));
    int scans = 0;
    bool endsWithEoi = false;
    const std::vector<Segment> segs = Segments(jpeg, scans, endsWithEoi);
    EXPECT_EQ(scans, 1) << "sequential: one scan";
    EXPECT_TRUE(endsWithEoi) << "nothing follows the JPEG data";

    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.front().marker, 0xE0);
    // The explicit length keeps the terminating zero, which belongs to the JFIF identifier and
    // would be dropped by the plain string constructor.
    EXPECT_TRUE(segs.front().body.startsWith(QByteArray("JFIF\0", 5)));

    std::map<int, QByteArray> quant;
    std::map<uint8_t, QByteArray> huffCounts;
    for (const Segment& s : segs) {
        // Rejects application segments other than APP0, comments (0xFE) and restart intervals
        // (0xDD), so a file gains no metadata or options unnoticed.
        const bool otherApp = s.marker >= 0xE1 && s.marker <= 0xEF;
        EXPECT_FALSE(otherApp || s.marker == 0xFE || s.marker == 0xDD) << "unexpected marker " << int(s.marker);
        EXPECT_NE(s.marker, 0xC2) << "progressive";
        // One DQT segment may hold several tables, each a precision/id byte and 64 entries, hence
        // steps of 65. The upper four bits give the precision, the lower four the table id.
        if (s.marker == 0xDB)
            for (qsizetype i = 0; i + 65 <= s.body.size(); i += 65) {
                EXPECT_EQ(uint8_t(s.body[i]) >> 4, 0) << "8-bit (baseline) entries";
                quant[s.body[i] & 15] = s.body.mid(i + 1, 64);
            }
        if (s.marker == 0xC4)
            for (qsizetype i = 0; i + 17 <= s.body.size();) {
                // A Huffman table is a class/id byte, 16 counts and as many symbols as the counts
                // add up to. For table 0x00 the counts sum to 12, so the next table in the segment
                // starts 17 + 12 = 29 bytes on.
                const QByteArray counts = s.body.mid(i + 1, 16);
                huffCounts[uint8_t(s.body[i])] = counts;
                int n = 0;
                for (char c : counts) n += uint8_t(c);
                i += 17 + n;
            }
    }
    auto sof = std::find_if(segs.begin(), segs.end(), [](const Segment& s) { return s.marker == 0xC0; });
    // Must be an ASSERT: the next check dereferences the iterator.
    ASSERT_NE(sof, segs.end()) << "baseline SOF0";
    // precision 8, 90 high, 120 wide, 3 components: Y 2x2 table 0, Cb and Cr 1x1 table 1
    EXPECT_EQ(sof->body.toHex(), "08005a007803012200021101031101");
    EXPECT_EQ(quant[0], Quality90(StdLuminance));
    EXPECT_EQ(quant[1], Quality90(StdChrominance));
    // Comparing whole maps also fails on an additional or a missing table, not just on differing
    // counts.
    EXPECT_EQ(huffCounts, StdHuffmanCounts);
}

TEST(ThumbnailCodec, StretchPicksNearestPixelsOverTheWholeFrame) {
    // Each source pixel carries its own coordinates.
    auto coordinates = [](int w, int h) {
        RgbImage p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* px = p.pixel(x, y);
                px[0] = uint8_t(x & 255);
                px[1] = uint8_t(y & 255);
                // Holds the bits of both coordinates above the low eight, x in the lower nibble
                // and y in the upper. Pixel 714, 399 is stored as 202, 143 and 0x12, and source()
                // turns it back with 202 + 2 * 256 and 143 + 1 * 256. This works up to 4095.
                px[2] = uint8_t((x >> 8) | (y >> 8) << 4);
            }
        return p;
    };
    auto source = [](const RgbImage& t, int x, int y) {
        const uint8_t* px = t.pixel(x, y);
        return std::pair{px[0] | (px[2] & 15) << 8, px[1] | (px[2] >> 4) << 8};
    };
    struct Case {
        int w, h;
        int x, y;   // thumbnail pixel
        int sx, sy; // the frame pixel it shows
    };
    // The expected pixel is the scaled position rounded down, x * w / 120 and y * h / 90. For
    // 720x404, column 119 gives 714 and row 89 gives 35956 / 90 = 399. The 60x45 frame covers
    // enlarging, where neighbouring thumbnail pixels share a source pixel, and 120x90 must come
    // through unchanged.
    const Case cases[] = {
        {720, 404, 0, 0, 0, 0},     {720, 404, 119, 89, 714, 399}, {720, 404, 60, 45, 360, 202},
        {720, 404, 119, 0, 714, 0}, {640, 480, 119, 89, 634, 474}, {640, 480, 1, 1, 5, 5},
        {60, 45, 1, 1, 0, 0},       {60, 45, 119, 89, 59, 44},     {120, 90, 37, 51, 37, 51},
    };
    for (const Case& c : cases) {
        const RgbImage t = StretchToThumbnail(coordinates(c.w, c.h));
        ASSERT_EQ(t.width, 120);
        ASSERT_EQ(t.height, 90);
        EXPECT_EQ(source(t, c.x, c.y), std::pair(c.sx, c.sy)) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
    // No frame grabbed: a blank picture, still encodable.
    const RgbImage blank = StretchToThumbnail(RgbImage());
    ASSERT_TRUE(blank.valid());
    EXPECT_EQ(blank.width, 120);
    EXPECT_TRUE(std::all_of(blank.rgb.begin(), blank.rgb.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_FALSE(EncodeThumbnail(blank).isEmpty());
}

TEST(ThumbnailCodec, HostileBytesNeverDecode) {
    const QByteArray good = EncodeThumbnail(TestPicture(ThumbnailWidth, ThumbnailHeight));
    ASSERT_TRUE(DecodeThumbnail(good));

    // Covers every proper prefix, from the empty array to the file short of its last byte, so a
    // missing end marker alone is enough for refusal.
    for (qsizetype n = 0; n < good.size(); ++n) EXPECT_FALSE(DecodeThumbnail(good.left(n))) << "cut at " << n;

    // Damage anywhere either fails or yields a picture no larger than allowed.
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        // Flips one bit per byte, moving through the bit positions with the offset. Damaged
        // compressed data may still decode to a wrong picture, which is why only validity and size
        // are checked.
        bad[i] = char(bad[i] ^ (1 << (i % 8)));
        if (auto p = DecodeThumbnail(bad)) {
            EXPECT_TRUE(p->valid());
            EXPECT_LE(p->width, MaxDecodedSide);
            EXPECT_LE(p->height, MaxDecodedSide);
        }
    }

    // The SOF0 height and width, rewritten to what the picture is not.
    const qsizetype sof = good.indexOf(QByteArray::fromHex("ffc0"));
    ASSERT_GT(sof, 0);
    struct Dims {
        int h, w;
    };
    // Height comes first. 4097 is one above the permitted side, and 4096x4096 has sides that are
    // allowed alone but not together. The zero cases check that an empty dimension is refused as
    // well.
    for (Dims d : {Dims{65535, 65535}, Dims{4097, 120}, Dims{90, 4097}, Dims{4096, 4096}, Dims{0, 120}, Dims{90, 0}}) {
        QByteArray bad = good;
        // Counted from the 0xFF of the marker: two marker bytes, two length bytes and one
        // precision byte, then height and width, high byte first. 4097 is written as 0x10 0x01.
        bad[sof + 5] = char(d.h >> 8);
        bad[sof + 6] = char(d.h);
        bad[sof + 7] = char(d.w >> 8);
        bad[sof + 8] = char(d.w);
        EXPECT_FALSE(DecodeThumbnail(bad)) << d.w << "x" << d.h;
    }
    EXPECT_FALSE(DecodeThumbnail(QByteArray("not a picture at all")));
}

TEST(ThumbnailCodec, DecodesOtherEncodersFilesButNotEndlessScans) {
    // The fuzzing seeds: made by libjpeg with other settings and by ffmpeg.
    const QString corpus = QStringLiteral(HV_FIXTURES_DIR "/../../fuzz/corpus/thumbnail/");
    struct Case {
        const char* file;
        int w, h; // 0: refused
    };
    const Case cases[] = {
        {"thumbnail.jpg", 120, 90},       {"progressive.jpg", 24, 16},
        {"gray-progressive.jpg", 16, 16}, {"restart-optimized.jpg", 32, 16},
        {"ffmpeg-422.jpg", 32, 24},       {"many-scans.jpg", 0, 0},
        {"cut-half.jpg", 0, 0},
    };
    for (const Case& c : cases) {
        QFile f(corpus + c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
        auto p = DecodeThumbnail(f.readAll());
        // A refused file is mapped to 0x0, so one comparison serves both the files that must
        // decode and those that must not.
        EXPECT_EQ(p ? std::pair(p->width, p->height) : std::pair(0, 0), std::pair(c.w, c.h)) << c.file;
    }
}

TEST(ThumbnailCodec, DecodingStopsAtTheSizeLimits) {
    // Well-formed pictures, so only the limits decide.
    struct Case {
        int w, h;
        bool decodes;
    };
    // The cases lie on both sides of each limit: 4096 against 4097 for a side, and 4096 * 1024 =
    // 4194304 pixels against one row more for the area. The encoder accepts these sizes, so a
    // refusal comes from the decoder.
    for (Case c : {Case{4096, 8, true}, Case{4097, 8, false}, Case{8, 4097, false}, Case{4096, 1024, true},
                   Case{4096, 1025, false}}) {
        const QByteArray jpeg = EncodeThumbnail(RgbImage(c.w, c.h));
        ASSERT_FALSE(jpeg.isEmpty());
        auto p = DecodeThumbnail(jpeg);
        EXPECT_EQ(bool(p), c.decodes) << c.w << "x" << c.h;
        if (p) {
            EXPECT_EQ(p->rgb.size(), size_t(c.w) * size_t(c.h) * 3);
        }
    }
}

TEST_F(ThumbnailFileTest, SidePathAppendsToTheWholeName) {
    // The suffix is added after the existing extension rather than replacing it, so a.avi and
    // a.mpg in one folder do not share a side file.
    EXPECT_EQ(ThumbnailSidePath("C:/a.b.avi"), "C:/a.b.avi.htn");
    EXPECT_EQ(ThumbnailSidePath("C:/film"), "C:/film.htn");
    EXPECT_EQ(ThumbnailSidePath("/movies/trip.mpg"), "/movies/trip.mpg.htn");
}

TEST_F(ThumbnailFileTest, SideFileWritesWholeAndReadsBack) {
    const QString side = Path("trip.mpg.htn");
    const QByteArray first = EncodeThumbnail(TestPicture(120, 90));
    const OutputRules replace{{Path("trip.mpg")}, true};
    ASSERT_EQ(SaveThumbnailFile(side, first, {}), OutputError::None);
    EXPECT_EQ(LoadThumbnailFile(side), first);
    EXPECT_EQ(SaveThumbnailFile(side, "other", {}), OutputError::Exists) << "replaced only when asked";
    EXPECT_EQ(LoadThumbnailFile(side), first);
    ASSERT_EQ(SaveThumbnailFile(side, "short", replace), OutputError::None);
    EXPECT_EQ(LoadThumbnailFile(side), QByteArray("short")) << "a shorter thumbnail leaves no tail";
    // Hidden files are listed too, since a leftover temporary file with a leading dot would
    // otherwise go unseen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"trip.mpg.htn"})
        << "no temporary file left behind";
    ASSERT_EQ(SaveThumbnailFile(side, QByteArray(), replace), OutputError::None);
    // An empty file must give a present but empty value, because a missing value means that
    // loading failed.
    auto empty = LoadThumbnailFile(side);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    EXPECT_EQ(SaveThumbnailFile(Path("no/such/folder/x.htn"), first, {}), OutputError::Create);
    EXPECT_FALSE(LoadThumbnailFile(Path("missing.htn")));
    QFile huge(Path("huge.htn"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the maximum. Resizing sets the length without the test having to write the
    // content.
    ASSERT_TRUE(huge.resize(MaxThumbnailBytes + 1));
    huge.close();
    EXPECT_FALSE(LoadThumbnailFile(huge.fileName()));
}

TEST_F(ThumbnailFileTest, PlainMovieReadsItsSideFile) {
    const QString movie = Path("a.b.avi");
    WriteAll(movie, "RIFF");
    auto missing = Load(movie, false);
    EXPECT_FALSE(missing);
    EXPECT_EQ(prompt.shown,
              QStringList{"Error loading thumbnail file:\n\n" + QDir::toNativeSeparators(movie + ".htn")});
    EXPECT_EQ(prompt.icons.value(0), MsgIcon::Error);

    prompt.shown.clear();
    WriteAll(movie + ".htn", QByteArray());
    // Load() returns an optional, and one without a value does not equal an empty array, so this
    // also proves that loading succeeded.
    EXPECT_EQ(Load(movie, false), QByteArray()) << "an empty side file is an empty thumbnail";
    // Loading hands over the bytes as they are, without checking that they form a picture.
    WriteAll(movie + ".htn", "not even a JPEG");
    EXPECT_EQ(Load(movie, false), QByteArray("not even a JPEG"));
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_EQ(prompt.passwordDialogs, 0);
}

TEST_F(ThumbnailFileTest, ContainerThumbnailDecryptsToTheBytesWritten) {
    const QByteArray thumb = EncodeThumbnail(TestPicture(120, 90));
    for (bool selfPlaying : {false, true}) {
        const QString path = Path(selfPlaying ? "film.exe" : "film.hvx");
        Encrypt(path, thumb, selfPlaying);
        // The previous round left "secret" in the queue, which would open this file without a
        // dialog and leave the wrong password untried.
        queue.clear();
        prompt.passwords = {QString("wrong"), QString("secret")};
        EXPECT_EQ(Load(path, true), thumb) << selfPlaying;
        EXPECT_EQ(prompt.shown, QStringList{"Password is incorrect. Try again?"});
        // The password now sits in the queue: no dialog the second time.
        prompt.passwordDialogs = 0;
        prompt.shown.clear();
        // The script is used up by now, so a dialog would count as cancelled and the load would
        // fail.
        EXPECT_EQ(Load(path, true), thumb);
        EXPECT_EQ(prompt.passwordDialogs, 0);
        EXPECT_TRUE(prompt.shown.isEmpty());
        EXPECT_FALSE(QFile::exists(path + ".htn"));
    }

    // Cancelling the password dialog ends quietly.
    queue.clear();
    prompt.passwords.clear();
    EXPECT_FALSE(Load(Path("film.hvx"), true));
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(ThumbnailFileTest, ContainerWithoutOrWithImpossibleThumbnail) {
    const QString path = Path("film.hvx");
    const QString shown = QDir::toNativeSeparators(path);
    // Puts the right password in the queue beforehand, so the messages recorded below concern the
    // thumbnail and not the password.
    queue.add("secret");

    Encrypt(path, QByteArray());
    EXPECT_FALSE(Load(path, true));
    EXPECT_EQ(prompt.shown, QStringList{"No thumbnail image was saved in " + shown});
    EXPECT_EQ(prompt.icons.value(0), MsgIcon::Information);

    // Sizes that the file cannot hold are refused before anything is allocated for them.
    Encrypt(path, "0123456789");
    // Used as a thumbnail size that cannot fit, since the headers and the movie take up part of
    // the file.
    const int64_t fileSize = QFileInfo(path).size();
    struct Case {
        const char* name;
        int32_t size;
        int64_t growFileTo; // 0: as written
    };
    const Case cases[] = {
        {"past the end", int32_t(fileSize), 0},
        {"huge", INT32_MAX, 0},
        {"negative", -10, 0},
        {"within a large file but above the maximum", int32_t(MaxThumbnailBytes + 1), MaxThumbnailBytes + 4096},
    };
    for (const Case& c : cases) {
        // Written anew for each case, which undoes the patched size and the enlarged length of the
        // one before.
        Encrypt(path, "0123456789");
        PatchFileHeader(path, [&](TFileHeader& h) { h.ThumbSize = c.size; });
        if (c.growFileTo) {
            ASSERT_TRUE(QFile::resize(path, c.growFileTo));
        }
        prompt.shown.clear();
        EXPECT_FALSE(Load(path, true)) << c.name;
        // The list must match exactly: one message, the same for each impossible size, and no
        // password question beside it.
        EXPECT_EQ(prompt.shown, QStringList{"Incomplete or damaged movie found in " + shown}) << c.name;
    }
}
