// Reading and writing the Settings record and the window geometry. Every value is stored as
// text; reading never fails: a missing value, or one that does not parse, gives the default.
#pragma once

#include <memory>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "settings.h"

namespace hv {

// A line ends at CR, LF or CR LF; a final line end adds no empty item.
QStringList SplitSettingLines(const QString& text);
// Each item followed by CR LF, as the list values are stored.
QString JoinSettingLines(const QStringList& items);

void LoadSettings(QSettings& store, Settings& settings, WindowGeometry& geometry);
// Writes every value, ProgramPath first; never refuses (the main window must still close).
void SaveSettings(QSettings& store, const Settings& settings, const WindowGeometry& geometry,
                  const QString& programPath);

// The program's own store: the registry key Software\Oskarel\Halvanto on Windows,
// ~/.config/Oskarel/Halvanto.conf elsewhere.
std::unique_ptr<QSettings> OpenSettingsStore();

} // namespace hv
