/*
 * Turns a collection into a drawn card in two stages. The outer view observes the preferences and
 * the artwork source and forms a cover request at each render; the inner one keeps a snapshot and
 * a caption in view state and checks both against what it is given before it draws them. Two tasks
 * fill that state: one loads the cover for the request's identity, the other obtains the caption
 * band for the cover object. The second follows from the first, because a newly loaded cover gives
 * the caption task a new key.
 */
#include "Marivolt/DiscoverCollections/DiscoverCachedCollectionPoster.hpp"

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverViews.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;

namespace {

// Both the getters and the change subscription use these names, so a renamed key is still watched
// as well as read.
constexpr const char* kEnableTagBlocking = "enableTagBlocking";
constexpr const char* kBlockedTags = "blockedTags";

PreferenceKey<bool> tagBlockingKey(const platform::foundation::UserDefaults& suite) {
    return PreferenceKey<bool>(kEnableTagBlocking, false, suite);
}
PreferenceKey<std::set<std::string>> blockedTagsKey(const platform::foundation::UserDefaults& suite) {
    return PreferenceKey<std::set<std::string>>(kBlockedTags, {"anime girl"}, suite);
}

} // namespace

// ---- Preferences ----------------------------------------------------------------------------

std::shared_ptr<DiscoverTagBlockingPreferences> DiscoverTagBlockingPreferences::shared() {
    // The pointer is allocated once and never deleted, so the instance is still there for code
    // that runs while other statics are being destroyed.
    static auto* instance = new std::shared_ptr<DiscoverTagBlockingPreferences>(
        make(platform::foundation::UserDefaults::standard()));
    return *instance;
}

std::shared_ptr<DiscoverTagBlockingPreferences>
DiscoverTagBlockingPreferences::make(platform::foundation::UserDefaults suite) {
    // Plain new instead of make_shared, which could not reach the private constructor.
    auto made = std::shared_ptr<DiscoverTagBlockingPreferences>(new DiscoverTagBlockingPreferences(suite));
    // The object owns the subscription, so a strong capture in its callback would be a cycle that
    // keeps the object alive for good. The weak pointer is locked only when the announcement runs,
    // which may be after the last owner has let go; nothing is sent then.
    std::weak_ptr<DiscoverTagBlockingPreferences> weak = made;
    made->subscription_ =
        preferenceChanges(made->suite_, {kEnableTagBlocking, kBlockedTags}, false).sink([weak](const std::string&) {
            auto announce = [weak] {
                if (auto self = weak.lock())
                    self->objectWillChange.send(platform::reactive::Void{});
            };
            // A change noticed on another thread (another process's write) is announced on main.
            if (core::MainExecutor::isMainThread())
                announce();
            else
                core::MainExecutor::shared().post(announce);
        });
    return made;
}

DiscoverTagBlockingPreferences::DiscoverTagBlockingPreferences(platform::foundation::UserDefaults suite)
    : suite_(std::move(suite)) {}

bool DiscoverTagBlockingPreferences::enableTagBlocking() const {
    return tagBlockingKey(suite_).get();
}

std::set<std::string> DiscoverTagBlockingPreferences::blockedTags() const {
    return blockedTagsKey(suite_).get();
}

std::set<std::string> DiscoverTagBlockingPreferences::appliedBlockedTags() const {
    // Turning blocking off leaves the stored tags alone. With {"anime girl"} stored, this gives
    // that one tag while blocking is on and an empty set while it is off.
    return enableTagBlocking() ? blockedTags() : std::set<std::string>{};
}

// ---- The resolved poster ---------------------------------------------------------------------

ResolvedCachedCollectionPoster::ResolvedCachedCollectionPoster(
    bool previewActive, bool promoted, DiscoverCollection shown, Request coverRequest,
    std::shared_ptr<DiscoverCollectionCoverCache> cache, std::shared_ptr<DiscoverCollectionCaptionCache> bands)
    : previewIsActive(previewActive), isPromoted(promoted), collection(std::move(shown)),
      request(std::move(coverRequest)), snapshot([request = request, cache, promoted] {
          // The request captured here is the member, not the constructor's parameter, which has
          // been moved from by now. That works because request is declared before snapshot and is
          // therefore initialised first.
          auto owner = cache ? cache : DiscoverCollectionCoverCache::shared().shared_from_this();
          return DiscoverCollectionArtworkSnapshot::make(request, owner, promoted);
      }),
      captions(std::move(bands)) {}

