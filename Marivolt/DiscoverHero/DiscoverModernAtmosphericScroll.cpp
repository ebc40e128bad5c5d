/*
 * Builds the Discover page's scrolling frame and the shelf views that change as the hero gives way
 * to them. The scroll writes a reveal fraction through a binding in body(), and the shelf surface
 * derives its fade, opacity and colour scheme from it, while the hero's background moves by a
 * separate shift object. Paging takes another path: shelfContent() copies the fractional page into
 * state, from which the background colour is computed. Thumbnails arriving in the media store, or
 * a new list of items, lead back to the atmosphere store through prepareAtmosphere() and
 * syncAtmosphere(). A switch selects the old path, on which each reveal step also writes frame
 * state and the configuration carries the shift.
 */
#include "Marivolt/DiscoverHero/DiscoverModernAtmosphericScroll.hpp"

#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphere.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/declarative/Accessibility.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using platform::graphics::Rect;
using platform::ui::VisualEffectView;

double DiscoverModernAtmosphericScroll::revealProgress(bool hasItems, double shelfReveal) {
    return hasItems ? shelfReveal : 1;
}

// The curve does not clamp, so r must already lie in 0 ... 1. With steps of a hundredth, the
// shelves leave the dark scheme at r = 0.47 (opacity about 0.455), since 0.46 gives about 0.440,
// still under the 0.45 limit.
double DiscoverModernAtmosphericScroll::surfaceOpacity(double r) {
    return smoothstep(r);
}

double DiscoverModernAtmosphericScroll::fadeHeight(double r) {
    // The part of the reveal past the hold is stretched to 0 ... 1, and the clamp keeps the full
    // height before it. At r = 0.675, u is 0.5 and the fade is 48 points, half of the 96.
    const double u = std::clamp((r - fadeHoldsUntil) / (1 - fadeHoldsUntil), 0.0, 1.0);
    return maximumFadeHeight * (1 - smoothstep(u));
}

// The terms in o * f move the background with the reveal, while those in o alone allow for the
// overlap. With o = 160 and f = 0.5 the media offset is -80, the mask offset -200 and the material
// offset -290. Passing f = 0 leaves out exactly -o * f from each of the three, which
// backgroundShiftAt() supplies on the new path; a change to one side has to be made on the other.
AtmosphericHeroScrollConfiguration DiscoverModernAtmosphericScroll::configuration(double o, double f,
                                                                                  declarative::Color background) {
    return AtmosphericHeroScrollConfiguration{
        .minimumHeroHeight = 470 + o,
        .maximumHeroHeight = 620 + o,
        .heroAspectRatio = 2.1,
        .scrollFadeExtension = 220,
        .scrollOffsetUpdateThreshold = 0.75,
        .pageProgressUpdateThreshold = 0.001,
        .heroMediaVerticalOffset = -o * f,
        .heroMediaBottomFadeHeight = 0,
        .extendsHeroMediaBackground = false,
        .atmosphericImageOpacity = 0.46,
        .atmosphericImageSaturation = 1.25,
        .atmosphericImageVerticalOffset = -o * f,
        .atmosphericImageBlurRadius = 15,
        .atmosphericImageMaskVerticalOffset = 40 - o - o * f,
        .atmosphericMinimumExtraHeight = 260,
        .transitionMaterialOpacity = 1.0,
        .transitionMaterialTintOpacity = 0.65,
        .transitionMaterialScrollTintBoost = 0,
        .transitionMaterialFadeHeight = 149,
        .transitionMaterialContinuationHeight = 90,
        .transitionMaterialVerticalOffset = -50 - o - o * f,
        .transitionMaterial = VisualEffectView::Material::hudWindow,
        .transitionMaterialBlendingMode = VisualEffectView::BlendingMode::withinWindow,
        .backgroundColor = std::move(background),
        .fillsViewportHeight = false,
        .boundaryMaterialFadeAboveHeight = 0,
        .boundaryMaterialFadeBelowHeight = 0,
        .boundaryMaterialTintOpacity = 0.2,
    };
}

Rect DiscoverModernAtmosphericScroll::viewportFrame(Rect frame, double topInset) {
    // The bottom edge stays where it is: a frame at y = 50 and 900 high with an inset of 50
    // becomes y = 0 and 950 high. A negative inset counts as zero, so the frame never shrinks.
    const double t = std::max(topInset, 0.0);
    return Rect(frame.minX(), frame.minY() - t, frame.width(), frame.height() + t);
}

