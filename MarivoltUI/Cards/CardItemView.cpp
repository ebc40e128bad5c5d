/*
 * Shows one grid item: a picture that loads by itself, under an overlay, a badge and a title line.
 * The card's body places the picture view and owns only the hover flag; the picture view owns the
 * image and a shared box of load state. Its appear, change and disappear handlers all work on that
 * one box, and the two that start loads go through a single function, so at most one load is kept
 * in flight.
 */
#include "MarivoltUI/Cards/CardItemView.hpp"

#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"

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
// load makes the file's image by reference on the main executor and sets it unless it was
// cancelled first.
void loadThumbnail(const State<CardImage>& image, Loading& loading, const std::optional<Url>& url) {
    // Any load, even one that only clears, ends the claim that the image came from construction.
    // If the URL goes from A to B before the first appearance, that appearance can no longer skip
    // its load.
    loading.madeWith.reset();
    if (loading.task) {
        loading.task->cancel();
        loading.task.reset();
    }
    if (!url) {
        image.set(CardImage());
        return;
    }
    const std::filesystem::path file = url->path();
    loading.task = core::spawnOnMain([image, file]() -> core::Task<void> {
        auto referenced = platform::graphics::FileImage::byReferencing(file);
        // Checked after the image is made and just before it is set, so a replaced load cannot put
        // its older file over the newer picture.
        if (co_await core::taskIsCancelled())
            co_return;
        image.set(CardImage(std::move(referenced)));
    });
}

} // namespace

// Must make the image the same way as the load does, because the first appearance skips its load
// on the strength of it.
CardImage CardItemView::Picture::initialImage(const std::optional<Url>& url) {
    if (!url)
        return CardImage();
    return CardImage(platform::graphics::FileImage::byReferencing(url->path()));
}

std::shared_ptr<Loading> CardItemView::Picture::initialLoading(const std::optional<Url>& url) {
    auto loading = std::make_shared<Loading>();
    loading->madeWith = url;
    return loading;
}

AnyView CardItemView::Picture::body() const {
    const auto picture = image;
    const auto box = loading.get();
    const auto url = thumbnailUrl;
    return AnyView(CardImageThumbnailView(*image, cornerRadius, false, true))
        .onAppear([picture, box, url] {
            // Later appearances, such as a tile scrolled back in, start nothing; from here on only
            // a change of URL does.
            if (box->hasAppeared)
                return;
            box->hasAppeared = true;
            if (url && box->madeWith == url) {
                // Made with this URL's image and not given another since: loaded already.
                box->madeWith.reset();
                // Recorded although no load ran, so a change handler called with this same URL
                // also finds nothing to do.
                box->lastUrl = url;
                return;
            }
            loadThumbnail(picture, *box, url);
            box->lastUrl = url;
        })
        .onChange<std::optional<Url>>(thumbnailUrl,
                                      [picture, box](const std::optional<Url>&, const std::optional<Url>& next) {
                                          if (next == box->lastUrl)
                                              return; // both absent, or the same file
                                          loadThumbnail(picture, *box, next);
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
    // Later entries lie on top: picture, then overlay, then badge. Offered 160 by 200 points, the
    // tile becomes 160 by 100.
    AnyView tile =
        AnyView(declarative::ZStack({AnyView(Picture(thumbnailUrl, cornerRadius)),
                                     overlay ? overlay(*isHovered) : AnyView(declarative::EmptyView()),
                                     AnyView(SceneCapabilitySymbols(capabilities))}))
            .aspectRatio(tileAspectRatio, declarative::ContentMode::fit);
    // A missing title becomes empty text but keeps its 18-point line, so items with and without
    // titles stay equally tall. At 160 points wide that is 100 + 5 + 18 = 123.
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
