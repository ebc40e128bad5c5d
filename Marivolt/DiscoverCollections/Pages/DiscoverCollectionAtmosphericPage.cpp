// g++ 12 at -O2 takes the optional hero media of the scroll view's background layers (built in
// MarivoltUI/Hero, instantiated here for the collection) for maybe uninitialised: a false alarm.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionAtmosphericPage.hpp"

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <cstdint>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;
using platform::ui::VisualEffectView;
using Variant = DiscoverCollectionArtworkVariant;

// ---- Hero copy

AnyView DiscoverCollectionHeroCopy::body() const {
    std::vector<AnyView> rows;
    rows.push_back(AnyView(Text(declarative::LocalizedStringKey("COLLECTION")).tracking(2))
                       .font(Font::system(11, declarative::FontWeight::bold))
                       .foregroundColor(Color::white().opacity(0.7)));
    // The title may wrap and takes its full height instead of being cut off, which also raises the
    // height measured for the hero.
    rows.push_back(AnyView(Text(collection.title)).font(Font::system(38, declarative::FontWeight::bold)).fixedSize(false, true));
    // An empty description adds no row, so the stack leaves no 12-point gap for it.
    if (!collection.collectionDescription.empty())
        rows.push_back(AnyView(Text(collection.collectionDescription))
                           .font(Font::system(16, declarative::FontWeight::medium))
                           .foregroundColor(Color::white().opacity(0.85)));
    // White is the default for rows without a colour of their own, here the title; the other rows
    // set their own opacity.
    AnyView stack = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 12, std::move(rows)))
                        .foregroundColor(Color::white());
    stack = declarative::shadow(std::move(stack), Color::black().opacity(0.2), 8, 0, 2);
    // The padding lies outside the 620 limit, so the copy is at most 680 wide. It is also part of
    // the height that the page measures.
    return stack.frame(declarative::FlexibleFrame{.maxWidth = 620, .alignment = declarative::Alignment::leading()})
        .padding(declarative::EdgeInsets{60, 30, 74, 30});
}

// ---- Resolved page

DiscoverResolvedCollectionPage::DiscoverResolvedCollectionPage(Request requestValue, DiscoverCollectionPageContent contentValue,
                                                               std::shared_ptr<DiscoverCollectionCoverCache> cache)
    : request(std::move(requestValue)), content(std::move(contentValue)),
      artwork([first = request, cache] { return DiscoverCollectionDetailArtwork::make(first, cache); }) {}

// The full artwork is preferred to the card cover. The holder outlives single renders, so it can
// still be pointed at an earlier request; its images are then withheld rather than shown for the
// wrong collection.
CardImage DiscoverResolvedCollectionPage::currentImage(const DiscoverCollectionDetailArtwork& holder, const Request& request) {
    if (!(holder.fullRequest().identity == request.identity))
        return {};
    return holder.fullImage() ? holder.fullImage() : holder.thumbnailImage();
}

// An address that tells one artwork from another, null for an empty image. It is only compared and
// used as a task key, never dereferenced.
const void* DiscoverResolvedCollectionPage::imageIdentity(const CardImage& image) {
    if (image.pixels())
        return image.pixels().get();
    return image.file().get();
}

// A sampled colour counts only for the very picture it was taken from. When the full artwork
// replaces the card cover, the cover's colour no longer matches and the fallback is used until the
// new sample arrives.
DiscoverAtmosphereColor DiscoverResolvedCollectionPage::canvasColor(const CardImage& current,
                                                                   const std::optional<SampledCanvas>& sampled) {
    if (current && sampled && sampled->source == imageIdentity(current))
        return sampled->color;
    return fallbackCanvas();
}

// Null means there is no image or its file is not decoded yet, so callers must cope with null.
// Body code calls this, and a decode here would hold up the render.
AtmosphericImage DiscoverResolvedCollectionPage::decodedPixels(const CardImage& image) {
    if (image.pixels())
        return image.pixels();
    // A file's pixels are decoded on the thread pool by the canvas sampling, never here.
    if (image.file() && image.file()->hasDecoded())
        return image.file()->image();
    return nullptr;
}