std::vector<std::string> DiscoverModernAtmosphericScroll::atmosphereIds(const std::vector<DiscoverHeroItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.thumbnailId);
    return ids;
}

bool DiscoverModernAtmosphericScroll::atmosphereEnabled() {
    return !MarivoltPerformanceIsolation::isMode("noAtmosphere") &&
           !MarivoltPerformanceIsolation::isMode("flatAtmosphere");
}

declarative::Color DiscoverModernAtmosphericScroll::backgroundColor(bool hasItems, const DiscoverAtmosphereStore& store,
                                                                  const std::vector<std::string>& ids, double page) {
    // Without items there is no artwork to take a colour from, so neither the store nor the page
    // is consulted.
    if (!hasItems)
        return declarative::Color::system(platform::ui::SystemColor::windowBackground);
    return declarative::Color(store.canvasColor(ids, page));
}

declarative::Color DiscoverModernAtmosphericScroll::backgroundColor() const {
    // Reading the hero page here is what ties the frame's background to paging.
    return backgroundColor(!items.empty(), *atmosphere.object(), atmosphereIds(items), *heroPage);
}

void DiscoverModernAtmosphericScroll::loadVisibleThumbnails(const std::vector<DiscoverHeroItem>& visible) const {
    // Only the first visible item is loaded at the higher priority; the rest follow at utility
    // priority so that they do not compete with it.
    bool first = true;
    for (const auto& item : visible) {
        mediaStore->loadThumbnail(item.thumbnailId, first ? DiscoverHeroMediaStore::TaskPriority::userInitiated
                                                           : DiscoverHeroMediaStore::TaskPriority::utility);
        first = false;
    }
}

void DiscoverModernAtmosphericScroll::prepareAtmosphere() const {
    if (!atmosphereEnabled())
        return;
    // The loader holds the media store weakly, so handing it to the atmosphere store does not keep
    // the media store alive. It yields null when the store is gone or the thumbnail has not
    // arrived; body() prepares again when the image revision changes, which picks up late
    // arrivals.
    std::weak_ptr<DiscoverHeroMediaStore> media = mediaStore.object();
    atmosphere->prepare(atmosphereIds(items), [media](const std::string& id) -> DiscoverAtmosphereStore::Bitmap {
        auto store = media.lock();
        auto file = store ? store->thumbnail(id) : nullptr;
        return file ? file->image() : nullptr;
    });
}

void DiscoverModernAtmosphericScroll::syncAtmosphere(const std::vector<std::string>& ids) const {
    const bool enabled = atmosphereEnabled();
    // The store is told its state before anything is loaded. When disabled it is emptied as well,
    // and prepareAtmosphere() returns early, so it is not filled again here.
    atmosphere->setEnabled(enabled);
    if (!enabled)
        atmosphere->removeAll();
    // Entries of artworks no longer on the page are dropped before the current ones are prepared,
    // so the old do not take up room in a store of limited capacity. The set also folds duplicate
    // ids into one.
    atmosphere->retainOnly(std::set<std::string>(ids.begin(), ids.end()));
    prepareAtmosphere();
}

AnyView DiscoverModernAtmosphericScroll::heroView(const Context& context) const {
    // A missing hero builder gives an empty view, but the padding stays. It keeps the hero's
    // content clear of the strip that the shelves are pulled up over.
    AnyView view = hero ? hero(context) : AnyView(declarative::EmptyView());
    return view.padding(declarative::edgeBottom, heroShelfOverlap);
}

