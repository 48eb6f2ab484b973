#include "versioninfo.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesource.h"

namespace hv {

namespace {

// Every read of one file goes through here, so that the file as a whole, not each read, is held
// to the budget, whatever ByteSource the caller gives.
class BoundedReader {
public:
    explicit BoundedReader(ByteSource& file) : file_(file) {}

    int64_t size() const { return file_.size(); }
    int64_t left() const { return VersionInfoReadBudget - used_; }

    bool read(int64_t pos, std::span<uint8_t> out) {
        // An empty span may have no storage at all, which no source need accept.
        if (out.empty()) return pos >= 0 && pos <= size();
        if (int64_t(out.size()) > left()) return false;
        used_ += int64_t(out.size());
        return file_.readExact(pos, out);
    }

private:
    ByteSource& file_;
    int64_t used_ = 0;
};

// A stretch of the file: where a parser may read, and no further.
struct Extent {
    int64_t offset = 0, length = 0;

    bool holds(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= length && n <= length - at; }
};

// ---- PE ----------------------------------------------------------------------------------------

struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The most the PE format lets the loader accept; real programs have a handful.
constexpr uint32_t MaxSections = 96;
constexpr uint16_t RtVersion = 16;
constexpr uint32_t HighBit = 0x80000000u;

class PeImage {
public:
    PeImage(BoundedReader& in, std::vector<Section> sections) : in_(in), sections_(std::move(sections)) {}

    // The file bytes behind an RVA, up to the end of its section's raw data and of the file.
    // Bytes a section has only in memory (past its raw data) are zeros there, never data this
    // reader needs.
    std::optional<Extent> map(uint32_t rva) const {
        for (const Section& s : sections_) {
            uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
            if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
            uint32_t delta = rva - s.virtualAddress;
            if (delta >= s.rawSize) return std::nullopt;
            int64_t offset = int64_t(s.rawOffset) + delta;
            int64_t length = std::min<int64_t>(s.rawSize - delta, in_.size() - offset);
            if (length <= 0) return std::nullopt;
            return Extent{offset, length};
        }
        return std::nullopt;
    }

private:
    BoundedReader& in_;
    std::vector<Section> sections_;
};

// Walks the three levels of the resource tree (type, name, language) to the data entry of the
// first version resource. Offsets inside the tree count from the start of the resource data.
class ResourceTree {
public:
    ResourceTree(BoundedReader& in, Extent root) : in_(in), root_(root) {}

    // RVA and size of the version resource's bytes.
    std::optional<std::pair<uint32_t, uint32_t>> findVersion() {
        auto types = directory(0);
        if (!types) return std::nullopt;
        auto byType = findId(*types, RtVersion);
        if (!byType || !(byType->second & HighBit)) return std::nullopt;
        // Any name, any language: the first of each.
        auto names = directory(byType->second & ~HighBit);
        if (!names || names->count == 0) return std::nullopt;
        auto name = entry(*names, 0);
        if (!name || !(name->second & HighBit)) return std::nullopt;
        auto languages = directory(name->second & ~HighBit);
        if (!languages || languages->count == 0) return std::nullopt;
        auto language = entry(*languages, 0);
        if (!language || (language->second & HighBit)) return std::nullopt;
        std::array<uint8_t, 8> data;
        if (!readTree(language->second, data)) return std::nullopt;
        return std::pair{LoadLE32(data.data()), LoadLE32(data.data() + 4)};
    }

private:
    struct Directory {
        uint32_t offset, named, count;
    };

    bool readTree(uint32_t offset, std::span<uint8_t> out) {
        return root_.holds(offset, int64_t(out.size())) && in_.read(root_.offset + offset, out);
    }

    // A directory is visited at most once, so a tree whose links point back into itself ends
    // after three levels at most instead of going round.
    std::optional<Directory> directory(uint32_t offset) {
        if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return std::nullopt;
        visited_.push_back(offset);
        std::array<uint8_t, 16> header;
        if (!readTree(offset, header)) return std::nullopt;
        uint32_t named = LoadLE16(header.data() + 12), ids = LoadLE16(header.data() + 14);
        return Directory{offset, named, named + ids};
    }

