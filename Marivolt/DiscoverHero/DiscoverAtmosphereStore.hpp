#pragma once

// The atmosphere material of the hero artworks of the Discover page, keyed by thumbnail id: a
// blurred image for the dark appearance, a pale one for the light appearance and a dark canvas
// colour. Missing entries are computed on the store's worker from thumbnails the caller already
// holds; at most `capacity` ids are kept, least recently requested first out. Every change of the
// entries is published (objectWillChange, then `entries`).
//
// Main thread only: every call, every task and every continuation runs there. Stale results are
// fenced off by tokens: the preparation pass compares `preparationToken`, each computation the
// identity recorded under its id in `pending`. Tasks hold the store weakly.

#include "Marivolt/DiscoverHero/DiscoverAtmosphereWorker.hpp"
#include "Marivolt/DiscoverHero/Material/DiscoverAtmosphereColor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class DiscoverAtmosphereStore : public platform::reactive::ObservableObject,
                                public std::enable_shared_from_this<DiscoverAtmosphereStore> {
public:
    using Bitmap = std::shared_ptr<const platform::graphics::Image>;

    // A 32 x 32 bitmap with the point size of the thumbnail it was made from; it is drawn
    // stretched, so only its colour field matters.
    struct AtmosphereImage {
        Bitmap bitmap;
        platform::graphics::Size size;
        bool operator==(const AtmosphereImage&) const = default;
    };

    struct Entry {
        AtmosphereImage original;
        AtmosphereImage light;
        DiscoverAtmosphereColor canvas;
        bool operator==(const Entry&) const = default;
    };

    struct Pending {
        platform::foundation::UUID identity;
        platform::core::TaskHandle<void> task;
    };

    // The thumbnail of an id, or none.
    using ImageProvider = std::function<Bitmap(const std::string& id)>;

    static constexpr int defaultCapacity = 32;

    // `worker` replaces the store's own (tests hand in one whose results they release).
    static std::shared_ptr<DiscoverAtmosphereStore>
    make(int capacity = defaultCapacity, std::shared_ptr<DiscoverAtmosphereWorker> worker = nullptr);
    // Cancels the preparation pass and every pending computation.
    ~DiscoverAtmosphereStore();
    DiscoverAtmosphereStore(const DiscoverAtmosphereStore&) = delete;
    DiscoverAtmosphereStore& operator=(const DiscoverAtmosphereStore&) = delete;

    // Finished material; every change is published.
    platform::reactive::Published<std::map<std::string, Entry>> entries{*this, {}};

    // Schedules at most one preparation pass over the ids that need it. The pass runs one
    // main-executor turn later, after the work that prompted the request; a request made while a
    // pass waits is dropped (the waiting pass runs with its own ids).
    void prepare(const std::vector<std::string>& ids, ImageProvider image);
    // Starts the computation of one id from one image (only touches an id that has an entry or a
    // computation already).
    void prepare(const std::string& id, const Bitmap& image);

    // The entry's light image (light true) or original image; none without an entry.
    std::optional<AtmosphereImage> image(const std::string& id, bool light) const;
    // The canvas colour at a fractional page over `ids`: the two neighbouring entries' canvas
    // colours mixed in gamma-encoded sRGB, the fallback for an id without entry.
    DiscoverAtmosphereColor canvasComponents(const std::vector<std::string>& ids, double page) const;
    platform::graphics::Color canvasColor(const std::vector<std::string>& ids, double page) const {
        return canvasComponents(ids, page).color();
    }

    // Forgets every id not in `ids`, after cancelling the preparation pass.
    void retainOnly(const std::set<std::string>& ids);
    void removeAll();
    // Cancels the scheduled pass; a pass started but not yet run finds a new token and does nothing.
    void cancelPreparation();

    // False: nothing new is computed or stored (finishing computations drop their results);
    // nothing is cleared by itself.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    int capacity() const { return capacity_; }
    // The ids with an entry or a computation, least recently requested first.
    const std::vector<std::string>& recency() const { return recency_; }
    const std::map<std::string, Pending>& pending() const { return pending_; }
    bool hasScheduledPreparation() const { return preparationTask_.has_value(); }

    // A 32 x 32 image of 4,096 RGBA bytes with the given point size; none for another byte count.
    static std::optional<AtmosphereImage> makeImage(const std::vector<std::uint8_t>& pixels,
                                                    platform::graphics::Size size);

private:
    DiscoverAtmosphereStore(int capacity, std::shared_ptr<DiscoverAtmosphereWorker> worker);

    bool needsPreparation(const std::string& id) const;
    void touch(const std::string& id);
    void trim();
    // Cancels and removes the id's computation and removes its entry (publishing).
    void forget(const std::string& id);
    void finish(const std::string& id, const platform::foundation::UUID& token, platform::graphics::Size size,
                const std::optional<DiscoverBlurHash::Output>& output);

    std::map<std::string, Pending> pending_;
    std::vector<std::string> recency_;
    int capacity_;
    std::shared_ptr<DiscoverAtmosphereWorker> worker_;
    std::optional<platform::core::TaskHandle<void>> preparationTask_;
    platform::foundation::UUID preparationToken_;
    bool enabled_ = true;
};

} // namespace marivolt
