// The version-resource reader on real PE and ELF programs, on programs with a movie appended, and
// on damaged and hostile ones: it must give Windows' answer for the good ones and, for any bytes,
// end quickly without reading past the file or its budget.
#include <gtest/gtest.h>

#include <chrono>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "core/filesource.h"
#include "core/versioninfo.h"

using namespace hv;

namespace {

const QString Fixtures = QStringLiteral(HV_FIXTURES_DIR "/pe/");

std::vector<uint8_t> Load(const QString& name) {
    QFile f(Fixtures + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray all = f.readAll();
    return {all.begin(), all.end()};
}

void Save(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

std::vector<uint8_t> Utf16(std::string_view s) {
    std::vector<uint8_t> out;
    for (char c : s) out.insert(out.end(), {uint8_t(c), 0});
    return out;
}

size_t Find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    EXPECT_NE(it, hay.end());
    return size_t(it - hay.begin());
}

// Checks that no read strays outside the file and adds up what was read, whatever the reader
// believes about its own reads.
class WatchedSource : public ByteSource {
public:
    explicit WatchedSource(std::span<const uint8_t> data) : inner_(data) {}
    int64_t size() const override { return inner_.size(); }
    size_t readAt(int64_t pos, std::span<uint8_t> out) override {
        EXPECT_GE(pos, 0);
        EXPECT_LE(pos + int64_t(out.size()), size());
        requested += int64_t(out.size());
        return inner_.readAt(pos, out);
    }
    int64_t requested = 0;

private:
    MemorySource inner_;
};

QString Read(const std::vector<uint8_t>& bytes, int64_t* requested = nullptr) {
    WatchedSource source(bytes);
    QString name = ReadProductString(source);
    EXPECT_LE(source.requested, VersionInfoReadBudget);
    if (requested) *requested = source.requested;
    return name;
}

TEST(VersionInfo, FixturesGiveWindowsAnswer) {
    struct Case {
        const char* file;
        const char* productName;
    };
    const Case cases[] = {
        {"hlvntexe", "HlvntExe"},
        {"lowercase", "hlvntexe"},
        {"otherproduct", "Some Media Player"},
        // Table 041104B0, named by Translation 0411/1200.
        {"japanese", "HlvntExe"},
        // The first Translation entry decides, even when it names no table and the second would.
        {"missingtable", ""},
        {"secondtable", "HlvntExe"},
        {"crowded", "HlvntExe"},
        {"none", ""},
    };
    for (const Case& c : cases) {
        for (const char* bits : {"32", "64"}) {
            QString path = Fixtures + c.file + bits + ".exe";
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(QFile::exists(path));
            EXPECT_EQ(ReadProductString(path), QString::fromUtf8(c.productName));
            EXPECT_EQ(IsSelfPlayingMovie(path), std::string_view(c.productName) == "HlvntExe");
        }
    }
    for (const char* elf : {"versioninfo64.elf", "versioninfo32.elf", "versioninfo64be.elf"}) {
        SCOPED_TRACE(elf);
        EXPECT_EQ(ReadProductString(Fixtures + elf), "HlvntExe");
        EXPECT_TRUE(IsSelfPlayingMovie(Fixtures + elf));
    }
    for (const char* other : {"hlvntexe.rc", "make_fixtures.sh", "no such file.exe"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(ReadProductString(Fixtures + other), "");
        EXPECT_FALSE(IsSelfPlayingMovie(Fixtures + other));
    }
}

// Keys are matched without regard to ASCII case, the text is taken as written, and exactly the
// path StringFileInfo \ <translation> \ ProductName counts.
TEST(VersionInfo, KeyMatchingAndValueText) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view from, to; // of the same length
        const char* productName;
    };
    const Case cases[] = {
        {"ProductName", "PRODUCTNAME", "HlvntExe"},
        {"StringFileInfo", "stringfileinfo", "HlvntExe"},
        {"VarFileInfo", "VARFILEINFO", "HlvntExe"},
        {"Translation", "tRANSLATION", "HlvntExe"},
        {"040904E4", "040904e4", "HlvntExe"},
        {"HlvntExe", "HlvntExf", "HlvntExf"},
        // A NUL inside the value ends the text.
        {"HlvntExe", "Hlvnt\0xe"sv, "Hlvnt"},
        {"ProductName", "ProductNamf", ""},
        {"Translation", "Translatiom", ""},
        {"VarFileInfo", "VarFileInfp", ""},
        {"StringFileInfo", "StringFileInfp", ""},
        {"040904E4", "040904E5", ""},
    };
    for (const char* fixture : {"hlvntexe32.exe", "versioninfo64.elf"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fixture) + ": " + std::string(c.from) + " -> " + std::string(c.to));
            ASSERT_EQ(c.from.size(), c.to.size());
            std::vector<uint8_t> bytes = Load(fixture);
            std::vector<uint8_t> replacement = Utf16(c.to);
            std::copy(replacement.begin(), replacement.end(), bytes.begin() + Find(bytes, Utf16(c.from)));
            EXPECT_EQ(Read(bytes), QString::fromUtf8(c.productName));
        }
    }
}

