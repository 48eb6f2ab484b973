/*
 * Lays out, writes and reads a container: two headers of 80 bytes together, the thumbnail, then
 * the movie, with offsets counted from the start of the whole file. WriteMovieContainer() makes
 * salt, key and nonces, writes the headers and sends the movie through XorCopy(). For reading,
 * ReadMovieHeaders() must fill movie.id and movie.file first, then TryPassword() puts the key in
 * movie.key, and only then can MovieReader give plain bytes. Thumbnail and movie share the key but
 * have separate nonces, so their keystreams differ.
 */
#include "container.h"

#include <cstring>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <vector>

#include "chunkwriter.h"
#include "cp1252.h"
#include "crc.h"
#include "filesource.h"
#include "paths.h"
#include "prng.h"
#include "sha256.h"

namespace hv {

void EncodeIdHeader(const TIdHeader& h, uint8_t out[IdHeaderSize]) {
    std::memcpy(out, h.Magic.data(), 5);
    out[5] = h.Method;
    StoreLE16(out + 6, h.Version);
}

TIdHeader DecodeIdHeader(const uint8_t in[IdHeaderSize]) {
    TIdHeader h;
    std::memcpy(h.Magic.data(), in, 5);
    h.Method = in[5];
    h.Version = LoadLE16(in + 6);
    return h;
}

// The fields fill all 72 bytes without gaps, and the StoreLE calls keep the byte order the same on
// every machine. DecodeFileHeader() must use the same positions.
void EncodeFileHeader(const TFileHeader& h, uint8_t out[FileHeaderSize]) {
    std::memcpy(out, h.Salt.data(), 8);
    StoreLE32(out + 8, h.Verifier);
    std::memcpy(out + 12, h.ThumbNonce.data(), 16);
    StoreLE32(out + 28, uint32_t(h.ThumbSize));
    StoreLE64(out + 32, uint64_t(h.ThumbOffset));
    std::memcpy(out + 40, h.MovieNonce.data(), 16);
    StoreLE64(out + 56, uint64_t(h.MovieSize));
    StoreLE64(out + 64, uint64_t(h.MovieOffset));
}

TFileHeader DecodeFileHeader(const uint8_t in[FileHeaderSize]) {
    TFileHeader h;
    std::memcpy(h.Salt.data(), in, 8);
    h.Verifier = LoadLE32(in + 8);
    std::memcpy(h.ThumbNonce.data(), in + 12, 16);
    // Cast back to signed, so a stored FFFFFFFF becomes -1 and BlockFits() refuses it.
    h.ThumbSize = int32_t(LoadLE32(in + 28));
    h.ThumbOffset = int64_t(LoadLE64(in + 32));
    std::memcpy(h.MovieNonce.data(), in + 40, 16);
    h.MovieSize = int64_t(LoadLE64(in + 56));
    h.MovieOffset = int64_t(LoadLE64(in + 64));
    return h;
}

void DeriveMovieKey(const SecureBytes& password, std::span<const uint8_t, 8> salt, uint8_t method,
                    SecureMovieKey& key) {
    // Key string: the password bytes followed by the eight salt bytes.
    SecureBytes keyString;
    keyString.reserve(password.size() + 8);
    keyString.insert(keyString.end(), password.begin(), password.end());
    keyString.insert(keyString.end(), salt.begin(), salt.end());
    key = MovieKey{};
    if (method == MethodShortKey) {
        // Only the first 4 bytes carry the CRC; the other 28 stay zero from the reset above.
        StoreLE32(key.data(), Crc32(keyString));
    } else {
        SecureBox<TSha256Context> sha; // its state holds the key string, then the key
        Sha256Init(*sha);
        Sha256Update(*sha, keyString.data(), keyString.size());
        Sha256Final(*sha);
        std::memcpy(key.data(), sha->digest, key.size());
    }
    WipeVectorRegisters();
}

// Folds the SHA-256 of the key into 32 bits by XORing its eight words. The header can thus hold a
// check value, which a wrong password matches by chance about once in 2^32 tries.
uint32_t PasswordVerifier(const MovieKey& key) {
    auto d = Sha256(key);
    uint32_t v = 0;
    for (int g = 0; g < 8; ++g) v ^= LoadLE32(d.data() + 4 * g);
    WipeVectorRegisters();
    return v;
}

// movie.key is overwritten even when the password does not fit, so on false it holds a wrong key.
bool TryPassword(CurrentMovie& movie, const SecureBytes& password) {
    DeriveMovieKey(password, movie.file.Salt, movie.id.Method, movie.key);
    return PasswordVerifier(movie.key) == movie.file.Verifier;
}

bool HasExeExtension(const QString& path) {
    return QFileInfo(path).fileName().toLower().endsWith(QLatin1String(".exe"));
}

namespace {

// A block lies within the container's bytes [0, end) of the file.
bool BlockFits(int64_t offset, int64_t size, int64_t end) {
    // Subtracts instead of adding, since offset + size could overflow. With end 1000, offset 900
    // and size 200, only 100 bytes are left and the block is refused.
    return offset >= 0 && size >= 0 && offset <= end && size <= end - offset;
}

} // namespace

// Stops at the first failed check, by which time movie.id or movie.file may already be changed;
// movie.key is left alone.
bool ReadMovieHeaders(ByteSource& file, const QString& path, bool selfPlaying, CurrentMovie& movie, MessageSink& sink) {
    int64_t start = 0, end = file.size();
    if (selfPlaying) {
        uint8_t trailer[TrailerSize];
        // An unreadable trailer leaves 0, so the magic check then looks at the first bytes of the
        // file. A negative value is refused below.
        start = file.readExact(file.size() - TrailerSize, trailer) ? int32_t(LoadLE32(trailer)) : 0;
        end = file.size() - TrailerSize;
    }
    uint8_t id[IdHeaderSize];
    if (start < 0 || !file.readExact(start, id)) {
        sink.error(QStringLiteral("Error reading ID Header in ") + ShownPath(path));
        return false;
    }
    movie.id = DecodeIdHeader(id);
    if (std::memcmp(movie.id.Magic.data(), ContainerMagic, 5) != 0) {
        sink.error(QStringLiteral("Invalid header found in ") + ShownPath(path));
        return false;
    }
    if (movie.id.Method > MethodShortKey) {
        sink.error(QStringLiteral("Unknown encryption method found in ") + ShownPath(path));
        return false;
    }
    if (movie.id.Version > FormatVersion) {
        sink.error(QStringLiteral("This file requires version ") +
                   QLocale().toString(movie.id.Version / 100.0, 'f', 2) + QStringLiteral(" or later"));
        return false;
    }
    uint8_t fh[FileHeaderSize];
    if (!file.readExact(start + IdHeaderSize, fh)) {
        sink.error(QStringLiteral("Error reading File Header in ") + ShownPath(path));
        return false;
    }
    movie.file = DecodeFileHeader(fh);
    // Sizes and offsets come from the file: a cut-off or damaged container must not make
    // anything read outside it or allocate what the numbers claim.
    if (!BlockFits(movie.file.ThumbOffset, movie.file.ThumbSize, end) ||
        !BlockFits(movie.file.MovieOffset, movie.file.MovieSize, end)) {
        sink.error(QStringLiteral("Incomplete or damaged movie found in ") + ShownPath(path));
        return false;
    }
    return true;
}

bool ReadMovieHeaders(const QString& path, bool selfPlaying, CurrentMovie& movie, MessageSink& sink) {
    FileSource file(path);
    if (!file.open()) {
        sink.error(file.openFailure());
        return false;
    }
    return ReadMovieHeaders(file, path, selfPlaying, movie, sink);
}

WriteOutcome WriteMovieContainer(QIODevice& out, QIODevice& in, int64_t inSize, std::span<const uint8_t> thumbnail,
                                 SecureBytes& password, PrngState& prng, CurrentMovie& movie,
                                 const WriteCallbacks& callbacks) {
    const int64_t start = out.pos();
    TIdHeader& id = movie.id;
    TFileHeader& fh = movie.file;
    std::memcpy(id.Magic.data(), ContainerMagic, 5);
    id.Method = MethodFullKey;
    id.Version = FormatVersion;

    PrngRekey(prng);
    PrngFill(prng, fh.Salt.data(), fh.Salt.size());
    // The salt has to be filled before this, as it is part of the key string. The password is
    // blanked as soon as the key exists.
    DeriveMovieKey(password, fh.Salt, MethodFullKey, movie.key);
    BlankSecret(password);
    fh.Verifier = PasswordVerifier(movie.key);
    PrngFill(prng, fh.ThumbNonce.data(), fh.ThumbNonce.size());
    fh.ThumbSize = int32_t(thumbnail.size());
    // Offsets are absolute. With start 0 and a 5000-byte thumbnail, the thumbnail is at 80 and the
    // movie at 5080; behind a 200000-byte stub they are at 200080 and 205080.
    fh.ThumbOffset = start + ContainerHeaderSize;
    PrngFill(prng, fh.MovieNonce.data(), fh.MovieNonce.size());
    fh.MovieSize = inSize;
    fh.MovieOffset = fh.ThumbOffset + fh.ThumbSize;

    uint8_t header[ContainerHeaderSize];
    EncodeIdHeader(id, header);
    EncodeFileHeader(fh, header + IdHeaderSize);
    if (out.write(reinterpret_cast<const char*>(header), sizeof header) != qint64(sizeof header))
        return WriteOutcome::WriteError;

    CtrState ctr;
    std::vector<uint8_t> thumb(thumbnail.begin(), thumbnail.end());
    CtrInit(ctr, movie.key, fh.ThumbNonce);
    CtrXor(ctr, thumb.data(), thumb.size());
    if (out.write(reinterpret_cast<const char*>(thumb.data()), qint64(thumb.size())) != qint64(thumb.size()))
        return WriteOutcome::WriteError;

    CtrInit(ctr, movie.key, fh.MovieNonce);
    if (!in.seek(0)) return WriteOutcome::ReadError;
    if (WriteOutcome o = XorCopy(in, out, inSize, ctr, callbacks); o != WriteOutcome::Done) return o;
    // The source must end where its size said; a file that grew meanwhile is not taken half.
    char probe;
    if (in.read(&probe, 1) != 0) return WriteOutcome::ReadError;

    // A nonzero start is the sole sign of a stub in front. The trailer stores it so that
    // ReadMovieHeaders() can find the container from the end of the file.
    if (start != 0) {
        uint8_t trailer[TrailerSize];
        StoreLE32(trailer, uint32_t(int32_t(start)));
        if (out.write(reinterpret_cast<const char*>(trailer), TrailerSize) != TrailerSize)
            return WriteOutcome::WriteError;
    }
    return WriteOutcome::Done;
}

WriteOutcome XorCopy(QIODevice& in, QIODevice& out, int64_t size, CtrState& ctr, const WriteCallbacks& callbacks) {
    // Two buffers: the writer thread writes one while this thread reads and encrypts the other.
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(ChunkSize), std::vector<uint8_t>(ChunkSize)};
    // Declared after the buffers, so it is destroyed first: on an early return its destructor
    // waits for the running write while the buffer still exists.
    ChunkWriter writer(out);
    int k = 0;
    for (int64_t done = 0; done < size; k ^= 1) {
        if (callbacks.cancelRequested && callbacks.cancelRequested()) return WriteOutcome::Cancelled;
        uint8_t* buf = buffers[k].data();
        qint64 want = qint64(std::min<int64_t>(int64_t(ChunkSize), size - done));
        if (in.read(reinterpret_cast<char*>(buf), want) != want) return WriteOutcome::ReadError;
        CtrXor(ctr, buf, size_t(want));
        // Returns once the previous chunk is written, which frees the other buffer for the next
        // read. For 2.5 MiB, the chunks of 1, 1 and 0.5 MiB use buffers 0, 1 and 0.
        if (!writer.write(buf, size_t(want))) return WriteOutcome::WriteError;
        done += want;
        if (callbacks.progress) callbacks.progress(done, size);
    }
    // A failure of the last chunk shows up here, as no further write() call would report it. A
    // size of 0 also comes straight here and gives Done unless cancelled.
    if (!writer.finish()) return WriteOutcome::WriteError;
    if (callbacks.cancelRequested && callbacks.cancelRequested()) return WriteOutcome::Cancelled;
    return WriteOutcome::Done;
}

// Keeps a reference to file, which must outlive the reader. movie must already be unlocked, as the
// keystream is set up from its key here.
MovieReader::MovieReader(ByteSource& file, const CurrentMovie& movie)
    : file_(file), offset_(movie.file.MovieOffset), size_(movie.file.MovieSize) {
    CtrInit(ctr_, movie.key, movie.file.MovieNonce);
}

size_t MovieReader::read(int64_t pos, std::span<uint8_t> out) {
    if (pos < 0 || pos >= size_) return 0;
    size_t want = size_t(std::min<int64_t>(int64_t(out.size()), size_ - pos));
    size_t got = file_.readAt(offset_ + pos, out.first(want));
    // Reads that follow each other need no seek. After 100 bytes from position 0, streamPos_ is
    // 100, and a read at 100 goes straight on.
    if (pos != streamPos_) CtrSeek(ctr_, pos);
    CtrXor(ctr_, out.data(), got);
    streamPos_ = pos + int64_t(got);
    return got;
}

} // namespace hv
