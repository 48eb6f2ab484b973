// The one way the program writes a file (containers, movies, thumbnails, lists). The output is
// written to a temporary file in the target folder and takes its name only when complete and
// on the disk. Before anything is created it is refused when it would replace one of the
// command's own inputs (under any name: another spelling, a hard or symbolic link), when it is
// a folder, and, unless replacing was asked for, when the name is taken. The name is then given
// by a rename that never replaces, so a file that appears under it meanwhile stays untouched.
// On failure or cancel the temporary file is removed and a file that was to be replaced stays
// as it was.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace hv {

struct OutputRules {
    QStringList inputs;   // the files the command reads; empty entries are ignored
    bool replace = false; // an existing file of the name may be replaced (--force, or confirmed)
    // A file that is replaced hands its permissions on (a list the user shared stays shared);
    // otherwise, and for a new file, the output is the owner's only.
    bool keepReplacedMode = false;
};

enum class OutputError { None, SameAsInput, IsFolder, Exists, Create, Write };

// The message for the user, naming the output: "Output file is the same as the source file: ",
// "Output is a folder, not a file: ", "File already exists: ", "Error creating ", "Error writing to ".
QString OutputErrorText(OutputError error, const QString& target);

// The refusals that need nothing created; what SafeOutputFile::open checks first. Lets a
// command refuse before it asks or reads anything.
OutputError CheckOutputFile(const QString& target, const OutputRules& rules);

class SafeOutputFile {
public:
    SafeOutputFile(const QString& target, OutputRules rules);
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    OutputError check() const { return CheckOutputFile(target_, rules_); }
    // check(), then creates the file that is written: one without a name where the file system
    // can make it (nothing is left if the program is killed), else a hidden temporary file
    // beside the target, ".NAME.XXXXXX.part".
    OutputError open();
    QFile& file() { return file_; }
    // Writes the file through to the disk, gives it its name and syncs the folder.
    // executable: the finished file may be run by its owner (a self-playing movie).
    OutputError commit(bool executable);
    void discard();

private:
    OutputError nameUnnamedFile();

    QString target_;
    OutputRules rules_;
    QFile file_;
    QString tempName_; // the named temporary file while there is one
    bool unnamed_ = false, done_ = false;
};

// True when both paths name the same existing file (also through links).
bool SameFile(const QString& a, const QString& b);

} // namespace hv