// What a self-playing movie looks like: the player program, the encrypted container, a trailer.
TEST(VersionInfo, RecognisesStubWithMovieAppended) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* stub : {"hlvntexe32.exe", "hlvntexe64.exe", "otherproduct32.exe"}) {
        SCOPED_TRACE(stub);
        std::vector<uint8_t> bytes = Load(stub);
        size_t stubSize = bytes.size();
        std::mt19937 rng(7);
        bytes.resize(stubSize + 3 * 1024 * 1024 + 4);
        for (size_t i = stubSize; i < bytes.size(); ++i) bytes[i] = uint8_t(rng());
        StoreLE32(bytes.data() + bytes.size() - 4, uint32_t(stubSize));
        QString path = dir.filePath("movie.exe");
        Save(path, bytes);

        FileSource file(path);
        ASSERT_TRUE(file.open());
        bool isStub = std::string_view(stub).starts_with("hlvntexe");
        EXPECT_EQ(ReadProductString(file) == "HlvntExe", isStub);
        EXPECT_LE(file.bytesRead(), VersionInfoReadBudget);
        EXPECT_EQ(IsSelfPlayingMovie(path), isStub);
    }
}

// Offsets inside the resource tree of a program with a single resource: each level has one
// entry, laid out one after the other. Checked against the fixture before use.
struct Tree {
    size_t root;                 // file offset of the resource section
    size_t rootCounts = 0x0C;    // named, then numbered entries of the root directory
    size_t typeEntry = 0x10;     // ID 16, offset of the name directory | subdirectory bit
    size_t nameEntry = 0x28;     // ID 1, offset of the language directory | subdirectory bit
    size_t languageEntry = 0x40; // ID 0x409, offset of the data entry
    size_t dataEntry = 0x48;     // RVA and size of the version resource
};

Tree LocateTree(const std::vector<uint8_t>& pe) {
    const std::vector<uint8_t> name = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    Tree t{LoadLE32(pe.data() + Find(pe, name) + 20)};
    EXPECT_EQ(LoadLE32(pe.data() + t.root + t.typeEntry), 16u);
    EXPECT_EQ(LoadLE32(pe.data() + t.root + t.typeEntry + 4), 0x80000018u);
    EXPECT_EQ(LoadLE32(pe.data() + t.root + t.nameEntry + 4), 0x80000030u);
    EXPECT_EQ(LoadLE32(pe.data() + t.root + t.languageEntry + 4), 0x48u);
    return t;
}