// The minimum and maximum are the same value, which leaves heroHeight(copyHeight) as the hero's
// one height: it follows the measured copy, not the window or the picture.
AtmosphericHeroScrollConfiguration DiscoverResolvedCollectionPage::configuration(double copyHeight, Color canvas) {
    const double hero = heroHeight(copyHeight);
    return AtmosphericHeroScrollConfiguration{
        .minimumHeroHeight = hero,
        .maximumHeroHeight = hero,
        .heroAspectRatio = 2.35,
        .scrollFadeExtension = 220,
        .scrollOffsetUpdateThreshold = 0.75,
        .pageProgressUpdateThreshold = 0.001,
        .heroMediaVerticalOffset = 0,
        .heroMediaBottomFadeHeight = 120,
        .extendsHeroMediaBackground = true,
        .atmosphericImageOpacity = 0.46,
        .atmosphericImageSaturation = 1.25,
        .atmosphericImageVerticalOffset = 0,
        .atmosphericImageBlurRadius = 15,
        .atmosphericImageMaskVerticalOffset = 40,
        .atmosphericMinimumExtraHeight = 260,
        .transitionMaterialOpacity = 1.0,
        .transitionMaterialTintOpacity = 0.65,
        .transitionMaterialScrollTintBoost = 0,
        .transitionMaterialFadeHeight = 149,
        .transitionMaterialContinuationHeight = 90,
        .transitionMaterialVerticalOffset = -50,
        .transitionMaterial = VisualEffectView::Material::hudWindow,
        .transitionMaterialBlendingMode = VisualEffectView::BlendingMode::withinWindow,
        .backgroundColor = std::move(canvas),
        .fillsViewportHeight = false,
        .boundaryMaterialFadeAboveHeight = 0,
        .boundaryMaterialFadeBelowHeight = 0,
        .boundaryMaterialTintOpacity = 0.2,
    };
}

AnyView DiscoverResolvedCollectionPage::artworkPicture(const CardImage& image, double mediaWidth,
                                                       double mediaHeight) const {
    auto holder = artwork.object();
    AnyView picture;
    const AtmosphericImage pixels = decodedPixels(image);
    // The placeholder is for a card cover standing in for a different full artwork. When one
    // picture serves as both, or the cover's pixels are not decoded, the image is drawn directly.
    if (image == holder->thumbnailImage() && !(image == holder->fullImage()) && pixels) {
        // The canvas colour comes from the current artwork even when `image` is the older one at
        // rest, so both layers of a crossfade are configured with the same colour.
        const CardImage current = currentImage(*holder, request);
        const Color canvas(canvasColor(current, *sampledCanvas).color());
        picture = AnyView(AtmosphericHeroArtworkPlaceholder(pixels, configuration(*copyHeight, canvas)));
    } else {
        picture = AnyView(image.resizable()).aspectRatio(declarative::ContentMode::fill);
    }
    // A filling picture overflows the frame on one axis, so it has to be clipped.
    return picture.frame(mediaWidth, mediaHeight).clipped();
}

AnyView DiscoverResolvedCollectionPage::heroMedia(double mediaWidth, double mediaHeight) const {
    auto holder = artwork.object();
    const CardImage current = currentImage(*holder, request);
    // This is the case before any artwork has loaded, and also while the holder still points at
    // another request.
    if (!current)
        return AnyView(declarative::EmptyView());
    // The artwork at rest below; a newer one (the full artwork after the card cover) over it,
    // fading in. The first artwork shows at once: nothing was there to fade from.
    const CardImage settled = *settledArtwork ? *settledArtwork : current;
    // The two differ from the moment a newer artwork arrives until the crossfade task settles it.
    const bool fading = !(settled == current);
    AnyView below = artworkPicture(settled, mediaWidth, mediaHeight);
    // When nothing fades, a clear view of the same size keeps the stack at two layers.
    AnyView above = fading ? artworkPicture(current, mediaWidth, mediaHeight)
                           : AnyView(Color::clear()).frame(mediaWidth, mediaHeight);
    AnyView picture(declarative::ZStack(declarative::Alignment::center(),
                                        {std::move(below), above.opacity(fading ? *incomingArtworkOpacity : 0)}));
    // The darkening lies under the white copy at the leading side. It is nearly even up to 78% of
    // its width and then runs out: halfway through the last part, at 89%, the black is at about
    // 0.25.
    declarative::LinearGradient scrim{declarative::Gradient({{Color::black().opacity(0.56), 0},
                                                             {Color::black().opacity(0.5), 0.78},
                                                             {Color::clear(), 1}}),
                                      declarative::UnitPoint::leading(), declarative::UnitPoint::trailing()};
    AnyView gradient = declarative::styleView(scrim).frame(gradientWidth(mediaWidth), mediaHeight);
    return AnyView(declarative::ZStack(declarative::Alignment::leading(), {std::move(picture), std::move(gradient)}));
}

