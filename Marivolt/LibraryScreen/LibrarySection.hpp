#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace marivolt {

// The two sections of the library screen; the raw value is stored and printed in logs.
enum class LibrarySection { all, favorites };

namespace library_section {
inline const std::vector<LibrarySection>& allCases() {
    static const std::vector<LibrarySection> cases{LibrarySection::all, LibrarySection::favorites};
    return cases;
}
inline std::string_view rawValue(LibrarySection section) {
    return section == LibrarySection::all ? "All" : "Favorites";
}
inline std::optional<LibrarySection> fromRawValue(std::string_view raw) {
    if (raw == "All")
        return LibrarySection::all;
    if (raw == "Favorites")
        return LibrarySection::favorites;
    return std::nullopt;
}
} // namespace library_section

} // namespace marivolt
