// The ProductName of a program's version resource, read without loading the program: from the
// resource section of a Windows PE file (32- or 64-bit) or from the section ".versioninfo" of
// an ELF file, which holds the same bytes as a PE version resource. Reads are bounded: the
// reader seeks to what it needs and reads at most VersionInfoReadBudget bytes of a file.
#pragma once

#include <QString>

#include "bytes.h"

namespace hv {

constexpr int64_t VersionInfoReadBudget = 60 * 1024;
inline constexpr char SelfPlayingProductName[] = "HlvntExe";

// Empty when the file has no version resource, no translation entry or no ProductName.
QString ReadProductString(ByteSource& file);
QString ReadProductString(const QString& path);

// True exactly when the ProductName is "HlvntExe" (whole, case-sensitive).
bool IsSelfPlayingMovie(const QString& path);

} // namespace hv
