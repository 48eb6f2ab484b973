// An output file that appears under its name only when complete: it is written to a temporary
// file in the target folder and moved onto the name on commit. Until then a file that is to be
// replaced stays untouched; on failure or cancel the temporary file is removed.
#pragma once

#include <QString>
#include <QTemporaryFile>

namespace hv {

class SafeOutputFile {
public:
    explicit SafeOutputFile(const QString& target);
    ~SafeOutputFile();
    bool open();
    QFile& file() { return temp_; }
    // executable: the finished file may be run by its owner (a self-playing movie).
    bool commit(bool executable);
    void discard();

private:
    QString target_;
    QTemporaryFile temp_;
    bool done_ = false;
};

// True when both paths name the same existing file (also through links).
bool SameFile(const QString& a, const QString& b);

} // namespace hv