CardImage ResolvedCachedCollectionPoster::coverImage(const DiscoverCollectionArtworkSnapshot& snapshot,
                                                     const Request& request) {
    return snapshot.identity() == request.identity ? snapshot.image() : CardImage();
}

std::shared_ptr<const void> ResolvedCachedCollectionPoster::coverObject(const CardImage& cover) {
    // Pixels take precedence over the file. The caption's source and the caption task's key both
    // come from this function, so the two agree on which object stands for a cover.
    if (cover.pixels())
        return cover.pixels();
    return cover.file();
}

namespace {

// The cover's pixels when they are at hand without decoding anything.
DiscoverCollectionCaptionCache::Bitmap decodedPixels(const CardImage& cover) {
    if (cover.pixels())
        return cover.pixels();
    // hasDecoded() is asked first because image() on an undecoded file would do the decoding here,
    // and captionImage calls this during a render.
    if (cover.file() && cover.file()->hasDecoded())
        return cover.file()->image();
    return nullptr;
}

// Returns a reference only, so the caller has to keep the given pointer alive while it uses the
// cache. The caption task does so with its own copy, bands.
DiscoverCollectionCaptionCache& captionCacheOr(const std::shared_ptr<DiscoverCollectionCaptionCache>& given) {
    return given ? *given : DiscoverCollectionCaptionCache::shared();
}

} // namespace

CardImage ResolvedCachedCollectionPoster::captionImage(const CardImage& cover,
                                                       const std::optional<Caption>& stored,
                                                       DiscoverCollectionCaptionCache& cache, double height) {
    if (!cover)
        return {};
    const auto object = coverObject(cover);
    if (stored) {
        // Locking before comparing matters: a new cover could be allocated at the address of one
        // already freed, and a bare address would then match the wrong band. An expired source
        // locks to null and is refused.
        if (auto source = stored->source.lock(); source && source == object)
            return stored->image;
    }
    auto pixels = decodedPixels(cover);
    if (!pixels)
        return {};
    // These are the same three measures the caption task passes to image(), so a band rendered
    // there can be found here.
    return CardImage(cache.cachedImage(pixels, DiscoverCachedCollectionPoster::captionWidth, height,
                                       DiscoverCachedCollectionPoster::captionStripHeight));
}

