/*
 * Builds one column from two kinds of input: a manifest made up in the code, which drives the
 * settings form, and the catalog's wallpapers, which feed the favourite buttons and the related
 * view. The settings part comes first and needs no catalog, so it is drawn even when there are no
 * wallpapers. Everything after it treats the first wallpaper as the subject and the remaining ones
 * as candidates.
 */
#include "Marivolt/ComponentGallery/DetailExtrasPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/WallpaperDetail/DetailFavoriteButton.hpp"
#include "Marivolt/WallpaperDetail/FavoriteButton.hpp"
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsView.hpp"
#include "Marivolt/WallpaperDetail/SceneSettingsView.hpp"
#include "Platform/cloud/Record.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;
using gallery::heading;
using Type = ManifestSetting::ValueType;

namespace {

// Each default lies inside its own limits: 40 within 0 to 100, 0.6 within 0 to 1, and "calm" is
// one of the listed options. Keep that so when changing a value.
MarivoltPackageManifest galleryManifest() {
    // Fills only the fields that all five settings share. Bounds, options and the accent flag
    // belong to single types and are set on the returned value afterwards.
    auto setting = [](std::string name, std::string title, Type type, SettingValue value) {
        ManifestSetting s;
        s.name = std::move(name);
        s.title = std::move(title);
        s.type = type;
        s.defaultValue = std::move(value);
        return s;
    };
    MarivoltPackageManifest manifest;
    auto count = setting("count", "Particles", Type::integer, SettingValue::number(40));
    count.minimum = 0;
    count.maximum = 100;
    auto glow = setting("glow", "Glow", Type::number, SettingValue::number(0.6));
    glow.minimum = 0;
    glow.maximum = 1;
    auto mode = setting("mode", "Mood", Type::choice, SettingValue::string("calm"));
    mode.options = std::vector<std::string>{"calm", "storm", "dream"};
    auto tint = setting("tint", "Tint", Type::color, SettingValue::string("accent"));
    tint.accent = true;
    // The braces copy the settings, so a change made to count, glow, mode or tint below this line
    // would not reach the manifest.
    manifest.settings = {count, glow, setting("trails", "Trails", Type::boolean, SettingValue::boolean(true)),
                         mode, tint};
    return manifest;
}

} // namespace

AnyView DetailExtrasPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    std::vector<AnyView> parts{
        heading("Scene settings"),
        AnyView(SceneSettingsView(sceneID, galleryManifest(),
                                  SceneSettingsPreferences::shared().shared_from_this()))
            .padding(16)
            .frame(300, std::nullopt)
            .background(AnyView(dv::RoundedRectangle(10).fill(
                dv::Color::system(platform::ui::SystemColor::controlBackground))))};
    // This return must stay ahead of the call to front(), which is undefined on an empty vector.
    if (wallpapers.empty()) {
        parts.push_back(AnyView(dv::Text::verbatim("The catalog has no wallpapers yet.")));
        return AnyView(dv::VStack(dv::HorizontalAlignment::leading, 14, std::move(parts))).padding(24);
    }
    const auto& first = wallpapers.front();
    parts.push_back(heading("Favourite buttons: " + first.title));
    parts.push_back(AnyView(
        dv::HStack(dv::VerticalAlignment::center, 14,
                   {AnyView(FavoriteButton(first.identifier))
                        .padding(6)
                        .background(AnyView(dv::RoundedRectangle(6).fill(dv::Color::sRGB(0.15, 0.16, 0.2)))),
                    AnyView(DetailFavoriteButton(first.identifier))})));

    // The related wallpapers of the first one, the others standing for the detail screen's items.
    auto record = platform::cloud::Record::make(MarivoltRecord::recordType,
                                                platform::cloud::RecordID(first.identifier));
    // The record is filled in memory from the wallpaper's identifier and title. The keyword is
    // fixed text, the same whichever wallpaper comes first.
    MarivoltRecord marivolt(record);
    marivolt.setTitle(first.title);
    marivolt.setKeywords(std::vector<std::string>{"gradient"});
    std::vector<MarivoltCatalogItem> items;
    // Starts at 1 so that the subject is not offered as related to itself. Three wallpapers give
    // two items; a single one gives an empty list.
    for (std::size_t i = 1; i < wallpapers.size(); ++i) {
        MarivoltCatalogItem item;
        item.marivoltId = wallpapers[i].identifier;
        item.title = wallpapers[i].title;
        // A wallpaper without a thumbnail identifier of its own is looked up by its main
        // identifier instead.
        item.thumbnailId = wallpapers[i].thumbnailIdentifier.empty() ? wallpapers[i].identifier
                                                                     : wallpapers[i].thumbnailIdentifier;
        items.push_back(std::move(item));
    }
    // The identity follows the subject: when another wallpaper becomes the first, this counts as a
    // different view and not as an update of the old one.
    parts.push_back(AnyView(RelatedMarivoltsView(marivolt, std::move(items)))
                        .id(dv::IdentityValue(first.identifier))
                        .frame(dv::FlexibleFrame{.minWidth = 0, .maxWidth = dv::infinity}));
    return AnyView(dv::ScrollView(
        AnyView(dv::VStack(dv::HorizontalAlignment::leading, 14, std::move(parts))).padding(24)));
}

} // namespace marivolt
