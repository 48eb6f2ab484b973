/*
 * Unlocks a movie with a password that fitted an earlier one, or failing that with one the user
 * types. UnlockMovie reads the headers first because every attempt runs against that movie, then
 * tries the queue, then loops on the prompt. Only a typed password that fits reaches the queue, so
 * wrong guesses are not kept.
 */
#include "passwordqueue.h"

#include <algorithm>
#include <QCollator>
#include <QFileInfo>

#include "cp1252.h"

namespace hv {

namespace {

QCollator CaseBlindCollator() {
    QCollator c; // the user's locale
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

QStringView View(const SecureText& text) { return QStringView(text.data(), qsizetype(text.size())); }

// A password that Windows-1252 cannot hold fits no container.
bool Fits(CurrentMovie& movie, QStringView password) {
    auto bytes = ToWindows1252(password);
    return bytes && TryPassword(movie, *bytes);
}

} // namespace

void PasswordQueue::add(const QString& password) {
    const QCollator collator = CaseBlindCollator();
    // The binary search holds only while items_ is sorted by this same collation, so lookup and
    // insertion share one collator.
    auto at = std::lower_bound(items_.begin(), items_.end(), password,
                               [&](const SecureText& a, const QString& b) { return collator.compare(View(a), b) < 0; });
    // With "Alpha" queued, "ALPHA" stops here, and later movies are tried with the first spelling
    // only.
    if (at != items_.end() && collator.compare(View(*at), password) == 0) return;
    items_.insert(at, SecureText(password.utf16(), password.utf16() + password.size()));
}

void PasswordQueue::clear() { items_.clear(); } // each text is overwritten as its memory is freed

bool UnlockMovie(const QString& path, CurrentMovie& movie, PasswordQueue& queue, Prompt& prompt) {
    if (!ReadMovieHeaders(path, HasExeExtension(path), movie, prompt)) return false;
    for (const SecureText& queued : queue.passwords())
        if (Fits(movie, View(queued))) return true;
    const QString caption = QFileInfo(path).fileName();
    for (;;) {
        std::optional<QString> typed = prompt.password(caption);
        if (!typed) return false;
        QString password = *typed;
        BlankSecret(*typed);
        if (Fits(movie, password)) {
            queue.add(password);
            BlankSecret(password);
            return true;
        }
        BlankSecret(password);
        // Any answer but Yes, a closed box included, ends the attempt.
        if (prompt.message(MsgIcon::Error, QStringLiteral("Password is incorrect. Try again?"), MsgButtons::YesNo) !=
            MsgResult::Yes)
            return false;
    }
}

} // namespace hv
