/*
 * Builds a wallpaper settings object by hand and checks the text lines `settingsListing` makes of
 * it. The helpers nest dictionaries in the shape the listing walks: the object's `box` holds
 * panes, a pane holds groups, and a group holds items with a name and a thumbnail. One item has an
 * image and the other a button, so both forms of the thumbnail field are covered.
 */
#include "Platform/host/SettingsViewModelsListing.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

#include <gtest/gtest.h>

using namespace platform::host;
namespace objc = platform::host::objc;

namespace {

objc::Value dict(std::map<std::string, objc::Value, std::less<>> entries) {
    return objc::Dictionary::make(std::move(entries));
}

objc::Value item(const std::string& name, objc::Value thumbnail) {
    return dict({{"localizedName", name}, {"thumbnail", thumbnail}});
}

// The group's id sits one dictionary deeper than its order, as `id` within `id`. The sort id is
// fixed, which is why both expected lines carry the same `sort=`.
objc::Value group(const std::string& id, std::int64_t order, objc::Array items) {
    return dict({{"id", dict({{"id", id}})},
                 {"sortID", dict({{"id", "com.apple.wallpaper.aerials"}})},
                 {"sortOrder", order},
                 {"items", items}});
}

} // namespace

TEST(SettingsViewModelsListingTests, ListsEveryItemOfBothPanesWithItsThumbnailPath) {
    // The class registry is shared by the whole process, so it is emptied first, and the payload
    // classes are registered before an instance is made by class name.
    objc::ClassRegistry::shared().removeAll();
    objc::registerWallpaperPayloadClasses();
    const auto image = dict({{"image", dict({{"url", dict({{"relative", "file:///tmp/a%20b.png"}})}})}});
    // The button's kind is the key under `_0`; its value is empty.
    const auto button = dict({{"customButton", dict({{"_0", dict({{"shuffleColorsButton", dict({})}})}})}});
    const auto pane =
        dict({{"groups", objc::Array{group("marivolt-group", -50, {item("Marivolt", image)})}}});
    const auto other = dict({{"groups", objc::Array{group("g", 3, {item("Shuffle", button)})}}});
    auto object = objc::ClassRegistry::shared().makeBareInstance("WallpaperSettingsViewModelsXPC");
    object->set("box", dict({{"desktop", pane}, {"screenSaver", other}}));

    EXPECT_EQ(
        settingsListing("com.x", object),
        (std::vector<std::string>{"com.x pane=desktop group=marivolt-group sort=com.apple.wallpaper.aerials "
                                  "order=-50 name=Marivolt thumbnail=/tmp/a b.png",
                                  "com.x pane=screenSaver group=g sort=com.apple.wallpaper.aerials order=3 "
                                  "name=Shuffle thumbnail=button:shuffleColorsButton"}));
    // Panes without groups list nothing; no object, or one without its tree, says so.
    object->set("box", dict({{"desktop", dict({{"groups", objc::Array{}}})}}));
    EXPECT_TRUE(settingsListing("com.x", object).empty());
    EXPECT_EQ(settingsListing("com.x", objc::Value()), std::vector<std::string>{"com.x no view models"});
    EXPECT_EQ(settingsListing(
                  "com.x", objc::ClassRegistry::shared().makeBareInstance("WallpaperSettingsViewModelsXPC")),
              std::vector<std::string>{"com.x no view models"});
    // Leaves no classes behind for other tests in the same process.
    objc::ClassRegistry::shared().removeAll();
}