    // Entry i: its name or ID word, and its offset word (high bit: a subdirectory).
    std::optional<std::pair<uint32_t, uint32_t>> entry(const Directory& dir, uint32_t i) {
        std::array<uint8_t, 8> e;
        if (i >= dir.count || !readTree(dir.offset + 16 + 8 * i, e)) return std::nullopt;
        return std::pair{LoadLE32(e.data()), LoadLE32(e.data() + 4)};
    }

    // Numbered entries follow the named ones in ascending order, as the loader expects when it
    // searches them by halves; the search reads a few entries of even the largest directory.
    std::optional<std::pair<uint32_t, uint32_t>> findId(const Directory& dir, uint32_t id) {
        uint32_t lo = dir.named, hi = dir.count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            auto e = entry(dir, mid);
            if (!e) return std::nullopt;
            if (e->first == id) return e;
            if ((e->first & HighBit) || e->first > id)
                hi = mid;
            else
                lo = mid + 1;
        }
        return std::nullopt;
    }

    BoundedReader& in_;
    Extent root_;
    std::vector<uint32_t> visited_;
};

std::optional<Extent> FindPeVersion(BoundedReader& in) {
    std::array<uint8_t, 64> dos;
    if (!in.read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    int64_t pe = LoadLE32(dos.data() + 0x3C);

    // Signature and COFF file header.
    std::array<uint8_t, 24> coff;
    if (!in.read(pe, coff) || std::memcmp(coff.data(), "PE\0\0", 4) != 0) return std::nullopt;
    uint32_t sectionCount = std::min<uint32_t>(LoadLE16(coff.data() + 6), MaxSections);
    uint32_t optionalSize = LoadLE16(coff.data() + 20);

    // Only as much of the optional header as reaches the resource table's directory entry.
    std::array<uint8_t, 2> magic;
    if (optionalSize < 2 || !in.read(pe + 24, magic)) return std::nullopt;
    uint32_t countAt, directoriesAt;
    switch (LoadLE16(magic.data())) {
    case 0x10B: countAt = 92, directoriesAt = 96; break;
    case 0x20B: countAt = 108, directoriesAt = 112; break;
    default: return std::nullopt;
    }
    constexpr uint32_t ResourceDirectory = 2;
    uint32_t resourceAt = directoriesAt + 8 * ResourceDirectory;
    if (optionalSize < resourceAt + 8) return std::nullopt;
    std::array<uint8_t, 4> count;
    std::array<uint8_t, 8> resource;
    if (!in.read(pe + 24 + countAt, count) || LoadLE32(count.data()) <= ResourceDirectory ||
        !in.read(pe + 24 + resourceAt, resource))
        return std::nullopt;
    uint32_t resourceRva = LoadLE32(resource.data());
    if (resourceRva == 0 || LoadLE32(resource.data() + 4) == 0) return std::nullopt;

    std::vector<uint8_t> table(size_t(sectionCount) * 40);
    if (!in.read(pe + 24 + optionalSize, table)) return std::nullopt;
    std::vector<Section> sections;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = table.data() + 40 * i;
        sections.push_back({LoadLE32(s + 12), LoadLE32(s + 8), LoadLE32(s + 16), LoadLE32(s + 20)});
    }
    PeImage image(in, std::move(sections));

    auto root = image.map(resourceRva);
    if (!root) return std::nullopt;
    auto version = ResourceTree(in, *root).findVersion();
    if (!version) return std::nullopt;
    auto data = image.map(version->first);
    if (!data) return std::nullopt;
    data->length = std::min<int64_t>(data->length, version->second);
    return data;
}

// ---- ELF ---------------------------------------------------------------------------------------

// Section headers read in one go; .versioninfo among more than this many is not looked for.
constexpr uint32_t MaxElfSections = 256;

std::optional<Extent> FindElfVersion(BoundedReader& in) {
    std::array<uint8_t, 64> header{};
    if (in.size() < 52 || !in.read(0, std::span(header).first(std::min<int64_t>(64, in.size()))) ||
        std::memcmp(header.data(),
                    "\x7F"
                    "ELF",
                    4) != 0)
        return std::nullopt;
    bool wide = header[4] == 2, big = header[5] == 2;
    if ((header[4] != 1 && !wide) || (header[5] != 1 && !big) || (wide && in.size() < 64)) return std::nullopt;
    auto u16 = [big](const uint8_t* p) -> uint64_t { return big ? LoadBE16(p) : LoadLE16(p); };
    auto u32 = [big](const uint8_t* p) -> uint64_t { return big ? LoadBE32(p) : LoadLE32(p); };
    auto word = [&](const uint8_t* p) { return wide ? (big ? LoadBE64(p) : LoadLE64(p)) : u32(p); };

    uint64_t tableAt = word(header.data() + (wide ? 40 : 32));
    const uint8_t* counts = header.data() + (wide ? 58 : 46);
    uint64_t entrySize = u16(counts), count = u16(counts + 2), namesIndex = u16(counts + 4);
    // Offsets of the fields a section header needs here: name, type, file offset, size, link.
    const uint32_t nameAt = 0, typeAt = 4, offsetAt = wide ? 24 : 16, sizeAt = wide ? 32 : 20, linkAt = wide ? 40 : 24,
                   needed = wide ? 64 : 40;
    if (tableAt == 0 || entrySize < needed || tableAt > uint64_t(in.size())) return std::nullopt;

    auto readHeader = [&](uint64_t i, std::span<uint8_t> out) {
        uint64_t at = tableAt + i * entrySize;
        return at <= uint64_t(in.size()) && in.read(int64_t(at), out.first(needed));
    };
    std::array<uint8_t, 64> first;
    // Too many sections for the header's 16-bit fields: the real numbers sit in section 0.
    if (count == 0 || namesIndex == 0xFFFF) {
        if (!readHeader(0, first)) return std::nullopt;
        if (count == 0) count = word(first.data() + sizeAt);
        if (namesIndex == 0xFFFF) namesIndex = u32(first.data() + linkAt);
    }
    count = std::min<uint64_t>(count, MaxElfSections);
    if (namesIndex >= count) return std::nullopt;

    std::vector<uint8_t> table(size_t(count) * needed);
    for (uint64_t i = 0; i < count; ++i)
        if (!readHeader(i, std::span(table).subspan(size_t(i * needed), needed))) return std::nullopt;
    auto extentOf = [&](uint64_t i) -> std::optional<Extent> {
        const uint8_t* s = table.data() + i * needed;
        constexpr uint32_t NoBits = 8;
        uint64_t offset = word(s + offsetAt), size = word(s + sizeAt);
        if (u32(s + typeAt) == NoBits || offset > uint64_t(in.size()) || size > uint64_t(in.size()) - offset)
            return std::nullopt;
        return Extent{int64_t(offset), int64_t(size)};
    };

    auto names = extentOf(namesIndex);
    if (!names) return std::nullopt;
    constexpr std::string_view Wanted(".versioninfo\0", 13);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t name = u32(table.data() + i * needed + nameAt);
        std::array<uint8_t, Wanted.size()> got;
        if (!names->holds(int64_t(name), got.size()) || !in.read(names->offset + int64_t(name), got) ||
            std::memcmp(got.data(), Wanted.data(), got.size()) != 0)
            continue;
        return extentOf(i);
    }
    return std::nullopt;
}

