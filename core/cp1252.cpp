/*
 * Converts text to and from single bytes through the table High, which covers 0x80 to 0x9F; other
 * bytes equal their character code. The overloads of BlankSecret() put spaces over a secret and
 * keep its length.
 */
#include "cp1252.h"

#include <algorithm>

namespace hv {
namespace {

// Characters of 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value,
// as Windows does when it converts them.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::optional<SecureBytes> ToWindows1252(QStringView text) {
    SecureBytes out;
    // Each UTF-16 unit gives at most one byte, so out need not grow.
    out.reserve(size_t(text.size()));
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(uint8_t(c));
            continue;
        }
        // The index in High is the byte's distance from 0x80: U+20AC is at 0 and gives 0x80,
        // U+0178 is at 31 and gives 0x9F. Surrogates are not in the table, so such characters give
        // nullopt.
        int found = -1;
        for (int k = 0; k < 32; ++k)
            if (High[k] == c) found = k;
        if (found < 0) return std::nullopt;
        out.push_back(uint8_t(0x80 + found));
    }
    return out;
}

QString FromWindows1252(const std::string& bytes) {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (unsigned char b : bytes) out.append(QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b)));
    return out;
}

void BlankSecret(std::string& s) {
    // volatile keeps the compiler from dropping writes to a string that is not read again.
    volatile char* p = s.data();
    for (size_t k = 0; k < s.size(); ++k) p[k] = ' ';
}

void BlankSecret(SecureBytes& s) { std::fill(s.begin(), s.end(), uint8_t(' ')); }

void BlankSecret(QString& s) { s.fill(QLatin1Char(' ')); }

} // namespace hv
