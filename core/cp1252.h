// Passwords become key bytes in Windows-1252 on every system, so containers move between them.
#pragma once

#include <optional>
#include <QString>
#include <string>

#include "securemem.h"

namespace hv {

// The text as Windows-1252 bytes, in secure memory (the text is a password); nullopt when a
// character has no byte there.
std::optional<SecureBytes> ToWindows1252(QStringView text);
QString FromWindows1252(const std::string& bytes);

// Said when a new password has a character that Windows-1252 cannot hold.
inline QString UnusablePasswordMessage() {
    return QStringLiteral("The password has characters that cannot be used (only Windows-1252 characters can)");
}

// Overwrites a secret with as many spaces as it has characters.
void BlankSecret(std::string& s);
void BlankSecret(SecureBytes& s);
void BlankSecret(QString& s);

} // namespace hv