AnyView DiscoverModernShelfSurface::body() const {
    using Frame = DiscoverModernAtmosphericScroll;
    // Reading the fraction through the observed object is what has this view evaluated at a reveal
    // step. Without items the progress is 1 whatever the fraction says, so the fade is 0 and the
    // surface fully opaque.
    const double r = Frame::revealProgress(hasItems, reveal->fraction.get());
    const double fade = Frame::fadeHeight(r);
    const double s = Frame::surfaceOpacity(r);
    const ColorScheme scheme = Frame::shelfScheme(s, frameScheme);
    // Below the crossing the shelves are dark, above it in the frame's scheme: a light frame
    // crosses between the two.
    const bool crossesSchemes = hasItems && Frame::shelfScheme(1, frameScheme) != ColorScheme::dark;
    // The atmosphere receives the fade height and the opacity computed from the same reveal value,
    // so its edge and the shelves' scheme change in the same evaluation.
    AnyView atmosphereView = AnyView(DiscoverShelfAtmosphere{{}, viewport, atmosphere, ids, fractionalPage,
                                                             Frame::atmosphereEnabled(), scheme, fade, s,
                                                             crossesSchemes});
    // The negative top padding lets the atmosphere reach above the shelves by the height of its
    // fade without moving the shelves. It is decoration, so accessibility does not see it.
    AnyView shown =
        AnyView(shelves).background(declarative::accessibilityHidden(atmosphereView.padding(declarative::edgeTop, -fade)));
    // The bands read the reveal themselves through the source, which stays equal from step to
    // step; the old path hands them the opacity as a value, walking every shelf at each step.
    shown = setsSurfaceOpacity ? shown.environment<DiscoverShelfSurfaceOpacityKey>(s)
                               : shown.environment<DiscoverShelfSurfaceSourceKey>(
                                     DiscoverShelfSurfaceSource{reveal.object(), hasItems});
    // Set last and outermost, so the shelves and the atmosphere behind them are both drawn in the
    // scheme chosen for this step.
    return shown.environment<declarative::ColorSchemeKey>(scheme);
}

AnyView DiscoverShelfSurface::body() const {
    if (!content)
        return AnyView(declarative::EmptyView());
    // A source with a reveal object is found only inside the frame on its new path. Elsewhere its
    // default is empty, and the plain opacity value is used: the one set by the old path, or 1
    // outside the frame.
    const auto& from = *source;
    if (from.reveal)
        return AnyView(DiscoverShelfSurfaceReader(content, from.reveal, from.hasItems));
    return content(*surfaceOpacity);
}

AnyView DiscoverShelfSurfaceReader::body() const {
    using Frame = DiscoverModernAtmosphericScroll;
    // This goes through the same two functions as the shelves' surface, so the bands and the
    // surface behind them have equal opacity at each step.
    return content(Frame::surfaceOpacity(Frame::revealProgress(hasItems, reveal->fraction.get())));
}

bool DiscoverModernAtmosphericScroll::revealEvaluatesFrame() {
    // This mode decides before the environment variable is read, so setting the variable to 0 does
    // not bring back the new path.
    if (MarivoltPerformanceIsolation::isMode("noAtmosphere"))
        return true;
    const char* value = std::getenv(revealEvaluatesFrameEnvironmentKey);
    // Unset, empty and exactly "0" mean off. Any other text turns it on, "false" included.
    return value && *value && std::string_view(value) != "0";
}

AnyView DiscoverModernAtmosphericScroll::shelfContent(const Context& context) const {
    // A copy of the state handle goes into the callback, which can then write the page after this
    // call has returned.
    auto page = heroPage;
    // The frame's own colour scheme is passed as a value because body() sets the scroll's content
    // to dark while there are items; read from the environment further down, it would be that dark
    // one. With the default overlap of 160 the top inset below is 15 - 160 = -145 points, which
    // pulls the shelves up over the hero.
    return AnyView(DiscoverModernShelfSurface(DiscoverModernShelfContent{{}, shelfWidth, content}, *reveal,
                                              !items.empty(), colorScheme.get(), *viewport, atmosphere.object(),
                                              atmosphereIds(items), context.fractionalPage,
                                              revealEvaluatesFrame()))
        .padding(declarative::edgeTop, shelfTopInset(!items.empty(), heroShelfOverlap))
        .onChange<double>(
            context.fractionalPage,
            [page](const double&, const double& now) {
                // The frame reads the page for its background colour, so an equal value is not
                // written back.
                if (*page != now)
                    page.set(now);
            },
            true);
}