TEST(VersionInfo, HostileResourceTrees) {
    struct Case {
        const char* what;
        size_t Tree::*field;
        size_t at; // within the entry
        uint32_t value;
        const char* productName;
    };
    const Case cases[] = {
        {"type entry loops to the root", &Tree::typeEntry, 4, 0x80000000u, ""},
        {"name entry loops to its own directory", &Tree::nameEntry, 4, 0x80000018u, ""},
        {"language entry loops to the root", &Tree::languageEntry, 4, 0x80000000u, ""},
        {"language entry is a data entry pointing at itself", &Tree::languageEntry, 4, 0x40u, ""},
        {"name entry is a leaf", &Tree::nameEntry, 4, 0x48u, ""},
        {"type entry far outside", &Tree::typeEntry, 4, 0xFFFFFFF0u, ""},
        {"language entry far outside", &Tree::languageEntry, 4, 0x7FFFFFF8u, ""},
        {"type ID other than version", &Tree::typeEntry, 0, 6u, ""},
        {"data RVA outside every section", &Tree::dataEntry, 0, 0xFFFFFFF0u, ""},
        {"data RVA in the headers", &Tree::dataEntry, 0, 0x10u, ""},
        {"data size zero", &Tree::dataEntry, 4, 0u, ""},
        {"data size too small for the block's length field", &Tree::dataEntry, 4, 1u, ""},
        // The block's own length bounds what is read; an overstated size changes nothing.
        {"data size overstated", &Tree::dataEntry, 4, 0xFFFFFFFFu, "HlvntExe"},
        // Cut inside StringFileInfo: the ProductName and the VarFileInfo after it are gone.
        {"data size understated", &Tree::dataEntry, 4, 0x100u, ""},
        {"root directory claims 65535 named entries", &Tree::rootCounts, 0, 0x0000FFFFu, ""},
        // The search by halves reads a few entries, then runs off the section.
        {"root directory claims 65535 numbered entries", &Tree::rootCounts, 0, 0xFFFF0000u, ""},
    };
    for (const char* fixture : {"hlvntexe32.exe", "hlvntexe64.exe"}) {
        std::vector<uint8_t> good = Load(fixture);
        Tree tree = LocateTree(good);
        ASSERT_EQ(Read(good), "HlvntExe");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fixture) + ": " + c.what);
            std::vector<uint8_t> bytes = good;
            StoreLE32(bytes.data() + tree.root + tree.*c.field + c.at, c.value);
            EXPECT_EQ(Read(bytes), QString::fromUtf8(c.productName));
        }
    }
}

// A tree whose name level leads back to the root directory, where a first entry that is not the
// version type's points at the real data entry: read to the depth of three levels, the root's
// first entry would pass for the language level and the version would be found in a tree that
// goes round. Each directory is taken once, so the walk stops at the root's second visit.
TEST(VersionInfo, ATreeLeadingBackToItsRootIsRefused) {
    for (const char* fixture : {"hlvntexe32.exe", "hlvntexe64.exe"}) {
        SCOPED_TRACE(fixture);
        std::vector<uint8_t> bytes = Load(fixture);
        const Tree t = LocateTree(bytes);
        uint8_t* root = bytes.data() + t.root;
        StoreLE32(root + t.rootCounts, 0x00010001u);       // one named entry, then one numbered
        StoreLE32(root + 0x10, 0x80000000u);               // the named entry: a name at offset 0 ...
        StoreLE32(root + 0x14, uint32_t(t.dataEntry));     // ... leading to the data entry
        StoreLE32(root + 0x18, 16u);                       // the version type ...
        StoreLE32(root + 0x1C, 0x80000000u | 0x30u);       // ... its names in the old language directory
        StoreLE32(root + t.languageEntry, 1u);             // name 1 ...
        StoreLE32(root + t.languageEntry + 4, 0x80000000u); // ... its languages in the root directory
        EXPECT_EQ(Read(bytes), QString());
    }
}

// Node lengths inside the VS_VERSIONINFO block that lie about their extent.
TEST(VersionInfo, HostileVersionBlocks) {
    struct Case {
        const char* what;
        const char* key; // node whose length is changed
        uint16_t length;
        const char* productName;
    };
    const Case cases[] = {
        {"root of length 0", "VS_VERSION_INFO", 0, ""},
        {"root too short for its key", "VS_VERSION_INFO", 20, ""},
        // The block's bytes are read only as far as the root reaches.
        {"root ends before VarFileInfo", "VS_VERSION_INFO", 0x200, ""},
        {"root overstated", "VS_VERSION_INFO", 0xFFFF, "HlvntExe"},
        {"StringFileInfo of length 0", "StringFileInfo", 0, ""},
        // The walk cannot step over StringFileInfo past the root's end, so VarFileInfo is lost.
        {"StringFileInfo past the root's end", "StringFileInfo", 0xFFFF, ""},
        {"table of length 0", "040904E4", 0, ""},
        {"table past StringFileInfo's end", "040904E4", 0xFFF0, "HlvntExe"},
        {"ProductName of length 0", "ProductName", 0, ""},
        {"ProductName cut inside its key", "ProductName", 12, ""},
        // The text starts 32 bytes into the node, after the key and its padding.
        {"ProductName cut inside its value", "ProductName", 36, "Hl"},
        {"Comments of length 0, before ProductName", "Comments", 0, ""},
        {"Comments of length 1", "Comments", 1, ""},
        {"VarFileInfo of length 0", "VarFileInfo", 0, ""},
        {"Translation too short for its value", "Translation", 0x1E, ""},
    };
    for (const char* fixture : {"hlvntexe64.exe", "versioninfo32.elf"}) {
        std::vector<uint8_t> good = Load(fixture);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fixture) + ": " + c.what);
            std::vector<uint8_t> bytes = good;
            // A node's length field comes 6 bytes before its key.
            StoreLE16(bytes.data() + Find(bytes, Utf16(c.key)) - 6, c.length);
            EXPECT_EQ(Read(bytes), QString::fromUtf8(c.productName));
        }
        // A key that never ends: the root's key runs into a block of 'A's to the end of the file.
        std::vector<uint8_t> bytes = good;
        size_t key = Find(bytes, Utf16("VS_VERSION_INFO"));
        StoreLE16(bytes.data() + key - 6, 0xFFFF);
        for (size_t i = key; i + 1 < bytes.size(); i += 2) StoreLE16(bytes.data() + i, 'A');
        EXPECT_EQ(Read(bytes), "");
    }
}

