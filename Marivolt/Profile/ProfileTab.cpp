/*
 * Maps the profile tabs to their raw values and back, with the switch as the single source of the
 * texts.
 */
#include "Marivolt/Profile/ProfileTab.hpp"

namespace marivolt {

const char* rawValue(ProfileTab tab) {
    switch (tab) {
    case ProfileTab::submissions:
        return "Submissions";
    case ProfileTab::favorites:
        return "Favorites";
    case ProfileTab::uploads:
        return "My Uploads";
    }
    return "Submissions";
}

std::optional<ProfileTab> profileTabFromRawValue(std::string_view text) {
    // Compares whole strings with case, so "my uploads" finds no tab.
    for (auto tab : {ProfileTab::submissions, ProfileTab::favorites, ProfileTab::uploads})
        if (text == rawValue(tab))
            return tab;
    return std::nullopt;
}

} // namespace marivolt
