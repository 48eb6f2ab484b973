// Every event the program's loop hands out stirs the random generator's pool with a timer
// byte, so salts and nonces depend on when the user did what.
#pragma once

#include <QObject>

#include "core/prng.h"

namespace hv {

class StirFilter : public QObject {
public:
    StirFilter(PrngState& prng, QObject* parent = nullptr) : QObject(parent), prng_(prng) {}
    bool eventFilter(QObject*, QEvent*) override {
        PrngStir(prng_);
        return false;
    }

private:
    PrngState& prng_;
};

} // namespace hv
