/*
 * Picks the colour a movie name is painted in. The two text-colour functions hand ListTextColor
 * the stored value, the same field of a default-constructed Settings, and the palette's active
 * base colour. Only a stored value equal to that default and too faint is changed. Nothing is
 * cached, so each call sees the current palette.
 */
#include "listcolors.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace hv {

namespace {

constexpr double WantedContrast = 4.5;

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

QColor ListBackground() { return QGuiApplication::palette().color(QPalette::Active, QPalette::Base); }

} // namespace

// The low byte is red: 0x00FF0000 gives red 0, green 0, blue 255.
QColor FromWindowsColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ListTextColor(uint32_t stored, uint32_t builtIn, const QColor& background) {
    const QColor color = FromWindowsColor(stored);
    if (stored != builtIn || ContrastRatio(color, background) >= WantedContrast) return color;
    // Towards white over a dark background, towards black over a light one: the lightness
    // closest to the colour's own that reaches the contrast, found by halving.
    const bool lighten = ContrastRatio(Qt::white, background) > ContrastRatio(Qt::black, background);
    float hue = 0, saturation = 0, lightness = 0, alpha = 0;
    color.getHslF(&hue, &saturation, &lightness, &alpha);
    // The far end passes from the start, since the better of white and black reaches at least the
    // square root of 21, about 4.58, on any background. Each halving keeps near failing and far
    // passing, so far is returned.
    float near = lightness, far = lighten ? 1.0f : 0.0f;
    for (int i = 0; i < 24; ++i) {
        const float mid = (near + far) / 2;
        if (ContrastRatio(QColor::fromHslF(hue, saturation, mid), background) >= WantedContrast)
            far = mid;
        else
            near = mid;
    }
    return QColor::fromHslF(hue, saturation, far);
}

QColor EncryptedMovieTextColor(const Settings& settings) {
    return ListTextColor(settings.EncryptedMovieColor, Settings{}.EncryptedMovieColor, ListBackground());
}

QColor OtherMovieTextColor(const Settings& settings) {
    return ListTextColor(settings.OtherMovieColor, Settings{}.OtherMovieColor, ListBackground());
}

} // namespace hv
