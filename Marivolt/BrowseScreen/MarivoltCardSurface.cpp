/*
 * Finds a thumbnail in up to three places: the surface's own state, the hand-off (when promoted)
 * and the store's memory cache; failing these, it loads one. body() only reads, and the task keyed
 * by the id does the writing. Three state values work together: the image, the id it belongs to,
 * and the id whose load has finished. The mounted source mirrors the outcome so that a promoted
 * copy can find it through the hand-off.
 */
#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"

#include "Platform/core/Task.hpp"

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::State;
using Image = MarivoltCardSurface::Image;
using Source = MarivoltCardThumbnailHandoff::Source;

MarivoltThumbnailStore* MarivoltThumbnailStoreKey::defaultValue() {
    return &MarivoltThumbnailStore::shared();
}

namespace {

// The surface's state, copied into its closures (each copy reaches the same storage).
struct SurfaceState {
    std::string thumbnailId;
    bool isPromoted = false;
    std::shared_ptr<Source> mounted;
    State<Image> thumbnailImage;
    State<std::optional<std::string>> loadedThumbnailId;
    State<std::optional<std::string>> completedThumbnailId;
    MarivoltThumbnailStore* store = nullptr;

    Image cached() const {
        if (auto handed = MarivoltCardThumbnailHandoff::shared().image(thumbnailId, isPromoted))
            return handed;
        if (thumbnailId.empty() || !store)
            return nullptr;
        auto held = store->cache().object(thumbnailId);
        return held ? *held : nullptr;
    }
    Image displayed() const {
        // The id is compared because, after an id change, the state still holds the old image
        // until the task has run.
        if (loadedThumbnailId.get() == thumbnailId && thumbnailImage.get())
            return thumbnailImage.get();
        return cached();
    }
    // Writes only what changes, so a settled surface is not evaluated again for nothing.
    template <class T> static void write(const State<T>& state, T value) {
        if (!(state.get() == value))
            state.set(std::move(value));
    }
    void forget() const {
        write(loadedThumbnailId, std::optional<std::string>());
        write(thumbnailImage, Image());
        write(completedThumbnailId, std::optional<std::string>());
    }
};

// Takes the state by value: the coroutine's frame then owns it across the suspensions.
core::Task<void> loadThumbnail(SurfaceState state) {
    if (co_await core::taskIsCancelled())
        co_return;
    const std::string id = state.thumbnailId;
    if (id.empty()) {
        SurfaceState::write(state.loadedThumbnailId, std::optional<std::string>());
        SurfaceState::write(state.thumbnailImage, Image());
        SurfaceState::write(state.completedThumbnailId, std::optional<std::string>(id));
        state.mounted->set(id, nullptr);
        co_return;
    }
    if (state.loadedThumbnailId.get() == id && state.thumbnailImage.get())
        co_return; // loaded already
    // A cached image is put in place without the fade and counts as completed at once.
    if (auto cached = state.cached()) {
        SurfaceState::write(state.loadedThumbnailId, std::optional<std::string>(id));
        SurfaceState::write(state.thumbnailImage, cached);
        SurfaceState::write(state.completedThumbnailId, std::optional<std::string>(id));
        state.mounted->set(id, cached);
        co_return;
    }
    // Clears the previous id's image before waiting. The source then names the new id with no
    // image, so the hand-off passes over it until the load ends.
    state.forget();
    state.mounted->set(id, nullptr);
    if (!state.store)
        co_return;
    Image result = co_await state.store->thumbnail(id);
    if (co_await core::taskIsCancelled())
        co_return; // the id changed or the surface went: this result is no longer wanted
    // A null result is recorded as completed too, so loading ends even when there is no image to
    // show.
    SurfaceState::write(state.completedThumbnailId, std::optional<std::string>(id));
    SurfaceState::write(state.loadedThumbnailId, std::optional<std::string>(id));
    // Sets the image directly inside the animation, so that its appearance fades in over 0.3
    // seconds.
    declarative::withAnimation(declarative::Animation::easeIn(0.3),
                               [&] { state.thumbnailImage.set(result); });
    state.mounted->set(id, result);
}

} // namespace

Image MarivoltCardSurface::cachedThumbnail() const {
    // The source is null here because cached() never touches it; the same holds for displayed()
    // below.
    return SurfaceState{thumbnailId,       isPromoted,           nullptr, thumbnailImage,
                        loadedThumbnailId, completedThumbnailId, *store}
        .cached();
}

Image MarivoltCardSurface::displayedThumbnail() const {
    return SurfaceState{thumbnailId,       isPromoted,           nullptr, thumbnailImage,
                        loadedThumbnailId, completedThumbnailId, *store}
        .displayed();
}

AnyView MarivoltCardSurface::body() const {
    const SurfaceState state{thumbnailId,    isPromoted,        mountedThumbnail.object(),
                             thumbnailImage, loadedThumbnailId, completedThumbnailId,
                             *store};
    AnyView view =
        content ? content(CardImage(state.displayed()), isLoading()) : AnyView(declarative::EmptyView());
    view = view.onAppear([state] {
        if (state.isPromoted)
            return;
        // Filled before it is registered, so the registry's entry carries the id and any image
        // already at hand from the start.
        state.mounted->set(state.thumbnailId, state.displayed());
        MarivoltCardThumbnailHandoff::shared().registerSource(state.mounted);
    });
    view = view.task(
        thumbnailId, [state] { return loadThumbnail(state); }, declarative::TaskPriority::userInitiated);
    // Runs for promoted surfaces as well. Unregistering one that was never registered only sweeps
    // dead entries.
    return view.onDisappear([state] {
        MarivoltCardThumbnailHandoff::shared().unregisterSource(state.mounted);
        state.mounted->set("", nullptr);
        state.forget();
    });
}

} // namespace marivolt