namespace {

// Samples the canvas colour of a picture on the thread pool (decoding a file there when needed).
core::Task<std::optional<DiscoverAtmosphereColor>> sampleOffMain(CardImage image) {
    auto work = [image]() -> core::Task<std::optional<DiscoverAtmosphereColor>> {
        // For an image backed by a file, image() may decode it, which is why this runs on the pool
        // and not in the caller.
        auto pixels = image.pixels() ? image.pixels() : image.file() ? image.file()->image() : nullptr;
        // A picture that could not be read or has no area gives no colour, and the page then stays
        // on its fallback canvas.
        if (!pixels || pixels->width() == 0 || pixels->height() == 0)
            co_return std::nullopt;
        co_return DiscoverAtmosphereColor::sampled(*pixels);
    };
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(work));
    co_return co_await handle.value();
}

} // namespace

AnyView DiscoverResolvedCollectionPage::body() const {
    const auto self = *this;
    auto holder = artwork.object();
    const CardImage current = currentImage(*holder, request);
    const Color canvas(canvasColor(current, *sampledCanvas).color());
    const auto config = configuration(*copyHeight, canvas);
    const DiscoverCollection collection = request.collection;

    auto measuredCopy = copyHeight;
    // The copy's height sets the hero's height through `copyHeight`: the measurement is stored,
    // the page renders again, and `config` is built from the new value.
    auto hero = [collection, measuredCopy](const AtmosphericHeroScrollContext<DiscoverCollection>&) {
        auto measure = [measuredCopy](const declarative::GeometryProxy& proxy) {
            return AnyView(Color::clear())
                .onChange<double>(
                    proxy.size().height,
                    [measuredCopy](const double&, const double& now) {
                        // Writing only a changed value keeps the measurement from causing a render
                        // that measures and writes the same height again.
                        if (*measuredCopy != now)
                            measuredCopy.set(now);
                    },
                    true);
        };
        // The measuring background is attached before the stretching frame, so it sees the copy's
        // own height. After the frame it would measure the hero, and the hero's height would feed
        // back into itself.
        return AnyView(DiscoverCollectionHeroCopy(collection))
            .background(AnyView(declarative::GeometryReader(measure)))
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity,
                                              .alignment = declarative::Alignment::bottomLeading()});
    };
    auto media = [self](const AtmosphericHeroScrollContext<DiscoverCollection>& context) {
        // The height is the hero's own, from the context; only the width is read from the
        // geometry.
        const double height = context.heroHeight;
        return AnyView(declarative::GeometryReader(
            [self, height](const declarative::GeometryProxy& proxy) { return self.heroMedia(proxy.size().width, height); }));
    };
    // The content is built for the width of the last measurement; a new width is stored by
    // `measureWidth` below and builds it again.
    const double contentWidth = *width;
    auto build = content;
    auto pageContent = [build, contentWidth](const AtmosphericHeroScrollContext<DiscoverCollection>&) {
        return build ? build(contentWidth) : AnyView(declarative::EmptyView());
    };
    // The background takes decoded pixels only, so it gets null for a file until the canvas
    // sampling has decoded it.
    auto background = [current](const DiscoverCollection&) { return decodedPixels(current); };

    AnyView scroll(AtmosphericHeroScrollView<DiscoverCollection>({collection}, std::nullopt, collection.title, config,
                                                                 false, background, {}, hero, media, pageContent));
    auto measuredWidth = width;
    // Measured in a background, which takes the scroll view's size without influencing it.
    auto measureWidth = [measuredWidth](const declarative::GeometryProxy& proxy) {
        return AnyView(Color::clear())
            .onChange<double>(
                proxy.size().width,
                [measuredWidth](const double&, const double& now) {
                    if (*measuredWidth != now)
                        measuredWidth.set(now);
                },
                true);
    };
    // The page is dark in either system appearance, since its copy is white.
    scroll = scroll.background(AnyView(declarative::GeometryReader(measureWidth)))
                 .environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);

    const Request shown = request;
    // The holder is kept across renders, so it must be told of each new request; building this
    // view again with another request does not replace it.
    auto point = [holder, shown] { holder->update(shown); };
    auto sampled = sampledCanvas;
    // Runs once for each current artwork, as its task is keyed on the image's identity.
    auto sample = [sampled, current]() -> core::Task<void> {
        // The old colour is dropped first, and only if there is one, to avoid a write that would
        // cause a needless render.
        if (sampled->has_value())
            sampled.set(std::nullopt);
        if (!current)
            co_return;
        auto color = co_await sampleOffMain(current);
        // Cancelled here, the sample belongs to an artwork that is no longer current and must not
        // overwrite the newer one's state.
        if (co_await core::taskIsCancelled())
            co_return;
        // The canvas eases to the colour of the better artwork rather than jumping to it.
        if (color)
            sampled.set(SampledCanvas{imageIdentity(current), *color},
                        declarative::Transaction(declarative::Animation::easeInOut(0.35)));
    };
    // A new artwork, once drawn at opacity 0 over the one at rest, fades in; at the end it is the
    // one at rest, with nothing over it (the same picture, drawn once).
    auto settled = settledArtwork;
    auto incoming = incomingArtworkOpacity;
    auto crossfade = [settled, incoming, current]() -> core::Task<void> {
        // The first artwork is settled without a fade. An empty current image takes the same path
        // and clears the settled one, so the artwork that follows also appears at once.
        if (!*settled || !current) {
            settled.set(current);
            co_return;
        }
        if (*settled == current)
            co_return;
        incoming.set(1, declarative::Transaction(declarative::Animation::easeInOut(kArtworkCrossfadeSeconds)));
        // The wait lasts as long as the animation, so the artwork is settled only when it fully
        // covers the old one.
        co_await core::sleepFor(std::chrono::duration_cast<core::Clock::Duration>(
            std::chrono::duration<double>(kArtworkCrossfadeSeconds)));
        // An interrupted fade must not put its artwork at rest, because a newer one may have taken
        // its place.
        if (co_await core::taskIsCancelled())
            co_return;
        // Settling comes before the reset to 0. In the other order a render in between would
        // uncover the old artwork for a moment.
        settled.set(current);
        incoming.set(0);
    };
    auto loadVariant = [holder, shown](Variant variant) {
        return [holder, shown, variant]() -> core::Task<void> {
            // Checked before the holder is touched, so that a task of an outdated request cannot
            // point it back at the old collection.
            if (co_await core::taskIsCancelled())
                co_return;
            // Repeated here so that the load does not depend on the appear or change handler
            // having run first.
            holder->update(shown);
            co_await holder->load(variant);
        };
    };
    // Two kinds of key drive the tasks. Sampling and crossfade restart when the current picture
    // changes, the two loads when the request does. Card and full artwork load in separate tasks,
    // so whichever is ready first can be shown, and the full one replaces the cover when it
    // arrives.
    return scroll.onAppear(point)
        .onChange<DiscoverCollectionCoverCache::Identity>(
            request.identity,
            [point](const DiscoverCollectionCoverCache::Identity&, const DiscoverCollectionCoverCache::Identity&) {
                point();
            })
        .task(reinterpret_cast<std::uintptr_t>(imageIdentity(current)), sample)
        .task(reinterpret_cast<std::uintptr_t>(imageIdentity(current)), crossfade)
        .task(request.identity, loadVariant(Variant::card))
        .task(request.identity, loadVariant(Variant::full));
}

