#include "Platform/foundation/ListFormatter.hpp"

#include <gtest/gtest.h>

using platform::foundation::ListFormatter;
using platform::foundation::Locale;

TEST(ListFormatterTests, JoinsItemsWithTheLocalesAndList) {
    struct Case {
        const char* locale;
        std::vector<std::string> items;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"en_US", {}, ""},
        {"en_US", {"Anime"}, "Anime"},
        {"en_US", {"Anime", "4K"}, "Anime and 4K"},
        {"en_US", {"Anime", "4K", "Red"}, "Anime, 4K, and Red"},
        {"en_GB", {"Anime", "4K", "Red"}, "Anime, 4K and Red"},
        {"de_DE", {"Anime", "4K", "Rot"}, "Anime, 4K und Rot"},
        {"fr_FR", {"Anime", "4K", "Rouge"}, "Anime, 4K et Rouge"},
        // Text that is not plain ASCII goes through whole.
        {"de_DE", {"Straße", "Ölbild"}, "Straße und Ölbild"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListFormatter::localizedString(c.items, Locale(c.locale)), c.expected) << c.locale;
}
