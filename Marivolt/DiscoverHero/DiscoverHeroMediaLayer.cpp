/*
 * Draws the pictures and preview movies behind the hero text and drives the store that supplies
 * them. The paging layer turns a fractional page into offsets and opacities, syncs its items into
 * the store and starts or pauses playback with visibility; each page's view reads thumbnails and
 * preview state back from the same store. The hero view sits apart from this: its carousel renders
 * clear pages with text over them, and its callbacks select the current item and preload media
 * around the scroll position.
 */
#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"

#include "Marivolt/DiscoverHero/DiscoverHeroContentView.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Effects/Shimmer.hpp"
#include "MarivoltUI/Hero/HeroCarouselView.hpp"
#include "MarivoltUI/Hero/PageView.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::infinity;

// ---- Layout ----

DiscoverHeroPagingLayout DiscoverHeroPagingLayout::make(std::size_t count, double fractionalPage, double width,
                                                        bool reduceMotion) {
    DiscoverHeroPagingLayout layout;
    // A tenth of the width would be too little to notice, so the share is 0.24 with limits: width
    // 1000 gives 240, widths below 750 stay at 180 and those above 1500 at 360. A width not yet
    // known (zero) gets 240.
    layout.travel = width > 0 ? std::clamp(0.24 * width, 180.0, 360.0) : 240.0;
    layout.parallax = reduceMotion ? 0 : layout.travel;
    // Taken from the travel and not from the parallax, so reduced motion stops the sliding but
    // leaves the picture's extent unchanged.
    layout.bleed = 2 * layout.travel;
    if (count == 0)
        return layout;
    // The empty case has to return before this: `count - 1` is unsigned and would wrap to a huge
    // page number.
    const double last = static_cast<double>(count - 1);
    // A position that is not a number counts as the first page.
    const double p = std::isfinite(fractionalPage) ? std::clamp(fractionalPage, 0.0, last) : 0.0;
    const double floor = std::floor(p);
    const auto base = static_cast<std::size_t>(std::clamp(floor, 0.0, last));
    const double f = p - floor;
    const bool hasNext = base + 1 < count;
    // Position 1.25 among 3 pages at width 1000 gives page 1 at -480 - 60 = -540 with opacity
    // 0.75, and page 2 above it at 180 - 480 = -300 with opacity 0.25. At rest a page stands at
    // -480, the negative bleed. The last page has no successor to fade into and keeps full
    // opacity.
    layout.pages.push_back(
        {base, -layout.bleed - layout.parallax * f, hasNext ? 1 - f : 1.0, 0});
    if (hasNext)
        layout.pages.push_back({base + 1, layout.parallax * (1 - f) - layout.bleed, f, 1});
    return layout;
}

// ---- One page's picture ----

bool DiscoverHeroMediaView::isThumbnailLoading(const DiscoverHeroItem& item, const DiscoverHeroMediaStore& store) {
    // A thumbnail id that completed without yielding an image ends the loading state, so the
    // placeholder stops shimmering instead of waiting forever. An active preview ends it as well,
    // since it covers the placeholder.
    return !item.thumbnailId.empty() && !store.thumbnail(item.thumbnailId) &&
           !store.completedThumbnailIDs().contains(item.thumbnailId) && !store.isPreviewActive(item.previewAsset);
}

AnyView DiscoverHeroMediaView::body() const {
    const auto& store = mediaStore.get();
    std::vector<AnyView> layers;
    // The two parts are tested by exclusion, so a part value that is neither `picture` nor
    // `preview` gets both layers. The picture is pushed first and therefore lies under the movie.
    if (part != Part::preview) {
        AnyView picture;
        if (auto image = store.thumbnail(item.thumbnailId)) {
            picture = AnyView(declarative::Image::referencing(image).resizable())
                          .aspectRatio(declarative::ContentMode::fill)
                          .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
        } else {
            AnyView overlay = AnyView(Color::system(platform::ui::SystemColor::alternatingContentBackground1));
            overlay = shimmering(std::move(overlay), isThumbnailLoading(item, store), Shimmer::defaultAnimation(),
                                 Shimmer::defaultGradient(), 0.75, Shimmer::Mode::mask());
            picture = AnyView(Color::system(platform::ui::SystemColor::windowBackground)).overlay(std::move(overlay));
        }
        layers.push_back(std::move(picture));
    }
    if (part != Part::picture) {
        const bool previewActive =
            !MarivoltPerformanceIsolation::isMode(kNoHeroPreviewMode) && store.isPreviewActive(item.previewAsset);
        layers.push_back(declarative::If(
            previewActive,
            AnyView(DiscoverHeroPreviewPlayer{{}, store.previewPlaybackController(), previewExtension})
                .transition(declarative::AnyTransition::opacity())));
    }
    // Bound to the preview state alone: the player fades in and out over 0.2 seconds, while a
    // thumbnail arriving is not animated by this.
    return AnyView(declarative::ZStack(Alignment::center(), std::move(layers)))
        .animation(declarative::Animation::easeInOut(0.2), store.isPreviewActive(item.previewAsset));
}