// ---- VS_VERSIONINFO ----------------------------------------------------------------------------

// One node of the block: a key, a value and children, all inside [begin, end) of the buffer.
struct Node {
    size_t begin, end, valueBegin, valueEnd, childrenBegin;
    bool text;
};

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

class VersionBlock {
public:
    explicit VersionBlock(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The node at `at`, cut to `limit` (its parent's end): a length that claims more than the
    // parent holds is not believed.
    std::optional<Node> node(size_t at, size_t limit, std::u16string* key = nullptr) const {
        if (at > limit || limit - at < 6) return std::nullopt;
        size_t length = LoadLE16(bytes_.data() + at), valueLength = LoadLE16(bytes_.data() + at + 2);
        Node n;
        n.begin = at;
        n.end = std::min(limit, at + length);
        n.text = LoadLE16(bytes_.data() + at + 4) == 1;
        size_t p = at + 6;
        for (;; p += 2) {
            // A key must end inside its node, which therefore always has a length to step over:
            // a length of 0 ends the walk instead of reading the same node forever.
            if (p + 2 > n.end) return std::nullopt;
            char16_t c = char16_t(LoadLE16(bytes_.data() + p));
            if (c == 0) break;
            if (key) key->push_back(c);
        }
        n.valueBegin = std::min(Align4(p + 2), n.end);
        n.valueEnd = std::min(n.end, n.valueBegin + valueLength * (n.text ? 2 : 1));
        n.childrenBegin = std::min(Align4(n.valueEnd), n.end);
        return n;
    }

    // The child of `parent` whose key matches `key`, ignoring ASCII case as Windows does.
    std::optional<Node> child(const Node& parent, std::string_view key) const {
        size_t at = parent.childrenBegin;
        while (at < parent.end) {
            std::u16string name;
            auto n = node(at, parent.end, &name);
            if (!n) return std::nullopt;
            if (SameKey(name, key)) return n;
            at = Align4(n->end);
        }
        return std::nullopt;
    }

    std::span<const uint8_t> value(const Node& n) const {
        return bytes_.subspan(n.valueBegin, n.valueEnd - n.valueBegin);
    }

private:
    static bool SameKey(const std::u16string& a, std::string_view b) {
        auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char y) {
                   return lower(x) == lower(char16_t(uint8_t(y)));
               });
    }

