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
using TaskState = State<std::optional<core::TaskHandle<void>>>;

// Cancels the load in flight and starts the one for `url` (none: clears the picture). The new
// load makes the file's image by reference on the main executor and sets it unless it was
// cancelled first.
void loadThumbnail(const State<CardImage>& image, const TaskState& task, const std::optional<Url>& url) {
    if (task.get()) {
        task.get()->cancel();
        task.set(std::nullopt);
    }
    if (!url) {
        image.set(CardImage());
        return;
    }
    const std::filesystem::path file = url->path();
    task.set(core::spawnOnMain([image, file]() -> core::Task<void> {
        auto referenced = platform::graphics::FileImage::byReferencing(file);
        if (co_await core::taskIsCancelled())
            co_return;
        image.set(CardImage(std::move(referenced)));
    }));
}

} // namespace

AnyView CardItemView::body() const {
    AnyView tile =
        AnyView(declarative::ZStack({AnyView(CardImageThumbnailView(*image, cornerRadius, false, true)),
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
    item = declarative::onHover(std::move(item), [hovered](bool inside) {
        declarative::withAnimation(pelwarn::quickEaseInOut(), [&] { hovered.set(inside); });
    });

    const auto picture = image;
    const auto task = thumbnailTask;
    const auto appeared = hasAppeared;
    const auto last = lastUrl;
    const auto url = thumbnailUrl;
    item = item.onAppear([picture, task, appeared, last, url] {
        if (appeared.get())
            return;
        appeared.set(true);
        loadThumbnail(picture, task, url);
        last.set(url);
    });
    item = item.onChange<std::optional<Url>>(
        thumbnailUrl, [picture, task, last](const std::optional<Url>&, const std::optional<Url>& next) {
            if (next == last.get())
                return; // both absent, or the same file
            loadThumbnail(picture, task, next);
            last.set(next);
        });
    return item.onDisappear([task] {
        if (task.get()) {
            task.get()->cancel();
            task.set(std::nullopt);
        }
    });
}

} // namespace marivolt
