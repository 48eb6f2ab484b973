// The kernel's flags of the mapping that holds an address, read from /proc/self/smaps: "lo"
// locked in RAM, "dd" left out of core dumps.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The VmFlags of the mapping holding p; empty when no mapping holds it.
inline std::set<std::string> VmFlagsOf(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') > line.find('-')) {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::set<std::string> flags;
            for (std::string w; words >> w;) flags.insert(w);
            return flags;
        }
    }
    return {};
}

// Locked and left out of dumps, the way every secret is kept.
inline bool InSecurePages(const void* p) {
    const auto flags = VmFlagsOf(p);
    return flags.count("lo") && flags.count("dd");
}
