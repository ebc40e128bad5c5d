#pragma once

// A compact label for a playing wallpaper: a 54.4 x 34 thumbnail (or a grey placeholder) with an
// optional badge, a title over a subtitle, and an accessory of the caller's after them, at most
// `maxWidth` wide. The label takes its ideal width when that fits and never grows past it; when it
// is narrower than its content, the content is cut at the trailing edge rather than squeezed.

#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The label's one-child layout: measures and places the first child at width 10000 (its ideal
// width) and reports the smallest of the proposed width (the ideal one when unspecified),
// `maxWidth` and the ideal width, by the ideal height. Later children are ignored.
struct IdealOrSmallerWidth {
    static constexpr double measuringWidth = 10000;
    double maxWidth = 0;

    platform::declarative::Size sizeThatFits(platform::declarative::ProposedSize proposal,
                                             const platform::declarative::LayoutSubviews& subviews) const;
    void placeSubviews(platform::declarative::Rect bounds, platform::declarative::ProposedSize proposal,
                       const platform::declarative::LayoutSubviews& subviews) const;
};

struct PlayerTabLabel : platform::declarative::View<PlayerTabLabel> {
    static constexpr double thumbnailHeight = 34;
    static constexpr double thumbnailWidth = 34 * 1.6;

    std::optional<std::string> thumbnailURL;
    std::string title;
    std::string subtitle;
    std::optional<std::string> badgeSymbol;
    double maxWidth = 260;
    platform::declarative::AnyView accessory;

    PlayerTabLabel(std::optional<std::string> thumbnail, std::string title_, std::string subtitle_,
                   std::optional<std::string> badge, double maxWidth_,
                   platform::declarative::AnyView accessory_)
        : thumbnailURL(std::move(thumbnail)), title(std::move(title_)), subtitle(std::move(subtitle_)),
          badgeSymbol(std::move(badge)), maxWidth(maxWidth_), accessory(std::move(accessory_)) {}

    platform::declarative::AnyView body() const;
};

// The image a file URL of a thumbnail refers to, read lazily when drawn; none for other URLs.
std::optional<platform::declarative::Image> thumbnailImage(const std::string& url);

} // namespace marivolt