// ---- Atmospheric page

DiscoverCollectionAtmosphericPage DiscoverCollectionAtmosphericPage::make(DiscoverCollection collection,
                                                                          DiscoverCollectionPageContent content,
                                                                          DiscoverCollectionArtworkServices services) {
    auto& registry = services.sources ? *services.sources : DiscoverCollectionArtworkSources::shared();
    // Read once, so that the blocking flag and the set passed below agree.
    const auto tags = currentBlockedTags();
    // The state has to be looked up before the return statement moves `collection` away.
    auto state = registry.state(collection.artworkSourceID.value_or(""));
    return DiscoverCollectionAtmosphericPage{{},
                                             std::move(collection),
                                             std::move(content),
                                             !tags.empty(),
                                             tags,
                                             declarative::ObservedObject<DiscoverCollectionArtworkSourceState>(state),
                                             std::move(services)};
}

// With blocking off an empty set is passed, so tags still held by the page have no effect on the
// request.
DiscoverCollectionCoverCache::Request
DiscoverCollectionAtmosphericPage::request(const DiscoverCollection& collection, bool enableTagBlocking,
                                           const std::set<std::string>& blockedTags,
                                           DiscoverCollectionArtworkSources* sources) {
    return DiscoverCollectionCoverCache::Request(collection, enableTagBlocking ? blockedTags : std::set<std::string>{},
                                                 Variant::full, sources);
}

AnyView DiscoverCollectionAtmosphericPage::body() const {
    (void)source->generation(); // a new generation is a new request identity
    // The request is given a plain pointer to the sources; this page's `services` keeps the
    // ownership.
    return AnyView(DiscoverResolvedCollectionPage(request(collection, enableTagBlocking, blockedTags, services.sources.get()),
                                                  content, services.cache));
}

} // namespace marivolt