AnyView ResolvedCachedCollectionPoster::body() const {
    auto artwork = snapshot.object();
    const CardImage cover = coverImage(*artwork, request);
    const double height = DiscoverCachedCollectionPoster::captionHeight(collection);
    // The band is worked out once and serves twice: the poster draws it now, and the caption task
    // stores it without rendering when it is not empty.
    const CardImage band = captionImage(cover, *caption, captionCacheOr(captions), height);

    const auto previewID = collection.previewID;
    const bool previewActive = previewIsActive;
    DiscoverCollectionPoster poster(
        collection.title, static_cast<std::int64_t>(collection.marivoltIDs.size()),
        collection.collectionDescription, band, [&cover, previewID, previewActive] {
            // Without a cover there is only the placeholder; the preview is laid over a real cover
            // and so does not appear before one.
            if (!cover)
                return AnyView(DiscoverResolvedCollectionCover::placeholder());
            return AnyView(cover.resizable())
                .aspectRatio(declarative::ContentMode::fill)
                .overlay(AnyView(DiscoverCollectionPreview(previewID, previewActive)));
        });

    const bool offersItself = !isPromoted;
    const Request shown = request;
    // The raw address serves only as a key to compare and is never dereferenced. The task itself
    // captures the cover, which keeps the object alive while it works.
    const CaptionIdentity captionKey{cover ? std::optional<const void*>(coverObject(cover).get()) : std::nullopt};
    // The tasks can run after this function has returned, so they capture copies of these members
    // instead of the view.
    auto store = caption;
    auto bands = captions;
    return AnyView(poster)
        .onAppear([artwork, offersItself] {
            // A promoted copy of this card takes over the artwork this one already shows.
            if (offersItself)
                artwork->cache().registerPromotionSource(artwork);
        })
        .onDisappear([artwork] { artwork->cache().unregisterPromotionSource(artwork.get()); })
        .task(request.identity, [artwork, shown] { return artwork->load(shown); })
        .task(captionKey, [store, bands, cover, band, height]() -> core::Task<void> {
            if (!cover) {
                store.set(std::nullopt);
                co_return;
            }
            // Taken before any suspension, so the finished band is tied to the cover it was made
            // from, even if another cover is showing by then.
            const std::weak_ptr<const void> source = coverObject(cover);
            // The render already found a band, so it is stored as it is and neither decoding nor
            // rendering takes place.
            if (band) {
                store.set(Caption{source, band});
                co_return;
            }
            auto pixels = decodedPixels(cover);
            if (!pixels && cover.file()) {
                // A cover made by reference to its file is decoded off the main thread (once: the
                // file image keeps its pixels for drawing too).
                auto file = cover.file();
                auto decode = [file] { return file->image(); };
                // The decode runs on the pool and the task then returns to main, since the caption
                // state and the caption cache are used on the main thread only.
                pixels = co_await core::runOn(core::ThreadPool::shared(), decode);
                co_await core::resumeOnMain();
            }
            // A task cancelled while it was suspended stops here, before it asks for a band that
            // is no longer wanted.
            if (!pixels || (co_await core::taskIsCancelled()))
                co_return;
            auto rendered = co_await captionCacheOr(bands).image(
                pixels, DiscoverCachedCollectionPoster::captionWidth, height,
                DiscoverCachedCollectionPoster::captionStripHeight);
            // Checked again because image() suspends too. Leaving without a store keeps the
            // previous caption, which captionImage ignores if it belongs to another cover.
            if (!rendered || (co_await core::taskIsCancelled()))
                co_return;
            store.set(Caption{source, CardImage(rendered)});
        });
}

// ---- The poster ------------------------------------------------------------------------------

namespace {

std::shared_ptr<DiscoverCollectionArtworkSourceState>
sourceStateOf(const DiscoverCollection& collection, const DiscoverCachedCollectionPoster::Sources& sources) {
    auto& registry = sources.artworkSources ? *sources.artworkSources : DiscoverCollectionArtworkSources::shared();
    return registry.state(collection.artworkSourceID.value_or(""));
}

} // namespace

// The order of the members matters: source is looked up from the collection member, as the
// parameter has been moved from, and given is moved into sources last, after preferences and
// source have read it.
DiscoverCachedCollectionPoster::DiscoverCachedCollectionPoster(DiscoverCollection shown, bool previewActive,
                                                               bool promoted, Sources given)
    : collection(std::move(shown)), previewIsActive(previewActive), isPromoted(promoted),
      preferences(given.preferences ? given.preferences : DiscoverTagBlockingPreferences::shared()),
      source(sourceStateOf(collection, given)), sources(std::move(given)) {}

// Only the title differs from one collection to the next; the width is a constant, not the size
// offered to the card. The band's height thus stays the same when the card is resized.
double DiscoverCachedCollectionPoster::captionHeight(const DiscoverCollection& collection) {
    DiscoverModernShelfPresentation presentation;
    presentation.kind = DiscoverModernSectionKind::collections;
    presentation.title = collection.title;
    presentation.isCollection = false;
    presentation.availableWidth = DiscoverModernShelfPresentation::collectionPosterWidth;
    return presentation.cardHeight();
}

DiscoverCollectionCoverCache::Request DiscoverCachedCollectionPoster::request() const {
    (void)source->generation(); // a new generation of the source is a new request
    return DiscoverCollectionCoverCache::Request(collection, preferences->appliedBlockedTags(),
                                                 DiscoverCollectionArtworkVariant::card,
                                                 sources.artworkSources.get());
}

// The request is formed anew at each render, while the inner view's snapshot persists. Null caches
// are passed on as they are, and the inner view replaces them with the shared ones.
AnyView DiscoverCachedCollectionPoster::body() const {
    return AnyView(ResolvedCachedCollectionPoster(previewIsActive, isPromoted, collection, request(),
                                                  sources.covers, sources.captions));
}

} // namespace marivolt
