#pragma once

// The gallery's "hero" page: the atmospheric hero scroll view over the hero items of the
// catalog's Discover feed, their large stills as the atmosphere's artwork and as the hero
// media (cross-fading as the hero pages), the hero carousel (the stills as its pages, the
// items' titles and a button as its overlays, its previous and next buttons) and rows of
// catalog cards below. The atmosphere flows out of the hero, cross-fades while the carousel
// pages and tints as the page scrolls. Each change of the items the atmosphere shows is logged ("Hero page
// atmosphere shows ...").

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <string>
#include <vector>

namespace marivolt {

struct HeroPageItem {
    std::string id;
    std::string title;
    std::shared_ptr<const platform::graphics::Image> still; // null until loaded
    bool operator==(const HeroPageItem&) const = default;
};

// The hero items with their stills, loaded once each through the gallery catalog's source.
class HeroPageModel : public platform::reactive::ObservableObject,
                      public std::enable_shared_from_this<HeroPageModel> {
public:
    static std::shared_ptr<HeroPageModel> make(std::shared_ptr<GalleryCatalog> catalog);
    std::vector<HeroPageItem> items() const { return items_.get(); }
    // Lists the feed's hero items again (the feed may have arrived since) and loads the stills
    // not loaded yet.
    void reload();

private:
    explicit HeroPageModel(std::shared_ptr<GalleryCatalog> catalog) : catalog_(std::move(catalog)) {}

    std::shared_ptr<GalleryCatalog> catalog_;
    platform::reactive::Published<std::vector<HeroPageItem>> items_{*this, {}};
    std::vector<platform::core::TaskHandle<void>> loads_;
};

// The page's configuration (the benchmark draws the same).
AtmosphericHeroScrollConfiguration heroPageConfiguration();

struct HeroPage : platform::declarative::View<HeroPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::StateObject<HeroPageModel> model;
    explicit HeroPage(std::shared_ptr<GalleryCatalog> source)
        : catalog(source), model([source] { return HeroPageModel::make(source); }) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
