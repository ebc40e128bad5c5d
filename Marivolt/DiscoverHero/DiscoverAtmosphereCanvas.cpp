/*
 * Turns a fractional page into at most two stacked pictures, and the same inputs into a number
 * that identifies the result. Drawing and key both start from the clamped page, so they agree on
 * which items count. Pictures are looked up in the observed store on each build, so material that
 * arrives later appears without the canvas keeping any state.
 */
#include "Marivolt/DiscoverHero/DiscoverAtmosphereCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

// With three ids, page 7.5 gives 2, while NaN, infinity and negative pages give 0. The callers
// turn the floor of this into an index, which would be undefined for NaN or a negative number.
double DiscoverAtmosphereCanvas::clampedPage() const {
    const double p = std::isfinite(page) && page > 0 ? page : 0.0;
    const double last = ids.empty() ? 0.0 : double(ids.size() - 1);
    return std::min(p, last);
}

AnyView DiscoverAtmosphereCanvas::layer(std::size_t index, const std::string& id) const {
    const double p = clampedPage();
    const std::size_t current = std::size_t(std::floor(p));
    const double fraction = p - double(current);
    const bool isCurrent = index == current;
    const bool isNext = index == current + 1 && fraction > 0;
    if (!isCurrent && !isNext) {
        return AnyView(declarative::EmptyView());
    }
    const auto image = atmosphere->image(id, colorScheme == declarative::ColorScheme::light);
    if (!image || !image->bitmap) {
        return AnyView(declarative::EmptyView());
    }
    // Nominal size is the thumbnail's point size; the picture is stretched to fill anyway.
    const double scale = image->size.width > 0 ? double(image->bitmap->width()) / image->size.width : 1.0;
    // The current picture stays fully opaque beneath the incoming one. Fading both would let the
    // window background show through halfway.
    return AnyView(declarative::Image(image->bitmap, scale)
                       .resizable()
                       .interpolation(declarative::Interpolation::high))
        .aspectRatio(declarative::ContentMode::fill)
        .frame(size.width, size.height)
        .clipped()
        .opacity(isCurrent ? 1.0 : fraction);
}

// Each value is mixed in byte by byte, and order matters, so swapping width and height gives
// another key.
std::uint64_t DiscoverAtmosphereCanvas::pictureKey() const {
    std::uint64_t key = 1469598103934665603ull;
    auto mix = [&key](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            key = (key ^ ((value >> (8 * i)) & 0xff)) * 1099511628211ull;
        }
    };
    auto mixDouble = [&mix](double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        mix(bits);
    };
    mixDouble(size.width);
    mixDouble(size.height);
    mix(std::uint64_t(colorScheme == declarative::ColorScheme::light));
    mix(std::uint64_t(enabled));
    const double p = clampedPage();
    mixDouble(p);
    const std::size_t current = std::size_t(std::floor(p));
    for (std::size_t index : {current, current + 1}) {
        if (index >= ids.size()) {
            continue;
        }
        const auto image = atmosphere->image(ids[index], colorScheme == declarative::ColorScheme::light);
        // The bitmap's address stands for its content, and 0 for missing material, so the key
        // changes when a picture arrives.
        mix(image && image->bitmap ? std::uint64_t(reinterpret_cast<std::uintptr_t>(image->bitmap.get())) : 0);
        mixDouble(image ? image->size.width : 0);
        mixDouble(image ? image->size.height : 0);
    }
    // The result is never 0.
    return key == 0 ? 1 : key;
}

AnyView DiscoverAtmosphereCanvas::body() const {
    std::vector<AnyView> children;
    children.push_back(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)));
    if (enabled) {
        std::vector<AnyView> layers;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // Identity by position keeps layers apart even when an id occurs twice, and stable
            // while the page moves.
            layers.push_back(layer(k, ids[k]).id(declarative::IdentityValue(std::int64_t(k))));
        }
        children.push_back(AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(layers))));
        if (colorScheme == declarative::ColorScheme::dark) {
            children.push_back(AnyView(declarative::Color::black().opacity(darkVeilOpacity)));
        }
    }
    // The scheme is passed down so that the system background follows the canvas's own scheme
    // rather than its surroundings.
    return AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(children)))
        .environment<declarative::ColorSchemeKey>(colorScheme)
        .frame(size.width, size.height);
}

} // namespace marivolt
