// The colours of movie names in the File Tree and the Movie Bin. A colour still at its built-in
// value (blue for movies, red for encrypted ones) is drawn in a shade of the same hue that stands
// out from the list's background by at least the 4.5:1 contrast of WCAG, on a dark theme as on a
// light one; a colour the user chose is drawn as chosen. The stored values never change.
#pragma once

#include <QColor>

#include <cstdint>

#include "core/settings.h"

namespace hv {

// A stored 0x00BBGGRR colour.
QColor FromWindowsColor(uint32_t c);

// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour a stored value is drawn in over `background`: the value itself, unless it is the
// built-in one, which is lightened or darkened (same hue and saturation) just enough for 4.5:1.
QColor ListTextColor(uint32_t stored, uint32_t builtIn, const QColor& background);

// The colours of a movie's name over the lists' background (the application palette's base).
QColor EncryptedMovieTextColor(const Settings& settings);
QColor OtherMovieTextColor(const Settings& settings);

} // namespace hv
