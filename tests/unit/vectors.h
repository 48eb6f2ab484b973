// Readers for the NIST CAVP response files (KEY = ..., blank line between records) and hex.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hvtest {

inline std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

using Record = std::map<std::string, std::string>;

// Every record of the file; "section" holds the [NAME] it stood under.
inline std::vector<Record> ReadRsp(const std::string& path) {
    std::ifstream in(path);
    std::vector<Record> records;
    Record cur;
    std::string section, line;
    auto flush = [&] {
        if (!cur.empty()) {
            cur["section"] = section;
            records.push_back(cur);
        }
        cur.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            flush();
            section = line;
            continue;
        }
        auto eq = line.find(" = ");
        if (eq != std::string::npos) cur[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return records;
}

} // namespace hvtest
