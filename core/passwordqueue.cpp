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

// A password that Windows-1252 cannot hold fits no container.
bool Fits(CurrentMovie& movie, const QString& password) {
    auto bytes = ToWindows1252(password);
    if (!bytes) return false;
    bool fits = TryPassword(movie, *bytes);
    BlankSecret(*bytes);
    return fits;
}

} // namespace

void PasswordQueue::add(const QString& password) {
    const QCollator collator = CaseBlindCollator();
    auto at = std::lower_bound(items_.begin(), items_.end(), password,
                               [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (at != items_.end() && collator.compare(*at, password) == 0) return;
    items_.insert(at, password);
}

void PasswordQueue::clear() {
    for (QString& p : items_) BlankSecret(p);
    items_.clear();
}

bool UnlockMovie(const QString& path, CurrentMovie& movie, PasswordQueue& queue, Prompt& prompt) {
    if (!ReadMovieHeaders(path, HasExeExtension(path), movie, prompt)) return false;
    for (const QString& queued : queue.passwords())
        if (Fits(movie, queued)) return true;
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
        if (prompt.message(MsgIcon::Error, QStringLiteral("Password is incorrect. Try again?"), MsgButtons::YesNo) !=
            MsgResult::Yes)
            return false;
    }
}

} // namespace hv
