#pragma once

// The application's named colours: the table "Colors.json" of the main bundle's resources, one
// entry per name with a "light" and a "dark" value ("#RRGGBB" or "#RRGGBBAA"). A name the table
// does not hold, or a table that cannot be read, gives clear (and one warning in the log).

#include "Platform/declarative/Declarative.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

/// The colour of `name` in the main bundle's table, light and dark.
platform::declarative::Color namedColor(std::string_view name);
/// The colour of `name` in the table at `file`.
platform::declarative::Color namedColor(std::string_view name, const std::filesystem::path& file);
/// "#RRGGBB" or "#RRGGBBAA" as an sRGB colour; nothing for any other text.
std::optional<platform::graphics::Color> parseHexColor(std::string_view text);

} // namespace marivolt
