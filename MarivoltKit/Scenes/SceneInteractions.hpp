#pragma once

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

/// The interaction names a scene package declares for itself in its "scene.json" (for example
/// "cursor" or "sound"), read when the library installs the package.
namespace SceneInteractions {

/// The largest "scene.json" read; a larger file is passed over as unreadable.
inline constexpr std::uint64_t maxSceneFileBytes = std::uint64_t{1} << 20;

/// The sorted names declared by the package in `folder`, or nothing. When the folder is named
/// "package", its parent's "scene.json" is tried first, then the folder's own. The first file
/// that holds a JSON object decides, even when it declares nothing.
std::optional<std::vector<std::string>> declared(const platform::foundation::URL& folder);

/// An object gives its member names, an array of texts its distinct texts, both sorted in
/// ascending code-point order; anything else (a missing value included) gives nothing.
std::optional<std::vector<std::string>> names(const platform::foundation::Json* value);

} // namespace SceneInteractions

} // namespace marivolt
