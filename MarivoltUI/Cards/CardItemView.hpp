#pragma once

// The simple grid item: a thumbnail tile of aspect 1.6 loaded from a file (by reference, so
// nothing is read when the URL is set and the pixels are decoded off the main thread when the
// tile is first drawn), the caller's overlay told whether the pointer is over the item, the scene
// capabilities' badge, and an 18-point line with the title under it. The whole item (gap and
// title line included) is its hover area.
//
// The load follows the URL: a card made with a URL begins with that file's image (made by
// reference, as the load makes it); otherwise the load starts on the first appearance. A change to
// another URL (or to none, which clears the picture) loads it; a disappearance cancels a load in
// flight and keeps the picture. A load that was cancelled never sets its picture.

#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct CardItemView : platform::declarative::View<CardItemView> {
    using Url = platform::foundation::URL;

    platform::declarative::State<bool> isHovered{false, "isHovered"};

    // The tile's picture and its loading. A view of its own below the card, so that the picture
    // arriving runs only this view's body: as the card's own state, it ran the card's body again
    // (its overlay, badge, title and every modifier given anew, so the whole card was laid out
    // again) once for every card coming into a grid, for a change of the picture alone.
    struct Picture : platform::declarative::View<Picture> {
        // What the loading keeps: the load in flight, whether the picture appeared and the URL
        // loaded last. The body reads none of it, so it lives in a box kept for the view's life
        // and written in place: as States, their writes on appearing ran the body again for
        // nothing.
        struct Loading {
            std::optional<platform::core::TaskHandle<void>> task;
            bool hasAppeared = false;
            std::optional<Url> lastUrl;
            // The URL whose image the picture was made with, until the first load would start:
            // the first appearance then has its picture already and starts none.
            std::optional<Url> madeWith;
        };
        // A picture made with a URL begins with that file's image (made by reference: nothing is
        // read), which is what its first load would set one executor turn later. Made empty and
        // set by that load, every card coming into a grid built its tile's placeholder, ran the
        // picture's body again, dropped the placeholder and built the image's views.
        platform::declarative::State<CardImage> image;
        platform::declarative::State<std::shared_ptr<Loading>> loading;

        std::optional<Url> thumbnailUrl;
        double cornerRadius = 0;

        Picture(std::optional<Url> url, double radius)
            : image(initialImage(url), "image"), loading(initialLoading(url), "loading"),
              thumbnailUrl(std::move(url)), cornerRadius(radius) {}
        static CardImage initialImage(const std::optional<Url>& url);
        static std::shared_ptr<Loading> initialLoading(const std::optional<Url>& url);
        platform::declarative::AnyView body() const;
    };

    std::optional<Url> thumbnailUrl;
    std::optional<std::string> title;
    double cornerRadius = 0;
    SceneCapabilities capabilities;
    std::function<platform::declarative::AnyView(bool isHovered)> overlay;

    static constexpr double tileAspectRatio = 1.6;
    static constexpr double titleLineHeight = 18;

    CardItemView(std::optional<Url> url, std::optional<std::string> itemTitle, double radius,
                 SceneCapabilities set, std::function<platform::declarative::AnyView(bool)> makeOverlay)
        : thumbnailUrl(std::move(url)), title(std::move(itemTitle)), cornerRadius(radius), capabilities(set),
          overlay(std::move(makeOverlay)) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
