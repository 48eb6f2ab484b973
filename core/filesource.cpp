/*
 * Reads a regular file at any position, with an optional limit on the total bytes served. open()
 * must succeed first; until then readAt() gives 0.
 */
#include "filesource.h"

#include "paths.h"

namespace hv {

FileSource::FileSource(const QString& path, int64_t budget) : path_(path), budget_(budget) {}

bool FileSource::open() {
    // Other programs may go on reading and writing the file meanwhile.
    openError_ = OpenRegularFile(LocalPathBytes(path_), file_, true);
    if (openError_ != ReadOpenError::None) return false;
    size_ = file_.size();
    return true;
}

QString FileSource::openFailure() const {
    if (openError_ == ReadOpenError::NotRegular) return ReadOpenErrorText(openError_, 0, ShownPath(path_));
    return QStringLiteral("Error opening ") + ShownPath(path_);
}

size_t FileSource::readAt(int64_t pos, std::span<uint8_t> out) {
    if (!file_.isOpen() || pos < 0 || pos >= size_) return 0;
    size_t want = out.size();
    // A negative budget means no limit. With a budget of 100 and 60 bytes already read, a request
    // for 64 is cut to 40; once it is used up, every read gives 0.
    if (budget_ >= 0) want = size_t(std::min<int64_t>(int64_t(want), std::max<int64_t>(0, budget_ - read_)));
    if (want == 0 || !file_.seek(pos)) return 0;
    qint64 got = file_.read(reinterpret_cast<char*>(out.data()), qint64(want));
    if (got <= 0) return 0;
    // Counts the bytes got, not those asked for, so a short read uses up no more than it gave.
    read_ += got;
    return size_t(got);
}

} // namespace hv
