/*
 * Serves blurred pictures from a short list in order of use and has missing ones computed on the
 * thread pool. A miss inserts an entry without a picture, so later asks for the same key find it
 * and wait instead of starting a second blur. The result returns through the main executor, which
 * fills the entry and redraws the waiting views. The worker never touches the list: it holds only
 * a copy of the request and a weak pointer.
 */
#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/Blur.hpp"
#include "Platform/graphics/drawing/BitmapContext.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>

namespace marivolt {

namespace graphics = platform::graphics;
namespace core = platform::core;

namespace {
std::atomic<std::uint64_t> started{0};
std::atomic<std::size_t> inFlight{0};
} // namespace

bool AtmosphericBlurRequest::sameKey(const AtmosphericBlurRequest& o) const {
    return source == o.source && blurRadius == o.blurRadius && saturation == o.saturation &&
           verticalOffset == o.verticalOffset && pixelWidth == o.pixelWidth && pixelHeight == o.pixelHeight &&
           scale == o.scale;
}

std::uint64_t AtmosphericBlurCache::blursStarted() {
    return started.load();
}
std::size_t AtmosphericBlurCache::blursInFlight() {
    return inFlight.load();
}

graphics::Image AtmosphericBlurCache::makeBlurred(const AtmosphericBlurRequest& r) {
    graphics::BitmapContext canvas(std::max(1, r.pixelWidth), std::max(1, r.pixelHeight));
    if (r.source && !r.source->isEmpty())
        canvas.draw(*r.source,
                    graphics::Rect(0, r.verticalOffset * r.scale, canvas.width(), canvas.height()));
    graphics::Image picture = canvas.image();
    // Half the radius is the sigma in points, and the scale turns it into pixels: radius 20 at
    // scale 2 gives 20 pixels.
    graphics::gaussianBlur(picture, r.blurRadius / 2 * r.scale);
    graphics::saturate(picture, r.saturation);
    return picture;
}

std::shared_ptr<const graphics::Image>
AtmosphericBlurCache::picture(const AtmosphericBlurRequest& request,
                              const std::shared_ptr<platform::ui::View>& requester) {
    if (!request.source || request.pixelWidth <= 0 || request.pixelHeight <= 0)
        return nullptr;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.request.sameKey(request); });
    if (found != entries_.end()) {
        // Splicing relinks the node without copying the entry, and the front is then the one
        // found.
        entries_.splice(entries_.begin(), entries_, found); // most recently used
        Entry& entry = entries_.front();
        if (!entry.picture && requester)
            entry.waiting.push_back(requester);
        return entry.picture;
    }
    Entry entry{request, nullptr, {}};
    if (requester)
        entry.waiting.push_back(requester);
    entries_.push_front(std::move(entry));
    ++started;
    ++inFlight;
    // Weak, so a running blur does not keep the cache alive. This needs an owning shared_ptr,
    // which `make` provides.
    std::weak_ptr<AtmosphericBlurCache> weak = weak_from_this();
    core::ThreadPool::shared().post([weak, request] {
        auto picture = std::make_shared<const graphics::Image>(makeBlurred(request));
        core::MainExecutor::shared().post([weak, request, picture] {
            // Lowered before the cache is looked for, so the count also falls when the cache is
            // already gone.
            --inFlight;
            if (auto cache = weak.lock())
                cache->landed(request, picture);
        });
    });
    trim();
    return nullptr;
}

void AtmosphericBlurCache::landed(const AtmosphericBlurRequest& request,
                                  std::shared_ptr<const graphics::Image> picture) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.request.sameKey(request); });
    if (found == entries_.end())
        return; // dropped meanwhile: nobody shows it any more
    ++blursMade_;
    found->picture = std::move(picture);
    // Taken out of the entry first, so the loop walks a local list that the redraw requests cannot
    // change.
    auto waiting = std::move(found->waiting);
    found->waiting.clear();
    for (const auto& view : waiting)
        if (auto shown = view.lock())
            shown->setNeedsDisplay();
    trim();
}

void AtmosphericBlurCache::trim() {
    // Pictures being made stay (a view waits for them); finished ones beyond the capacity go,
    // the least recently used first.
    std::size_t kept = 0;
    // Unfinished entries count towards the capacity but are never erased. With one pending entry
    // ahead of three finished ones, the last finished one goes; four pending ones all stay until a
    // later trim.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (kept < capacity || !it->picture) {
            ++kept;
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
}

} // namespace marivolt
