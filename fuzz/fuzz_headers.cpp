// Container headers from hostile bytes: the reader, then reads of the movie block it accepted.
#include <cstdint>
#include <vector>

#include "core/container.h"

namespace {
struct QuietSink : hv::MessageSink {
    void error(const QString&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hv::MemorySource file({data, size});
    QuietSink sink;
    for (bool selfPlaying : {false, true}) {
        hv::CurrentMovie movie;
        if (!hv::ReadMovieHeaders(file, QStringLiteral("fuzz"), selfPlaying, movie, sink)) continue;
        hv::TryPassword(movie, "password");
        hv::MovieReader reader(file, movie);
        std::vector<uint8_t> buf(4096);
        for (int64_t pos : {int64_t(0), reader.size() / 2, reader.size() - 1, reader.size()}) reader.read(pos, buf);
    }
    return 0;
}
