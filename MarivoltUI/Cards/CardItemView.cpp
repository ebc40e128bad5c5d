#include "MarivoltUI/Cards/CardItemView.hpp"

#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"

#include "Platform/ui/Screen.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::State;

namespace {

using Url = CardItemView::Url;
using Loading = CardItemView::Picture::Loading;

// Cancels the load in flight and starts the one for `url` (none: clears the picture). The new
// load makes the file's image by reference on the main executor, for the tile's pixel size as
// laid out by then, and sets it unless it was cancelled first.
void loadThumbnail(const State<CardImage>& image, const std::shared_ptr<Loading>& loading,
                   const std::optional<Url>& url) {
    if (loading->task) {
        loading->task->cancel();
        loading->task.reset();
    }
    if (!url) {
        image.set(CardImage());
        loading->hasLoaded = false;
        return;
    }
    const std::filesystem::path file = url->path();
    std::weak_ptr<Loading> weak = loading;
    loading->task = core::spawnOnMain([image, file, weak]() -> core::Task<void> {
        auto box = weak.lock();
        if (!box)
            co_return;
        const auto shown = box->shownPixels;
        auto referenced = shown ? platform::graphics::FileImage::byReferencing(file, *shown)
                                : platform::graphics::FileImage::byReferencing(file);
        if (co_await core::taskIsCancelled())
            co_return;
        box->loadedPixels = shown;
        box->hasLoaded = true;
        image.set(CardImage(std::move(referenced)));
    });
}

// The pixels a tile of `points` covers at `scale`, whole.
platform::graphics::Size pixelsFor(platform::graphics::Size points, double scale) {
    return {std::ceil(points.width * scale - 1e-6), std::ceil(points.height * scale - 1e-6)};
}

} // namespace

double CardItemView::Picture::decodeScale() {
    double scale = 2;
    for (const auto& screen : platform::ui::Screen::screens())
        scale = std::max(scale, screen->backingScaleFactor());
    return scale;
}

AnyView CardItemView::Picture::body() const {
    const auto picture = image;
    const auto box = loading.get();
    const auto url = thumbnailUrl;
    // Reads the tile's size as it is placed (drawing nothing). A size that changes the pixels
    // to cover, after a picture was loaded for others, loads it again for the new size.
    auto measure = declarative::GeometryReader([picture, box](const declarative::GeometryProxy& proxy) {
        const auto points = proxy.size();
        if (points.width > 0 && points.height > 0 && !(points == box->tilePoints)) {
            box->tilePoints = points;
            box->shownPixels = pixelsFor(points, decodeScale());
            if (box->hasLoaded && box->lastUrl && box->loadedPixels != box->shownPixels)
                loadThumbnail(picture, box, box->lastUrl);
        }
        return AnyView(declarative::EmptyView());
    });
    return AnyView(CardImageThumbnailView(*image, cornerRadius, false, true))
        .background(AnyView(std::move(measure)))
        .onAppear([picture, box, url] {
            if (box->hasAppeared)
                return;
            box->hasAppeared = true;
            loadThumbnail(picture, box, url);
            box->lastUrl = url;
        })
        .onChange<std::optional<Url>>(thumbnailUrl,
                                      [picture, box](const std::optional<Url>&, const std::optional<Url>& next) {
                                          if (next == box->lastUrl)
                                              return; // both absent, or the same file
                                          loadThumbnail(picture, box, next);
                                          box->lastUrl = next;
                                      })
        .onDisappear([box] {
            if (box->task) {
                box->task->cancel();
                box->task.reset();
            }
        });
}

AnyView CardItemView::body() const {
    AnyView tile =
        AnyView(declarative::ZStack({AnyView(Picture(thumbnailUrl, cornerRadius)),
                                     overlay ? overlay(*isHovered) : AnyView(declarative::EmptyView()),
                                     AnyView(SceneCapabilitySymbols(capabilities))}))
            .aspectRatio(tileAspectRatio, declarative::ContentMode::fit);
    AnyView titleLine =
        AnyView(declarative::Text(title.value_or(""),
                                  declarative::Font::system(12, declarative::FontWeight::medium)))
            .lineLimit(1)
            .frame(std::nullopt, titleLineHeight, declarative::Alignment::top())
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity});
    AnyView item =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 5, {tile, titleLine}))
            .contentShape(AnyShape(declarative::Rectangle{}));

    const auto hovered = isHovered;
    return declarative::onHover(std::move(item), [hovered](bool inside) {
        declarative::withAnimation(pelwarn::quickEaseInOut(), [&] { hovered.set(inside); });
    });
}

} // namespace marivolt
