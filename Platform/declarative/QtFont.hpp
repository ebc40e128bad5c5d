#pragma once

// The Qt side of this layer's fonts, apart from Text.hpp so that the views' headers do not bring
// Qt's font and string headers into every file that draws a text: the text views, the styled text
// and their tests include it.

#include "Platform/declarative/Drawing.hpp"

#include <QFont>
#include <QString>

namespace platform::declarative {

/// The Qt font for a font of this layer (Inter, DejaVu Sans Mono or DejaVu Serif by design),
/// loaded from its files the first time, so pictures never depend on fontconfig's choice.
QFont qtFont(const Font& font);
/// The family names the loaded font files gave ("Inter", ...); empty where a file is missing.
QString systemFontFamily(FontDesign design);

} // namespace platform::declarative
