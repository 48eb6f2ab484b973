// The eight toolbar pictures, drawn at run time so they stay sharp at any scale. Each uses
// saturated colours with a dark outline, which reads on light and on dark themes alike.
#pragma once

#include <QIcon>

namespace hv {

enum class ToolbarPicture { Favorites, Add, Load, Play, Encrypt, Delete, Thumb, ClearQueue };

QIcon ToolbarIcon(ToolbarPicture picture);

} // namespace hv