// ---- The paging media layer ----

namespace {

// The parameters are taken by value on purpose: they live in the coroutine's frame, so the body
// can run after the view that created the task is gone. References would dangle there.
core::Task<void> syncLater(std::shared_ptr<DiscoverHeroMediaStore> store, std::vector<DiscoverHeroItem> items,
                           std::optional<std::string> selectedID) {
    store->syncItems(items, selectedID);
    co_return;
}

// Serves both the appear and the change handler, so a layer that appears while its media is hidden
// pauses playback instead of starting it.
void followVisibility(const std::shared_ptr<DiscoverHeroMediaStore>& store, const std::vector<DiscoverHeroItem>& items,
                      const std::optional<std::string>& selectedID, bool visible) {
    if (visible)
        store->beginPlayback(items, selectedID);
    else
        store->pausePlayback();
}

} // namespace

AnyView DiscoverHeroPagingMediaLayer::body() const {
    const auto store = mediaStore.object();
    AnyView content;
    if (MarivoltPerformanceIsolation::isMode(kNoHeroMediaMode)) {
        content = AnyView(Color::clear());
    } else {
        // The geometry closure can run after this body has returned, so it captures plain values
        // and a shared, immutable copy of the items rather than the view. Copying the closure then
        // copies a pointer, not the list.
        const auto shared = std::make_shared<const std::vector<DiscoverHeroItem>>(items);
        const double page = fractionalPage;
        const bool reduced = *reduceMotion;
        content = AnyView(declarative::GeometryReader([shared, page, reduced,
                                                       store](const declarative::GeometryProxy& proxy) {
            // Made inside the reader because the travel depends on the measured width. At position
            // 1.25 among 3 pages and width 1000 the stack holds pages 1, 2 and 0; page 0 waits at
            // -480 - 240 = -720, exactly where the layout would leave it at the end of its own
            // slide, so it does not jump when it becomes the base page.
            auto layout = DiscoverHeroPagingLayout::make(shared->size(), page, proxy.size().width, reduced);
            // The page before the base page stays in the stack at no opacity, where it would come
            // in: paging back from a page at rest, it comes back with its picture's raster and
            // extended edges instead of having them made (and its picture decoded) again in the
            // first frame. The page after is in the layout already.
            if (!layout.pages.empty() && layout.pages.front().index > 0)
                layout.pages.push_back(
                    {layout.pages.front().index - 1, -layout.bleed - layout.parallax, 0, 0});
            // Each page is identified by its item, not by its place: the next page becomes the
            // base page as the position passes a whole page, and a page placed by position would
            // be made again there (its picture's raster and extended edges with it). The opacity
            // is set inside the offset, so a fading page is one group whose raster holds while it
            // slides instead of a group around the move, drawn again at every step.
            using Part = DiscoverHeroMediaView::Part;
            return AnyView(declarative::ZStack(
                Alignment::center(),
                {AnyView(declarative::ForEach(
                    layout.pages,
                    [&shared](const DiscoverHeroPagingLayout::Page& placed) {
                        return declarative::IdentityValue((*shared)[placed.index].id);
                    },
                    [&](const DiscoverHeroPagingLayout::Page& placed) {
                        const DiscoverHeroItem& item = (*shared)[placed.index];
                        // The picture gets the page's background extension; the preview, drawn
                        // over it, extends its own edges from the movie's frames.
                        return AnyView(PageView(
                                           proxy,
                                           [&] {
                                               return AnyView(
                                                   DiscoverHeroMediaView{{}, item, store, Part::picture});
                                           },
                                           layout.bleed,
                                           [&](double extension) {
                                               return AnyView(DiscoverHeroMediaView{
                                                   {}, item, store, Part::preview, extension});
                                           }))
                            .opacity(placed.opacity)
                            .offset(placed.offsetX, 0)
                            .zIndex(placed.zIndex);
                    }))}));
        }));
    }

    // These signatures identify the sync task: it restarts when an id, thumbnail or preview
    // changes, or when items are added, removed or reordered. A new title or description alone
    // leaves it running, and so does a new initial item, which is not part of the key.
    std::vector<std::string> signatures;
    signatures.reserve(items.size());
    for (const auto& item : items)
        signatures.push_back(item.mediaSignature());
    const auto list = items;
    const auto selected = initialItemID;
    const bool visible = *isMediaVisible;
    // Appearing applies the visibility the layer starts with, and the change handler covers later
    // switches. Disappearing pauses whatever the flag says, so no movie plays on behind another
    // screen.
    return content
        .task(
            signatures, [store, list, selected] { return syncLater(store, list, selected); },
            declarative::TaskPriority::userInitiated)
        .onAppear([store, list, selected, visible] { followVisibility(store, list, selected, visible); })
        .onChange<bool>(visible,
                        [store, list, selected](const bool&, const bool& now) {
                            followVisibility(store, list, selected, now);
                        })
        .onDisappear([store] { store->pausePlayback(); });
}

