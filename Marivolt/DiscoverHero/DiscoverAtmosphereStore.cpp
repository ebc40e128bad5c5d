/*
 * Keeps a bounded set of blurred pictures and canvas colours by id, computed by a worker from
 * source images. Preparing a list of ids waits one main-executor turn, fetches the images and
 * starts one task per id; each task hands its result to finish(), which publishes it in `entries`
 * for the readers. The recency list orders pending and finished ids alike, oldest first, and
 * decides what is evicted. Tokens let a late task notice that its work was cancelled or replaced.
 */
#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace marivolt {

using platform::core::MainExecutor;
using platform::core::Task;
using platform::foundation::UUID;

namespace {

// One main-executor turn: the rest of the task runs after the work queued before it.
struct NextMainTurn {
    // Always suspends, even with an empty queue, so the code after it never runs inside the
    // caller's turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        MainExecutor::shared().post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

// The store has to be owned by a shared_ptr, because both prepare methods call weak_from_this().
std::shared_ptr<DiscoverAtmosphereStore>
DiscoverAtmosphereStore::make(int capacity, std::shared_ptr<DiscoverAtmosphereWorker> worker) {
    return std::shared_ptr<DiscoverAtmosphereStore>(new DiscoverAtmosphereStore(capacity, std::move(worker)));
}

DiscoverAtmosphereStore::DiscoverAtmosphereStore(int capacity,
                                                 std::shared_ptr<DiscoverAtmosphereWorker> worker)
    : capacity_(capacity),
      worker_(worker ? std::move(worker) : std::make_shared<DiscoverAtmosphereWorker>()) {}

// Tasks hold the store only weakly, so they can outlive it; cancelling spares them work nobody
// will collect.
DiscoverAtmosphereStore::~DiscoverAtmosphereStore() {
    if (preparationTask_) {
        preparationTask_->cancel();
    }
    for (auto& [id, pending] : pending_) {
        pending.task.cancel();
    }
}

bool DiscoverAtmosphereStore::needsPreparation(const std::string& id) const {
    if (id.empty() || pending_.contains(id)) {
        return false;
    }
    return !entries.get().contains(id);
}

// Only one pass waits at a time. A call made meanwhile returns without remembering its ids, so the
// caller has to ask again for them.
void DiscoverAtmosphereStore::prepare(const std::vector<std::string>& ids, ImageProvider image) {
    if (!enabled_ || preparationTask_) {
        return;
    }
    // The set drops duplicates and also means images are fetched, and recency assigned, in string
    // order rather than the caller's order.
    std::set<std::string> kept;
    for (const std::string& id : ids) {
        if (needsPreparation(id)) {
            kept.insert(id);
        }
    }
    if (kept.empty()) {
        return;
    }
    preparationToken_ = UUID();
    std::weak_ptr<DiscoverAtmosphereStore> weak = weak_from_this();
    const UUID token = preparationToken_;
    auto pass = [weak, kept = std::move(kept), image = std::move(image), token]() -> Task<void> {
        // The provider therefore runs in a later turn than the call that asked for it. Suspending
        // first also means `preparationTask_` has been assigned before the reset below, even if
        // the task starts at once.
        co_await NextMainTurn{};
        const bool cancelled = co_await platform::core::taskIsCancelled();
        auto store = weak.lock();
        if (!store || cancelled || !store->enabled_ || store->preparationToken_ != token) {
            // The field has been cleared by now, or holds a newer pass.
            co_return;
        }
        // Cleared before the loop so that a new pass can be scheduled from here on, even from
        // within the provider.
        store->preparationTask_.reset();
        for (const std::string& id : kept) {
            // Checked again because an id may have been prepared directly during the turn in
            // between; its image need not be fetched then.
            if (store->pending_.contains(id) || store->entries.get().contains(id)) {
                continue;
            }
            // An id without a provider or image is skipped and stays unprepared, so a later pass
            // can try it again.
            if (Bitmap bitmap = image ? image(id) : nullptr) {
                store->prepare(id, bitmap);
            }
        }
    };
    preparationTask_ = platform::core::spawnOnMain(std::move(pass));
}

void DiscoverAtmosphereStore::prepare(const std::string& id, const Bitmap& image) {
    if (!enabled_ || id.empty()) {
        return;
    }
    if (pending_.contains(id) || entries.get().contains(id)) {
        // Asking again for a known id starts no work but moves it to the young end, away from
        // eviction.
        touch(id);
        return;
    }
    // Rejected before touch(), so the recency list never gains an id that has neither a task nor
    // an entry.
    if (!image || image->isEmpty()) {
        return;
    }
    const platform::graphics::Size size = image->size();
    // A fresh identity for this computation. If the id is evicted and prepared again, the older
    // task's token no longer matches in finish().
    const UUID token;
    touch(id);
    std::weak_ptr<DiscoverAtmosphereStore> weak = weak_from_this();
    std::shared_ptr<DiscoverAtmosphereWorker> worker = worker_;
    // The worker is held strongly because it is awaited before the store is locked; the store
    // itself may go away during the wait.
    auto computation = [weak, worker, image, id, token, size]() -> Task<void> {
        std::optional<DiscoverBlurHash::Output> output = co_await worker->output(image);
        const bool cancelled = co_await platform::core::taskIsCancelled();
        auto store = weak.lock();
        if (cancelled || !store) {
            co_return;
        }
        store->finish(id, token, size, output);
    };
    pending_[id] = Pending{token, platform::core::spawnOnMain(std::move(computation))};
    // Runs after the task is recorded, so that eviction can cancel it. With capacity 0 the list
    // holds 1 id, more than 0, and the id just added is dropped again.
    trim();
}

void DiscoverAtmosphereStore::finish(const std::string& id, const UUID& token, platform::graphics::Size size,
                                     const std::optional<DiscoverBlurHash::Output>& output) {
    if (!enabled_) {
        return;
    }
    auto found = pending_.find(id);
    if (found == pending_.end() || found->second.identity != token) {
        // Evicted or replaced meanwhile: the bookkeeping is someone else's now.
        return;
    }
    // Removed before the entries change, so an observer of that change no longer finds the id
    // pending.
    pending_.erase(found);
    std::optional<AtmosphereImage> original, light;
    if (output) {
        original = makeImage(output->original, size);
        light = makeImage(output->light, size);
    }
    // Both pictures or neither: readers can rely on an entry having a light and an original
    // version.
    if (original && light) {
        auto updated = entries.get();
        updated[id] = Entry{*original, *light, output->canvas};
        entries.set(updated);
    } else {
        // A failed id gives up its place in the capacity, and with neither a task nor an entry it
        // may be prepared again.
        std::erase(recency_, id);
    }
}

void DiscoverAtmosphereStore::touch(const std::string& id) {
    std::erase(recency_, id);
    recency_.push_back(id);
}

// Leaves the recency list to the caller: trim() removes the id beforehand, retainOnly()
// afterwards.
void DiscoverAtmosphereStore::forget(const std::string& id) {
    if (auto found = pending_.find(id); found != pending_.end()) {
        found->second.task.cancel();
        pending_.erase(found);
    }
    auto updated = entries.get();
    updated.erase(id);
    entries.set(updated);
}

void DiscoverAtmosphereStore::trim() {
    // A negative capacity counts as 0; cast directly it would become a huge limit and nothing
    // would be evicted.
    while (recency_.size() > std::size_t(std::max(capacity_, 0))) {
        // A copy, since the erase below would invalidate a reference into the list.
        const std::string id = recency_.front();
        recency_.erase(recency_.begin());
        forget(id);
    }
}

// Reading does not count as use: only preparing an id renews its place in the recency order.
std::optional<DiscoverAtmosphereStore::AtmosphereImage> DiscoverAtmosphereStore::image(const std::string& id,
                                                                                       bool light) const {
    const auto current = entries.get();
    const auto found = current.find(id);
    if (found == current.end()) {
        return std::nullopt;
    }
    return light ? found->second.light : found->second.original;
}

// Blends the colours of the two items around the page. With three ids at page 1.25, i is 1, j is 2
// and t is 0.25, so reds of 0.2 and 0.6 give 0.3. On the last page j equals i and the colour
// blends with itself. An id without an entry takes part with the fallback colour.
DiscoverAtmosphereColor DiscoverAtmosphereStore::canvasComponents(const std::vector<std::string>& ids,
                                                                  double page) const {
    const DiscoverAtmosphereColor fallback = DiscoverAtmosphereColor::fallback();
    if (ids.empty()) {
        return fallback;
    }
    const double last = double(ids.size() - 1);
    const double p = std::min(std::isfinite(page) && page > 0 ? page : 0.0, last);
    const std::size_t i = std::size_t(std::floor(p));
    const std::size_t j = std::min(i + 1, ids.size() - 1);
    const auto current = entries.get();
    auto canvasOf = [&](const std::string& id) {
        const auto found = current.find(id);
        return found == current.end() ? fallback : found->second.canvas;
    };
    const DiscoverAtmosphereColor a = canvasOf(ids[i]);
    const DiscoverAtmosphereColor b = canvasOf(ids[j]);
    const double t = std::clamp(p - double(i), 0.0, 1.0);
    return {a.red + t * (b.red - a.red), a.green + t * (b.green - a.green), a.blue + t * (b.blue - a.blue)};
}

// A waiting pass is dropped even if it was for ids to be kept; those need a new prepare call.
// Running computations of kept ids go on.
void DiscoverAtmosphereStore::retainOnly(const std::set<std::string>& ids) {
    cancelPreparation();
    const std::vector<std::string> current = recency_;
    for (const std::string& id : current) {
        if (!ids.contains(id)) {
            forget(id);
        }
    }
    std::erase_if(recency_, [&](const std::string& id) { return !ids.contains(id); });
}

void DiscoverAtmosphereStore::removeAll() {
    cancelPreparation();
    for (auto& [id, pending] : pending_) {
        pending.task.cancel();
    }
    pending_.clear();
    entries.set({});
    recency_.clear();
}

void DiscoverAtmosphereStore::cancelPreparation() {
    if (preparationTask_) {
        preparationTask_->cancel();
        preparationTask_.reset();
    }
    // A new token also turns away a pass whose resumption is already queued.
    preparationToken_ = UUID();
}

std::optional<DiscoverAtmosphereStore::AtmosphereImage>
DiscoverAtmosphereStore::makeImage(const std::vector<std::uint8_t>& pixels, platform::graphics::Size size) {
    constexpr int side = DiscoverBlurHash::outputSide;
    // Anything but a full square of four-byte pixels is refused, since the image below is built
    // with a row length of `side * 4`.
    if (pixels.size() != std::size_t(side * side * 4)) {
        return std::nullopt;
    }
    auto bitmap = std::make_shared<platform::graphics::Image>(
        side, side, platform::graphics::PixelFormat::RGBA8Premultiplied, side * 4, pixels);
    // The bitmap is always square; the source's size travels beside it as the nominal size.
    return AtmosphereImage{std::move(bitmap), size};
}

} // namespace marivolt
