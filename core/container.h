// The encrypted movie container (.hvx) and the self-playing movie (stub + container + trailer):
// header layout, password keys, the header reader, the container writer and the movie-range
// reader. All integers in the file are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <QString>
#include <span>
#include <string>

#include "aesctr.h"
#include "bytes.h"
#include "securemem.h"
#include "settings.h"

class QIODevice;

namespace hv {

struct PrngState;

constexpr int IdHeaderSize = 8;
constexpr int FileHeaderSize = 72;
constexpr int ContainerHeaderSize = IdHeaderSize + FileHeaderSize;
constexpr int TrailerSize = 4;
constexpr uint16_t FormatVersion = 110; // version 1.10, times 100
constexpr uint8_t MethodFullKey = 0;    // SHA-256 of the key string
constexpr uint8_t MethodShortKey = 1;   // CRC-32 of the key string
inline constexpr char ContainerMagic[5] = {'H', 'L', 'V', 'N', 'T'};

struct TIdHeader {
    std::array<uint8_t, 5> Magic{};
    uint8_t Method = 0;
    uint16_t Version = 0;
};

struct TFileHeader {
    std::array<uint8_t, 8> Salt{};
    uint32_t Verifier = 0;
    std::array<uint8_t, 16> ThumbNonce{};
    int32_t ThumbSize = 0;
    int64_t ThumbOffset = 0;
    std::array<uint8_t, 16> MovieNonce{};
    int64_t MovieSize = 0;
    int64_t MovieOffset = 0;
};

void EncodeIdHeader(const TIdHeader& h, uint8_t out[IdHeaderSize]);
TIdHeader DecodeIdHeader(const uint8_t in[IdHeaderSize]);
void EncodeFileHeader(const TFileHeader& h, uint8_t out[FileHeaderSize]);
TFileHeader DecodeFileHeader(const uint8_t in[FileHeaderSize]);

using MovieKey = std::array<uint8_t, 32>;
// Where a movie's key is kept: secure memory, overwritten when it goes.
using SecureMovieKey = SecureArray<32>;

// The headers and key of the container last written or unlocked. Copies are made for a
// command's own use; each keeps its key in secure memory of its own.
struct CurrentMovie {
    TIdHeader id;
    TFileHeader file;
    SecureMovieKey key;
};

// password: the password's Windows-1252 bytes, exactly as typed.
void DeriveMovieKey(const SecureBytes& password, std::span<const uint8_t, 8> salt, uint8_t method, SecureMovieKey& key);
uint32_t PasswordVerifier(const MovieKey& key);
// Derives the key of `password` for the current headers into movie.key; true when it fits.
bool TryPassword(CurrentMovie& movie, const SecureBytes& password);

// Where header and writer errors go; the program shows them as error boxes.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void error(const QString& text) = 0;
};

// Reads and checks both headers into movie.id and movie.file. On false the message was sent.
// selfPlaying: the container is found through the 4-byte trailer at the end of the file.
bool ReadMovieHeaders(const QString& path, bool selfPlaying, CurrentMovie& movie, MessageSink& sink);
bool ReadMovieHeaders(ByteSource& file, const QString& path, bool selfPlaying, CurrentMovie& movie, MessageSink& sink);

// The self-playing stubs in the program folder: the small one needs Qt 6 and libmpv where the
// movie plays, the portable one carries its own runtime, the Windows one is a Windows program.
inline constexpr char SmallStubName[] = "Runshell.dat";
inline constexpr char PortableStubName[] = "Runshell-portable.dat";
inline constexpr char WindowsStubName[] = "Runshell-windows.dat";

constexpr const char* StubFileName(SelfPlayingStub stub) {
    switch (stub) {
    case SelfPlayingStub::Portable: return PortableStubName;
    case SelfPlayingStub::Windows: return WindowsStubName;
    case SelfPlayingStub::Small: break;
    }
    return SmallStubName;
}

// True when a path names a self-playing movie by its extension (".exe", any letter case).
bool HasExeExtension(const QString& path);

struct WriteCallbacks {
    std::function<void(int64_t done, int64_t total)> progress; // after every chunk
    std::function<bool()> cancelRequested;                     // read before every chunk
};

enum class WriteOutcome { Done, Cancelled, ReadError, WriteError };

// Writes a container at out's current position (the container start; nonzero for a
// self-playing movie, which then also gets the trailer) from `in`, read from its start to its
// end (inSize bytes), and the thumbnail bytes. The password is blanked. On return `movie` holds
// the new container's headers and key.
WriteOutcome WriteMovieContainer(QIODevice& out, QIODevice& in, int64_t inSize, std::span<const uint8_t> thumbnail,
                                 SecureBytes& password, PrngState& prng, CurrentMovie& movie,
                                 const WriteCallbacks& callbacks);

// Copies exactly `size` bytes from in's position to out's position, each XORed with the next
// byte of ctr's keystream, in chunks. A source that ends early is a ReadError.
WriteOutcome XorCopy(QIODevice& in, QIODevice& out, int64_t size, CtrState& ctr, const WriteCallbacks& callbacks);

// Reads the decrypted movie block of an unlocked container at any position. Each reader owns
// its keystream; reads stop at the end of the movie block, so no trailer byte is ever served.
class MovieReader {
public:
    MovieReader(ByteSource& file, const CurrentMovie& movie);
    int64_t size() const { return size_; }
    // Reads up to out.size() plain bytes from movie position pos; returns the count.
    size_t read(int64_t pos, std::span<uint8_t> out);

private:
    ByteSource& file_;
    int64_t offset_, size_;
    CtrState ctr_;
    int64_t streamPos_ = 0; // keystream position of the next CtrXor byte
};

// Size of each read/XOR/write step of the long loops.
constexpr size_t ChunkSize = 1 << 20;

} // namespace hv