// ---- The hero view ----

std::optional<long> DiscoverHeroView::nearestPage(double position, std::size_t count) {
    if (count == 0)
        return std::nullopt;
    // Clamping comes before rounding, so overscroll stays on a real page: among 3 pages -0.3 gives
    // 0 and 3.7 gives 2. Halves round up here, 1.5 to page 2. A position that is not finite gives
    // page 0, as in the layout.
    const double clamped = std::isfinite(position) ? std::clamp(position, 0.0, static_cast<double>(count - 1)) : 0.0;
    return static_cast<long>(std::round(clamped));
}

void DiscoverHeroView::currentItemChanged(const std::shared_ptr<DiscoverHeroMediaStore>& store,
                                          const std::vector<DiscoverHeroItem>& items, const DiscoverHeroItem& item,
                                          const std::function<void(const MarivoltCatalogItem&)>& report) {
    // The store selects first, so a callback that consults it already finds the new item.
    store->select(item, items);
    if (report)
        report(item.catalogItem);
}

void DiscoverHeroView::scrollProgressed(const std::shared_ptr<DiscoverHeroMediaStore>& store,
                                        const std::vector<DiscoverHeroItem>& items, double position,
                                        const std::function<void(double)>& report) {
    // Preloading works on the nearest whole page, while the report below passes the raw position,
    // overscroll included, and is made even when there are no items.
    if (auto page = nearestPage(position, items.size()))
        store->preloadMedia(items, *page);
    if (report)
        report(position);
}

AnyView DiscoverHeroView::body() const {
    const auto store = mediaStore.object();
    const auto list = items;
    const auto displayed = store->displayedItem(items, initialItemID);
    const auto eyebrow = eyebrowTitle;
    const bool modern = usesModernPresentation;
    const auto open = onOpen;
    const auto changed = onCurrentItemChange;
    const auto progress = onScrollProgress;
    HeroCarouselView<DiscoverHeroItem> carousel(
        items, displayed ? std::optional<std::string>(displayed->id) : std::nullopt,
        [store, list, changed](const DiscoverHeroItem& item) { currentItemChanged(store, list, item, changed); },
        onScrollEngagementChange,
        [store, list, progress](double position) { scrollProgressed(store, list, position, progress); },
        /*showsEdgeVignette*/ false, /*showsPageDots*/ true, /*pageDotsBottomPadding*/ 6,
        /*rendersPageLayer*/ false, /*forwardsOverlayScrollEvents*/ true,
        [](const DiscoverHeroItem&) { return AnyView(Color::clear()); },
        [eyebrow, modern, open](const DiscoverHeroItem& item) {
            // Stays empty when there is no open callback. Wrapping an empty function in the lambda
            // would make it look set, and the content view would then offer a button that throws
            // when clicked.
            std::function<void()> openItem;
            if (open)
                openItem = [open, catalogItem = item.catalogItem] { open(catalogItem); };
            return AnyView(DiscoverHeroContentView(item, eyebrow, modern, std::move(openItem), 30, 30));
        });
    return AnyView(std::move(carousel));
}

} // namespace marivolt