    std::span<const uint8_t> bytes_;
};

QString ProductNameOf(std::span<const uint8_t> bytes) {
    VersionBlock block(bytes);
    auto root = block.node(0, bytes.size());
    if (!root) return {};
    auto lookup = [&](std::initializer_list<std::string_view> path) -> std::optional<Node> {
        std::optional<Node> n = root;
        for (std::string_view key : path)
            if (!(n = block.child(*n, key))) break;
        return n;
    };

    auto translation = lookup({"VarFileInfo", "Translation"});
    if (!translation) return {};
    auto pairs = block.value(*translation);
    if (pairs.size() < 4) return {};
    QString table = QStringLiteral("%1%2")
                        .arg(LoadLE16(pairs.data()), 4, 16, QLatin1Char('0'))
                        .arg(LoadLE16(pairs.data() + 2), 4, 16, QLatin1Char('0'))
                        .toUpper();

    auto name = lookup({"StringFileInfo", table.toStdString(), "ProductName"});
    if (!name) return {};
    auto text = block.value(*name);
    QString out;
    for (size_t i = 0; i + 2 <= text.size(); i += 2) {
        char16_t c = char16_t(LoadLE16(text.data() + i));
        if (c == 0) break;
        out.append(QChar(c));
    }
    return out;
}

} // namespace

QString ReadProductString(ByteSource& file) {
    BoundedReader in(file);
    auto where = FindPeVersion(in);
    if (!where) where = FindElfVersion(in);
    if (!where || where->length <= 0) return {};
    // The block's own length, not the resource's claimed size, says how much to read; a block
    // larger than the budget allows is read as far as it can be and parsed as far as it goes.
    std::array<uint8_t, 2> length;
    if (where->length < 2 || !in.read(where->offset, length)) return {};
    std::vector<uint8_t> bytes(size_t(std::min<int64_t>({where->length, LoadLE16(length.data()), in.left()})));
    if (bytes.empty() || !in.read(where->offset, bytes)) return {};
    return ProductNameOf(bytes);
}

QString ReadProductString(const QString& path) {
    FileSource file(path, VersionInfoReadBudget);
    if (!file.open()) return {};
    return ReadProductString(file);
}

bool IsSelfPlayingMovie(const QString& path) {
    return ReadProductString(path) == QLatin1String(SelfPlayingProductName);
}

} // namespace hv