AnyView DiscoverModernAtmosphericScroll::body() const {
    // The callbacks below outlive this call, so they capture a copy of the frame instead of a
    // reference. The shelf builder sits behind a shared pointer, so the copies still compare equal
    // in DiscoverModernShelfContent.
    const auto self = *this;
    const auto ids = atmosphereIds(items);
    // The image lookup holds the store weakly, like the one in prepareAtmosphere(), and gives no
    // image once it is gone.
    std::weak_ptr<DiscoverHeroMediaStore> media = mediaStore.object();
    auto backgroundImage = [media](const DiscoverHeroItem& item) -> AtmosphericImage {
        auto store = media.lock();
        auto file = store ? store->thumbnail(item.thumbnailId) : nullptr;
        return file ? file->image() : nullptr;
    };
    // A step of the reveal writes the reveal object and the background's shift, which only the
    // shelves' surface and the hero's background observe. On the old path it writes the frame's
    // state as well, which evaluates the frame, and the configuration carries the reveal.
    const bool evaluatesFrame = revealEvaluatesFrame();
    const auto revealObject = *reveal;
    const auto shift = *backgroundShift;
    const double overlap = heroShelfOverlap;
    const auto state = shelfReveal;
    auto revealBinding = declarative::Binding<double>::make(
        [revealObject] { return revealObject->fraction.get(); },
        [revealObject, shift, state, overlap, evaluatesFrame](const double& fraction) {
            // The reveal is written before the shift, and both come from the same fraction: with
            // an overlap of 160, a fraction of 0.25 gives a shift of -40 points.
            revealObject->fraction.set(fraction);
            const double offset = backgroundShiftAt(overlap, fraction);
            // An unchanged offset is not published, so the hero's background is not evaluated for
            // nothing.
            if (shift->verticalOffset.get() != offset)
                shift->verticalOffset.set(offset);
            if (evaluatesFrame)
                state.set(fraction);
        });
    AtmosphericHeroScrollView<DiscoverHeroItem> heroScroll(
        items, initialItemID, std::string(),
        configuration(heroShelfOverlap, evaluatesFrame ? revealObject->fraction.get() : 0, backgroundColor()), true,
        backgroundImage,
        [self](const std::vector<DiscoverHeroItem>& visible) { self.loadVisibleThumbnails(visible); },
        [self](const Context& context) { return self.heroView(context); },
        [self](const Context& context) { return self.heroMedia ? self.heroMedia(context) : AnyView(declarative::EmptyView()); },
        [self](const Context& context) { return self.shelfContent(context); });
    // The shift object is handed over only when the configuration was made with a fraction of 0.
    // On the old path the configuration already contains the offset, and both together would move
    // the background twice as far.
    if (!evaluatesFrame)
        heroScroll.backgroundShift = shift;
    AnyView scroll = AnyView(std::move(heroScroll));
    scroll = scroll.modifier(DiscoverModernScrollModifier{!items.empty(), heroRevealDistance, std::move(revealBinding)});
    // The hero and its surroundings are drawn dark while there are items; the shelf surface sets
    // its own scheme again further in.
    scroll = scroll.environment<declarative::ColorSchemeKey>(items.empty() ? colorScheme.get() : ColorScheme::dark);

    const auto tracker = *viewport;
    auto geometry = [tracker](const declarative::GeometryProxy& proxy) {
        // The reader sits in the scroll view's background, so it measures the scroll view without
        // taking part in its layout. The frame is in global coordinates.
        const Rect frame = viewportFrame(proxy.frame(declarative::CoordinateSpace::global()), proxy.safeAreaInsets().top);
        return AnyView(declarative::Color::clear())
            .onChange<Rect>(
                frame,
                [tracker](const Rect&, const Rect& now) {
                    // Only a frame that really moved is written, so observers of the tracker are
                    // not woken by an equal one.
                    if (tracker->frame.get() != now)
                        tracker->frame = now;
                },
                true);
    };
    // A new image revision only needs preparing, as the ids are the same; a changed id list needs
    // the full sync, which also drops artworks that have left.
    return scroll.background(AnyView(declarative::GeometryReader(geometry)))
        .onChange<int>(mediaStore->imageRevision.get(), [self](const int&, const int&) { self.prepareAtmosphere(); })
        .onChange<std::vector<std::string>>(
            ids, [self](const std::vector<std::string>&, const std::vector<std::string>& now) { self.syncAtmosphere(now); })
        .onAppear([self, ids] {
            // The change handler above reacts to lists that differ from the previous one;
            // appearing syncs the store with the ids the page has at that moment.
            self.syncAtmosphere(ids);
            self.prepareAtmosphere();
        });
}

} // namespace marivolt
