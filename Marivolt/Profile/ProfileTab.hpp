#pragma once

#include <optional>
#include <string_view>

namespace marivolt {

// The profile screen's tabs, in picker order; the raw values are the titles' localization keys.
// The screen starts on `submissions` and offers `uploads` on the signed-in user's own profile only.
enum class ProfileTab { submissions, favorites, uploads };

const char* rawValue(ProfileTab tab);
// Exactly the three raw values.
std::optional<ProfileTab> profileTabFromRawValue(std::string_view rawValue);

} // namespace marivolt
