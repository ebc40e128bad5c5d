#pragma once

// The scroll frame of the modern Discover page: a paged hero carousel at the top and the page's
// shelves below it, over an atmosphere made from the hero artworks. It wraps the atmospheric
// hero scroll view, owns the page's atmosphere store (made once per identity, capacity 32) and
// viewport tracker, and turns two numbers into everything that moves: the hero's fractional page
// (which artwork's canvas colour, and how far towards the next) and the shelf reveal (how far the
// page has scrolled from the hero to the shelves, 0 ... 1, in steps of 0.01).
//
// "noAtmosphere" and "flatAtmosphere" switch the store off and empty it (the background is then
// the fallback canvas colour); "freezeAtmosphere" stops the reveal from following the scroll.
// Main thread only.

#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"
#include "Marivolt/DiscoverHero/DiscoverAtmosphereViewport.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// How opaque the shelves' surface is while the hero gives way to them (0 ... 1), for what in the
// shelves fades in with it (the section bands). It is 1 outside the modern frame, and on the
// frame's old path (below) the frame sets it over its shelves at each step of the reveal.
struct DiscoverShelfSurfaceOpacityKey {
    using Value = double;
    static double defaultValue() { return 1; }
};

// The reveal fraction as the scroll last wrote it (0 ... 1, in hundredths). Only the views that
// read it observe it (the shelves' surface and its bands below), so a step of the reveal
// evaluates them and the hero's background, not the frame, its scroll view, its hero or its rows.
class DiscoverShelfReveal : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<double> fraction{*this, 0.0};
};

// Where the surface opacity comes from inside the modern frame: its reveal object and whether the
// frame has hero items (without, the surface is whole). The frame sets it once over its shelves;
// it stays equal from step to step, so a step of the reveal walks none of the shelves' views.
struct DiscoverShelfSurfaceSource {
    std::shared_ptr<DiscoverShelfReveal> reveal;
    bool hasItems = false;
    bool operator==(const DiscoverShelfSurfaceSource&) const = default;
};
struct DiscoverShelfSurfaceSourceKey {
    using Value = DiscoverShelfSurfaceSource;
    static Value defaultValue() { return {}; }
};

// `content` made with the surface opacity shown now, and made again whenever it changes: from the
// surface source when there is one (observing its reveal), else from the surface opacity value.
struct DiscoverShelfSurface : platform::declarative::View<DiscoverShelfSurface> {
    std::function<platform::declarative::AnyView(double surfaceOpacity)> content;
    platform::declarative::Environment<DiscoverShelfSurfaceOpacityKey> surfaceOpacity;
    platform::declarative::Environment<DiscoverShelfSurfaceSourceKey> source;

    explicit DiscoverShelfSurface(std::function<platform::declarative::AnyView(double)> content_)
        : content(std::move(content_)) {}

    platform::declarative::AnyView body() const;
};

// `content` at the surface opacity of `reveal`, evaluated again at each of its steps.
struct DiscoverShelfSurfaceReader : platform::declarative::View<DiscoverShelfSurfaceReader> {
    std::function<platform::declarative::AnyView(double surfaceOpacity)> content;
    platform::declarative::ObservedObject<DiscoverShelfReveal> reveal;
    bool hasItems = false;

    DiscoverShelfSurfaceReader(std::function<platform::declarative::AnyView(double)> content_,
                               std::shared_ptr<DiscoverShelfReveal> reveal_, bool hasItems_)
        : content(std::move(content_)), reveal(std::move(reveal_)), hasItems(hasItems_) {}

    platform::declarative::AnyView body() const;
};

// The shelves at the width they are built for. The builder is the one the frame was given,
// shared by every copy of the frame: the shelves are built again only for another width or a new
// builder (the frame's owner evaluated again, with whatever it read), never because the hero
// paged or the reveal moved.
struct DiscoverModernShelfContent : platform::declarative::View<DiscoverModernShelfContent> {
    using Builder = std::function<platform::declarative::AnyView(double width)>;
    double width = 0;
    std::shared_ptr<const Builder> content;

    bool operator==(const DiscoverModernShelfContent& other) const {
        return width == other.width && content == other.content;
    }
    platform::declarative::AnyView body() const {
        return content && *content ? (*content)(width)
                                   : platform::declarative::AnyView(platform::declarative::EmptyView());
    }
};

