#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"

#include "Platform/foundation/URL.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

std::shared_ptr<MenuBarArtwork> storeOr(std::shared_ptr<MenuBarArtwork> artwork) {
    return artwork ? std::move(artwork) : MenuBarArtwork::shared();
}

// One run of the view's task; its arguments are its own (a coroutine lambda's captures would
// go with the closure).
platform::core::Task<void> loadArtwork(declarative::State<MenuBarArtwork::ImagePtr> state,
                                       std::optional<std::filesystem::path> url, int maxPixels,
                                       std::shared_ptr<MenuBarArtwork> artwork) {
    // Only a picture other than the one shown is written: a write marks the view for the next
    // update, and a load that ends as the panel pushes a page (the same picture, or still none)
    // would otherwise give that update its own plain transaction in place of the push's animation.
    if (!url) {
        if (state.get())
            state.set(nullptr);
        co_return;
    }
    auto result = co_await artwork->thumbnail(*url, maxPixels);
    if (co_await platform::core::taskIsCancelled())
        co_return; // a newer file, or the view went away
    if (result != state.get())
        state.set(result);
}

} // namespace

ArtworkImage::ArtworkImage(std::optional<std::filesystem::path> url_, int maxPixels_,
                           std::shared_ptr<MenuBarArtwork> artwork_)
    : url(std::move(url_)), maxPixels(maxPixels_), artwork(storeOr(std::move(artwork_))),
      image(url ? artwork->cachedThumbnail(*url, maxPixels) : nullptr, "image") {}

std::optional<std::filesystem::path> ArtworkImage::file(const std::string& text) {
    auto parsed = platform::foundation::URL::parse(text);
    if (!parsed || !parsed->isFileURL())
        return std::nullopt;
    return parsed->filePath();
}

AnyView ArtworkImage::body() const {
    std::vector<AnyView> layers{AnyView(declarative::Color::primary().opacity(placeholderOpacity))};
    if (auto shown = image.get())
        layers.push_back(AnyView(
            declarative::Image(shown).resizable().aspectRatio(std::nullopt, declarative::ContentMode::fill)));
    auto load = [state = image, url = url, maxPixels = maxPixels, artwork = artwork] {
        return loadArtwork(state, url, maxPixels, artwork);
    };
    return AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(layers)))
        .task(url ? url->string() : std::string(), load, declarative::TaskPriority::userInitiated);
}

} // namespace marivolt::wallpaper
