// The passwords that fitted a movie in this run, tried first for every further movie, so a
// collection under one password is unlocked once. Nothing stores them; they are kept in secure
// memory (locked, out of core dumps) and overwritten when cleared and when the program ends.
#pragma once

#include <functional>
#include <QStringView>
#include <vector>

#include "container.h"
#include "prompt.h"

namespace hv {

class PasswordQueue {
public:
    ~PasswordQueue() { clear(); }

    // Keeps the queue sorted by the user's locale without regard to letter case; a password
    // equal to a queued one but for letter case leaves the queue as it is.
    void add(const QString& password);
    void clear(); // overwrites every password
    const std::vector<SecureText>& passwords() const { return items_; }
    bool isEmpty() const { return items_.empty(); }

private:
    std::vector<SecureText> items_;
};

// Reads the movie's headers and finds its password: first in the queue, then by asking until
// the user gives up. True when movie.key and the headers belong to the file. A password typed
// that fits joins the queue.
bool UnlockMovie(const QString& path, CurrentMovie& movie, PasswordQueue& queue, Prompt& prompt);

} // namespace hv