// The shelves over their atmosphere, with the surface opacity, the colour scheme and the fade
// that follow the reveal: the one view evaluated again at a step of the reveal. The shelves
// themselves compare equal from step to step and are not built again.
struct DiscoverModernShelfSurface : platform::declarative::View<DiscoverModernShelfSurface> {
    DiscoverModernShelfContent shelves;
    platform::declarative::ObservedObject<DiscoverShelfReveal> reveal;
    bool hasItems = false;
    // The old path: the surface opacity set as a value over the shelves at each step.
    bool setsSurfaceOpacity = false;
    // The frame's own scheme (the scroll view's content is dark while there are items).
    platform::declarative::ColorScheme frameScheme = platform::declarative::ColorScheme::light;
    std::shared_ptr<DiscoverAtmosphereViewport> viewport;
    std::shared_ptr<DiscoverAtmosphereStore> atmosphere;
    std::vector<std::string> ids;
    double fractionalPage = 0;

    DiscoverModernShelfSurface(DiscoverModernShelfContent shelves_, std::shared_ptr<DiscoverShelfReveal> reveal_,
                               bool hasItems_, platform::declarative::ColorScheme frameScheme_,
                               std::shared_ptr<DiscoverAtmosphereViewport> viewport_,
                               std::shared_ptr<DiscoverAtmosphereStore> atmosphere_, std::vector<std::string> ids_,
                               double fractionalPage_, bool setsSurfaceOpacity_)
        : shelves(std::move(shelves_)), reveal(std::move(reveal_)), hasItems(hasItems_),
          setsSurfaceOpacity(setsSurfaceOpacity_), frameScheme(frameScheme_),
          viewport(std::move(viewport_)), atmosphere(std::move(atmosphere_)), ids(std::move(ids_)),
          fractionalPage(fractionalPage_) {}

    platform::declarative::AnyView body() const;
};

struct DiscoverModernAtmosphericScroll : platform::declarative::View<DiscoverModernAtmosphericScroll> {
    using Context = AtmosphericHeroScrollContext<DiscoverHeroItem>;
    using Builder = std::function<platform::declarative::AnyView(const Context&)>;
    using ContentBuilder = DiscoverModernShelfContent::Builder;

    std::vector<DiscoverHeroItem> items;
    std::optional<std::string> initialItemID;
    platform::declarative::ObservedObject<DiscoverHeroMediaStore> mediaStore;
    Builder hero;
    Builder heroMedia;
    std::shared_ptr<const ContentBuilder> content;
    double heroShelfOverlap = 160;
    double heroRevealDistance = 220;

    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    // Made once per identity: the store handed to the constructor (tests pass one), else a new
    // one of capacity 32.
    platform::declarative::StateObject<DiscoverAtmosphereStore> atmosphere;
    // Written on every geometry change; only the shelf atmosphere observes it.
    platform::declarative::State<std::shared_ptr<DiscoverAtmosphereViewport>> viewport{
        std::make_shared<DiscoverAtmosphereViewport>(), "viewport"};
    platform::declarative::State<double> heroPage{0, "heroPage"};
    // The reveal, written by the scroll modifier and observed only by the shelves' surface; the
    // same fraction shifts the hero's background through `backgroundShift`. Neither is observed
    // here: a step of the reveal does not evaluate the frame.
    platform::declarative::State<std::shared_ptr<DiscoverShelfReveal>> reveal{std::make_shared<DiscoverShelfReveal>(),
                                                                              "reveal"};
    platform::declarative::State<std::shared_ptr<AtmosphericHeroBackgroundShift>> backgroundShift{
        std::make_shared<AtmosphericHeroBackgroundShift>(), "backgroundShift"};
    // Written and read only on the old path (below), where every step evaluates the frame.
    platform::declarative::State<double> shelfReveal{0, "shelfReveal"};

    // Set to 1, a step of the reveal evaluates the frame and everything below it again, the
    // reveal reaching the shelves and the hero's background as inputs (as it once did); so does
    // "noAtmosphere", whose background the scroll view draws itself.
    static constexpr const char* revealEvaluatesFrameEnvironmentKey = "MARIVOLT_DISCOVER_REVEAL_EVALUATES_FRAME";
    static bool revealEvaluatesFrame();

