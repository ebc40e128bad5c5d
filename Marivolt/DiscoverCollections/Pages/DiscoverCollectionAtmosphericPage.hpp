#pragma once

// The top of a collection page: one tall hero of the collection's artwork under a dark
// readability gradient, with the eyebrow "COLLECTION", the title and the description, inside the
// atmospheric hero scroll view, whose blurred atmosphere and canvas colour come from the same
// artwork. The page's content (the member grid) scrolls below the hero.
//
// DiscoverCollectionAtmosphericPage turns the collection and the blocked-tag preferences into
// the full-artwork request; DiscoverResolvedCollectionPage owns the artwork holder, measures the
// page width and the copy height, samples the canvas colour on the thread pool and configures the
// scroll view; DiscoverCollectionHeroCopy lays out the texts. Main thread only.

#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailArtwork.hpp"
#include "Marivolt/DiscoverHero/Material/DiscoverAtmosphereColor.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace marivolt {

// The page content for the width the hero frame offers it.
using DiscoverCollectionPageContent = std::function<platform::declarative::AnyView(double width)>;

// Where the hero's artwork comes from; null members take the shared cover cache and registry.
struct DiscoverCollectionArtworkServices {
    std::shared_ptr<DiscoverCollectionCoverCache> cache;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources;
    bool operator==(const DiscoverCollectionArtworkServices&) const = default;
};

struct DiscoverCollectionHeroCopy : platform::declarative::View<DiscoverCollectionHeroCopy> {
    DiscoverCollection collection;

    explicit DiscoverCollectionHeroCopy(DiscoverCollection c) : collection(std::move(c)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const DiscoverCollectionHeroCopy&) const = default;
};

struct DiscoverResolvedCollectionPage : platform::declarative::View<DiscoverResolvedCollectionPage> {
    using Request = DiscoverCollectionCoverCache::Request;

    // The canvas colour sampled from one image object.
    struct SampledCanvas {
        const void* source = nullptr;
        DiscoverAtmosphereColor color;
        bool operator==(const SampledCanvas&) const = default;
    };

    static constexpr double kMinimumHeroHeight = 290;
    static constexpr double kGradientMaximumWidth = 840;
    // The better artwork fades in over the one shown before it (ease in and out), in step with the
    // canvas colour's ease.
    static constexpr double kArtworkCrossfadeSeconds = 0.35;

    Request request;
    DiscoverCollectionPageContent content;
    platform::declarative::StateObject<DiscoverCollectionDetailArtwork> artwork;
    platform::declarative::State<double> width{0, "width"};
    platform::declarative::State<double> copyHeight{kMinimumHeroHeight, "copyHeight"};
    platform::declarative::State<std::optional<SampledCanvas>> sampledCanvas{std::nullopt, "sampledCanvas"};
    // The artwork the hero last came to rest on, drawn under the one fading in over it, and the
    // opacity of the one fading in (0 at rest: nothing fades).
    platform::declarative::State<CardImage> settledArtwork{CardImage(), "settledArtwork"};
    platform::declarative::State<double> incomingArtworkOpacity{0, "incomingArtworkOpacity"};

    // `cache` null: the shared cover cache.
    DiscoverResolvedCollectionPage(Request request, DiscoverCollectionPageContent content,
                                   std::shared_ptr<DiscoverCollectionCoverCache> cache = nullptr);

    // What the hero shows of the holder for `request`: the full image, else the card cover, and
    // nothing while the holder still follows another request.
    static CardImage currentImage(const DiscoverCollectionDetailArtwork& artwork, const Request& request);
    // The identity of a picture object (its pixels or its file); null for none.
    static const void* imageIdentity(const CardImage& image);
    // The canvas colour: the sample of the image shown when there is one for that very object,
    // else the fallback canvas.
    static DiscoverAtmosphereColor canvasColor(const CardImage& current, const std::optional<SampledCanvas>& sampled);
    static DiscoverAtmosphereColor fallbackCanvas() { return DiscoverAtmosphereColor::fallback(); }
    // The hero is as tall as its copy needs, never below 290 points.
    static double heroHeight(double copyHeight) { return std::max(copyHeight, kMinimumHeroHeight); }
    // The readability gradient covers the media area's leading edge, at most 840 points wide.
    static double gradientWidth(double mediaWidth) { return std::min(mediaWidth, kGradientMaximumWidth); }
    static AtmosphericHeroScrollConfiguration configuration(double copyHeight, platform::declarative::Color canvas);
    // The decoded pixels of a picture, without decoding on this thread; null when not decoded yet.
    static AtmosphericImage decodedPixels(const CardImage& image);

    // One picture of the hero media: the card cover as the blurred placeholder while the full
    // artwork is missing, else the picture itself, filling the area.
    platform::declarative::AnyView artworkPicture(const CardImage& image, double mediaWidth, double mediaHeight) const;
    platform::declarative::AnyView heroMedia(double mediaWidth, double mediaHeight) const;
    platform::declarative::AnyView body() const;
};

struct DiscoverCollectionAtmosphericPage : platform::declarative::View<DiscoverCollectionAtmosphericPage> {
    DiscoverCollection collection;
    DiscoverCollectionPageContent content;
    bool enableTagBlocking = false;
    std::set<std::string> blockedTags;
    platform::declarative::ObservedObject<DiscoverCollectionArtworkSourceState> source;
    DiscoverCollectionArtworkServices services;

    // The page with the preference values of the standard defaults and the state the registry
    // gives for the collection's artwork source (the empty id without one).
    static DiscoverCollectionAtmosphericPage make(DiscoverCollection collection, DiscoverCollectionPageContent content,
                                                  DiscoverCollectionArtworkServices services = {});
    // The full-artwork request of the collection under these preferences.
    static DiscoverCollectionCoverCache::Request request(const DiscoverCollection& collection, bool enableTagBlocking,
                                                         const std::set<std::string>& blockedTags,
                                                         DiscoverCollectionArtworkSources* sources);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
