#pragma once

// The blurred, saturated copies of hero artwork an atmospheric background shows, made on the
// shared thread pool at the pixel size they are drawn at and kept per background view: one per
// (picture by identity, blur radius, saturation, vertical offset, pixel size), at most
// `capacity` of them (the current item's, the next one's and the one just left, so paging back
// over a boundary blurs nothing again), the least recently used going first. Scrolling, which
// changes only masks and tints, finds its pictures here and blurs nothing; the blurred-image
// view asks for offset 0 and moves the picture itself, so a moving offset blurs nothing either.
// Main thread only, apart from the blur itself.

#include "Platform/graphics/Image.hpp"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace platform::ui {
class View;
}

namespace marivolt {

struct AtmosphericBlurRequest {
    std::shared_ptr<const platform::graphics::Image> source;
    double blurRadius = 0;     // points; the Gaussian's sigma is half of it
    double saturation = 1;     // factor
    double verticalOffset = 0; // points, the picture moved down before the blur
    int pixelWidth = 0;        // the size it is drawn at, in device pixels
    int pixelHeight = 0;
    double scale = 1; // device pixels per point

    // Same picture object and the same numbers.
    bool sameKey(const AtmosphericBlurRequest& other) const;
};

class AtmosphericBlurCache : public std::enable_shared_from_this<AtmosphericBlurCache> {
public:
    static constexpr std::size_t capacity = 3;

    static std::shared_ptr<AtmosphericBlurCache> make() {
        return std::shared_ptr<AtmosphericBlurCache>(new AtmosphericBlurCache);
    }

    // The finished picture for the request, or null while it is being made: the first such ask
    // starts it on the thread pool, and every view that asked meanwhile is redrawn when it lands.
    std::shared_ptr<const platform::graphics::Image>
    picture(const AtmosphericBlurRequest& request, const std::shared_ptr<platform::ui::View>& requester);

    // Blurs this cache has finished, and the pictures it holds now.
    std::uint64_t blursMade() const { return blursMade_; }
    std::size_t size() const { return entries_.size(); }

    // Across every cache of the process: blurs started, and those not yet landed on the main
    // executor (tests wait for 0).
    static std::uint64_t blursStarted();
    static std::size_t blursInFlight();

    // The work itself: the source drawn over the pixel size (scaled to fill it exactly, moved
    // down by the offset), blurred with edges fading to transparent, then saturated.
    // Premultiplied RGBA8.
    static platform::graphics::Image makeBlurred(const AtmosphericBlurRequest& request);

private:
    AtmosphericBlurCache() = default;

    struct Entry {
        AtmosphericBlurRequest request;
        std::shared_ptr<const platform::graphics::Image> picture; // null while being made
        std::vector<std::weak_ptr<platform::ui::View>> waiting;
    };
    void landed(const AtmosphericBlurRequest& request,
                std::shared_ptr<const platform::graphics::Image> picture);
    void trim();

    std::list<Entry> entries_; // most recently used first
    std::uint64_t blursMade_ = 0;
};

} // namespace marivolt