    static constexpr int atmosphereCapacity = 32;
    // The width the shelves are built for.
    static constexpr double shelfWidth = 990;
    // The shelf atmosphere's fade at the top, before the reveal passes `fadeHoldsUntil`.
    static constexpr double maximumFadeHeight = 96;
    static constexpr double fadeHoldsUntil = 0.35;
    // Below this surface opacity the shelves are drawn dark like the hero.
    static constexpr double darkShelvesBelow = 0.45;

    DiscoverModernAtmosphericScroll(std::vector<DiscoverHeroItem> items_,
                                    std::optional<std::string> initialItemID_,
                                    std::shared_ptr<DiscoverHeroMediaStore> mediaStore_, Builder hero_,
                                    Builder heroMedia_, ContentBuilder content_,
                                    double heroShelfOverlap_ = 160, double heroRevealDistance_ = 220,
                                    std::shared_ptr<DiscoverAtmosphereStore> atmosphereStore = nullptr)
        : items(std::move(items_)), initialItemID(std::move(initialItemID_)),
          mediaStore(std::move(mediaStore_)), hero(std::move(hero_)), heroMedia(std::move(heroMedia_)),
          content(std::make_shared<const ContentBuilder>(std::move(content_))),
          heroShelfOverlap(heroShelfOverlap_), heroRevealDistance(heroRevealDistance_),
          atmosphere([given = std::move(atmosphereStore)] {
              return given ? given : DiscoverAtmosphereStore::make(atmosphereCapacity);
          }) {}

    // ---- The arithmetic, as functions of their inputs ----
    static double smoothstep(double x) { return x * x * (3 - 2 * x); }
    // R: 1 without items (the shelves alone), else the stored reveal.
    static double revealProgress(bool hasItems, double shelfReveal);
    // s = smoothstep(R).
    static double surfaceOpacity(double revealProgress);
    // 96 points until R reaches 0.35, shrinking smoothly to 0 at R = 1.
    static double fadeHeight(double revealProgress);
    // The scheme of the shelves at surface opacity s: dark below `darkShelvesBelow`, else the frame's.
    static platform::declarative::ColorScheme shelfScheme(double surfaceOpacity,
                                                          platform::declarative::ColorScheme frameScheme) {
        return surfaceOpacity < darkShelvesBelow ? platform::declarative::ColorScheme::dark : frameScheme;
    }
    // How far the hero's background moves at stored reveal F: the configuration's offsets at F
    // are its offsets at 0 plus this (-O * F).
    static double backgroundShiftAt(double overlap, double shelfReveal) { return -overlap * shelfReveal; }
    // The hero scroll view's tuning for overlap O and stored reveal F over `background`.
    static AtmosphericHeroScrollConfiguration configuration(double overlap, double shelfReveal,
                                                           platform::declarative::Color background);
    // The scroll view's global frame extended upward over the top safe area.
    static platform::graphics::Rect viewportFrame(platform::graphics::Rect globalFrame, double topSafeAreaInset);
    // The thumbnail ids of the items, in item order (what the atmosphere is keyed by).
    static std::vector<std::string> atmosphereIds(const std::vector<DiscoverHeroItem>& items);
    // Neither "noAtmosphere" nor "flatAtmosphere" is switched on.
    static bool atmosphereEnabled();
    // The top inset of the shelves: 15 - O with items (pulled up into the hero), 0 without.
    static double shelfTopInset(bool hasItems, double overlap) { return hasItems ? 15 - overlap : 0; }

    double revealProgress() const { return revealProgress(!items.empty(), (*reveal)->fraction.get()); }
    // The background colour behind everything: the window's without items, else the canvas
    // colour of the artworks around the hero page.
    platform::declarative::Color backgroundColor() const;
    static platform::declarative::Color backgroundColor(bool hasItems, const DiscoverAtmosphereStore& store,
                                                        const std::vector<std::string>& ids, double heroPage);

    // ---- What the frame does ----
    void loadVisibleThumbnails(const std::vector<DiscoverHeroItem>& visible) const;
    void prepareAtmosphere() const;
    void syncAtmosphere(const std::vector<std::string>& ids) const;
    platform::declarative::AnyView heroView(const Context& context) const;
    platform::declarative::AnyView shelfContent(const Context& context) const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