// Every prefix of a good program, and every single-bit change of one: an answer, or none, within
// the bounds of the file and the budget, and soon.
TEST(VersionInfo, TruncatedAndBitFlippedFilesEndQuickly) {
    using Clock = std::chrono::steady_clock;
    for (const char* fixture : {"hlvntexe32.exe", "hlvntexe64.exe", "versioninfo32.elf", "versioninfo64be.elf"}) {
        SCOPED_TRACE(fixture);
        const std::vector<uint8_t> good = Load(fixture);
        size_t blockStart = Find(good, Utf16("VS_VERSION_INFO")) - 6;
        size_t blockEnd = blockStart + LoadLE16(good.data() + blockStart);
        // The ELF files keep their section headers after the section's bytes.
        bool headersAfter = std::string_view(fixture).ends_with(".elf");
        auto slowest = Clock::duration::zero();
        auto timed = [&](const std::vector<uint8_t>& bytes) {
            auto start = Clock::now();
            QString name = Read(bytes);
            slowest = std::max(slowest, Clock::now() - start);
            return name;
        };

        for (size_t cut = 0; cut <= good.size(); ++cut) {
            QString name = timed(std::vector<uint8_t>(good.begin(), good.begin() + cut));
            if (cut >= blockEnd && !headersAfter) EXPECT_EQ(name, "HlvntExe") << "cut " << cut;
            // A cut inside the ProductName's text leaves its start.
            else
                EXPECT_TRUE(QStringLiteral("HlvntExe").startsWith(name)) << "cut " << cut;
        }
        EXPECT_EQ(timed(good), "HlvntExe");

        for (size_t bit = 0; bit < good.size() * 8; ++bit) {
            std::vector<uint8_t> bytes = good;
            bytes[bit / 8] ^= uint8_t(1 << bit % 8);
            timed(bytes);
        }
        EXPECT_LT(slowest, std::chrono::milliseconds(500));
    }
}

// The reader seeks to what it needs: on a sparse file of several GiB it reads a few KiB, even
// when the version block claims the largest length and sits in a section as large as the file.
TEST(VersionInfo, ReadsWithinBudgetOfHugeFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 huge = 5LL << 30;

    std::vector<uint8_t> pe = Load("hlvntexe64.exe");
    std::vector<uint8_t> elf = Load("versioninfo64be.elf");
    // Section 2 is .versioninfo; its size field, in big-endian, grows to reach the end of the file.
    uint64_t sectionHeaders = LoadBE64(elf.data() + 40);
    StoreBE64(elf.data() + sectionHeaders + 2 * 64 + 32, uint64_t(huge) - 0x40);
    StoreLE16(elf.data() + 0x40, 0xFFFF);

    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        const char* productName;
    };
    const Case cases[] = {
        {"program followed by zeros", pe, "HlvntExe"},
        {"block of the largest length in a section of 5 GiB", elf, "HlvntExe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString path = dir.filePath("huge.bin");
        Save(path, c.head);
        {
            QFile f(path);
            ASSERT_TRUE(f.resize(huge));
        }
        FileSource file(path); // no budget of its own: the reader must keep to one
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.size(), huge);
        EXPECT_EQ(ReadProductString(file), c.productName);
        EXPECT_LE(file.bytesRead(), VersionInfoReadBudget);
        EXPECT_EQ(IsSelfPlayingMovie(path), true);
    }
}

} // namespace
