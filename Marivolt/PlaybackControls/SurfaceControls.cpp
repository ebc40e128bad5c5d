/*
 * Draws the control card of one surface: artwork, title and position, queue controls when they
 * apply, and a background tinted from the artwork. Both pictures come from the current item's
 * thumbnail file, which two coroutines decode on the thread pool before returning to the main
 * thread to fill caches keyed by URL and shared by all cards. The task in body runs them for the
 * item's URL and writes the results into the view state, from which the next drawing takes them.
 * Clicks go to the player manager or the router with the card's surface.
 */
#include "Marivolt/PlaybackControls/SurfaceControls.hpp"

#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <cstring>

namespace marivolt {

using namespace platform::declarative;
namespace core = platform::core;
namespace graphics = platform::graphics;

namespace {

// Gives the resolved text for the places here that join, return or show plain strings.
std::string tr(const char* text) {
    return LocalizedStringKey(text).resolve();
}

// The image of a file URL, decoded upright and scaled down to `limit` pixels on its longer side.
std::optional<graphics::Image> decodeThumbnail(const std::string& url, int limit) {
    const auto parsed = platform::foundation::URL::parse(url);
    if (!parsed || !parsed->isFileURL())
        return std::nullopt;
    const auto path = parsed->filePath();
    if (!path)
        return std::nullopt;
    try {
        return graphics::decodeImage(
            graphics::ImageSource::fromFile(path->string()),
            graphics::DecodeOptions{.applyOrientation = true, .maxPixelSize = limit});
    } catch (const std::exception&) {
        // Ends the exception here, so an unreadable thumbnail costs the card its picture and
        // nothing more.
        return std::nullopt;
    }
}

// 32 x 32 RGBA bytes as a premultiplied sRGB picture of 128 bytes a row (opaque pixels, so the
// premultiplied bytes are the straight ones); null for a buffer of another size.
std::shared_ptr<const graphics::Image> atmospherePicture(const std::vector<std::uint8_t>& rgba) {
    constexpr int side = DiscoverBlurHash::outputSide;
    // The picture is built with a fixed stride of 128 bytes, so the buffer must hold exactly 32 x
    // 32 x 4 = 4096 bytes before it is handed over.
    if (rgba.size() != std::size_t(side) * side * 4)
        return nullptr;
    graphics::Image straight(side, side, graphics::PixelFormat::RGBA8, side * 4, rgba);
    return std::make_shared<const graphics::Image>(
        straight.converted(graphics::PixelFormat::RGBA8Premultiplied));
}

Capsule continuousCapsule() {
    Capsule capsule;
    capsule.style = RoundedCornerStyle::continuous;
    return capsule;
}

RoundedRectangle cardShape() {
    return RoundedRectangle(18, RoundedCornerStyle::continuous);
}

// The rectangular content shape makes the whole 32 x 32 square clickable, not just the strokes of
// the symbol. The same text serves as tooltip and accessibility label, since the button shows no
// words.
AnyView controlButton(const char* symbol, double size, bool on, const char* text,
                      std::function<void()> action) {
    AnyView label = AnyView(Image::systemName(symbol))
                        .font(Font::system(size, FontWeight::semibold))
                        .foregroundColor(on ? Color::accentColor() : Color::primary())
                        .frame(32, 32)
                        .contentShape(AnyShape(Rectangle{}));
    AnyView button = buttonStyle(AnyView(Button(std::move(label), std::move(action))), PlainButtonStyle{});
    return accessibilityLabel(help(std::move(button), LocalizedStringKey(text)), LocalizedStringKey(text));
}

} // namespace

std::optional<PlaylistItem> SurfaceControls::currentItem() const {
    // The index comes with the queue and is checked at both ends before it is converted to an
    // unsigned type, where a negative value would turn into a huge one. An empty queue fails the
    // upper check, as 0 >= 0.
    if (!queue || queue->index < 0 || queue->index >= std::int64_t(queue->items.size()))
        return std::nullopt;
    return queue->items[std::size_t(queue->index)];
}

std::string SurfaceControls::subtitle() const {
    // No queue at all reads the same as a queue of one item.
    if (!queue || queue->items.size() < 2)
        return tr("Single wallpaper");
    // The stored index counts from 0 and the text from 1, so index 0 of 5 items reads "1 of 5".
    // Both arguments are widened to 64 bits to match the format's %lld.
    const std::string position = LocalizedStringKey("%lld of %lld", {std::int64_t(queue->index + 1),
                                                                     std::int64_t(queue->items.size())})
                                     .resolve();
    // The playlist's name goes in front, as in "Name · 1 of 5". If the id no longer matches a
    // known playlist, the position stands alone.
    if (queue->sourcePlaylistId)
        if (const auto playlist = PlaybackServices::playlist(*queue->sourcePlaylistId))
            return playlist->name + " \u00B7 " + position;
    return position;
}

std::string SurfaceControls::modeLabel() const {
    // Without a queue the mode is taken to be one loop; a mode that has no short label reads
    // "Once".
    const auto mode = queue ? queue->playbackMode : PlaybackMode::loops(1);
    if (const auto label = mode.shortLabel())
        return *label;
    return tr("Once");
}

void SurfaceControls::openDisplaySettings() const {
    // A surface that names no display falls back to the first connected one. With none connected,
    // the settings open without a selected display.
    std::optional<platform::foundation::UUID> display = surface.display();
    if (!display) {
        const auto displays = PlaybackServices::manager()->connectedDisplayIDs();
        if (!displays.empty())
            display = displays.front();
    }
    PlaybackServices::showDisplaySettings(display);
}

// A function-local static is created on first use and lives until the process ends, so a card that
// is drawn again finds its picture without decoding. The map has no lock: the loaders touch it
// after resumeOnMain, and new code must keep to the main thread as well.
std::map<std::string, SurfaceControls::ImageRef>& SurfaceControls::artworkCache() {
    static std::map<std::string, ImageRef> cache;
    return cache;
}

std::map<std::string, SurfaceAtmosphere>& SurfaceControls::atmosphereCache() {
    static std::map<std::string, SurfaceAtmosphere> cache;
    return cache;
}

// The URL is taken by value, so the coroutine keeps its own copy across the suspensions. A failed
// decode returns null and is not cached, so a later call tries the file again.
core::Task<SurfaceControls::ImageRef> SurfaceControls::loadArtwork(std::string url) {
    co_await core::resumeOnMain();
    if (const auto hit = artworkCache().find(url); hit != artworkCache().end())
        co_return hit->second;
    auto decode = [url] { return decodeThumbnail(url, artworkPixelLimit); };
    auto decoded = co_await core::runOn(core::ThreadPool::shared(), decode);
    // The decode was awaited on the pool, so the coroutine goes back to the main thread before it
    // touches the cache.
    co_await core::resumeOnMain();
    if (!decoded || decoded->isEmpty())
        co_return nullptr;
    auto image = std::make_shared<const graphics::Image>(std::move(*decoded));
    store(artworkCache(), url, ImageRef(image));
    co_return image;
}

// Follows the same path as loadArtwork but decodes the file separately at samplePixelLimit, as the
// sampling needs no more detail than that.
core::Task<std::optional<SurfaceAtmosphere>> SurfaceControls::loadAtmosphere(std::string url) {
    co_await core::resumeOnMain();
    if (const auto hit = atmosphereCache().find(url); hit != atmosphereCache().end())
        co_return hit->second;
    // Decoding and sampling both happen in this closure on the pool; only the small result crosses
    // back to the main thread.
    auto sample = [url]() -> std::optional<DiscoverBlurHash::Output> {
        const auto thumbnail = decodeThumbnail(url, samplePixelLimit);
        if (!thumbnail || thumbnail->isEmpty())
            return std::nullopt;
        return DiscoverBlurHash::output(*thumbnail);
    };
    auto output = co_await core::runOn(core::ThreadPool::shared(), sample);
    co_await core::resumeOnMain();
    if (!output)
        co_return std::nullopt;
    auto dark = atmospherePicture(output->original);
    auto light = atmospherePicture(output->light);
    // Both variants are required, because the card picks one by colour scheme at drawing time and
    // may switch without loading again.
    if (!dark || !light)
        co_return std::nullopt;
    SurfaceAtmosphere atmosphere{
        std::move(dark), std::move(light),
        Color::sRGB(output->canvas.red, output->canvas.green, output->canvas.blue, 1)};
    store(atmosphereCache(), url, atmosphere);
    co_return atmosphere;
}

AnyView SurfaceControls::body() const {
    const bool dark = colorScheme.get() == ColorScheme::dark;
    const auto item = currentItem();

    // Artwork header, fading out towards its bottom.
    std::vector<AnyView> header{AnyView(Color::clear())};
    if (const auto& image = artwork.get())
        header.push_back(AnyView(Image(image).resizable()).aspectRatio(std::nullopt, ContentMode::fill));
    // The picture fills the frame at its own proportions and the excess is clipped. The mask is
    // opaque down to 60% of the height and then fades to clear, letting the card's background show
    // through.
    AnyView artworkHeader =
        mask(AnyView(ZStack(Alignment::center(), std::move(header))).frame(width, artworkHeight).clipped(),
             AnyView(Rectangle{}.fill(ShapeStyle(
                 LinearGradient{Gradient({{Color::black(), 0}, {Color::black(), 0.6}, {Color::clear(), 1}}),
                                UnitPoint::top(), UnitPoint::bottom()}))));

    // Title row with the "More" menu.
    AnyView title = AnyView(Text::verbatim(item ? item->title : tr("Nothing playing")))
                        .font(Font::system(15, FontWeight::semibold))
                        .lineLimit(1);
    AnyView subtitleText = AnyView(Text::verbatim(subtitle()))
                               .font(Font::system(11))
                               .foregroundColor(Color::secondaryLabel())
                               .lineLimit(1);
    // The menu action may run long after this drawing, so it holds a copy of the card instead of
    // this.
    const auto card = *this;
    AnyView moreLabel = AnyView(Image::systemName("ellipsis"))
                            .font(Font::system(13, FontWeight::semibold))
                            .frame(26, 26)
                            .background(Circle().fill(Color::primary().opacity(0.12)));
    Menu more(std::move(moreLabel),
              {menuButton(tr("Display Settings\u2026"), [card] { card.openDisplaySettings(); })});
    more.borderless = true;
    AnyView moreMenu = help(AnyView(more).fixedSize(), LocalizedStringKey("More"));
    // The negative top padding lifts the row 18 points into the faded end of the artwork. The
    // layout priority gives the texts their width before the spacer.
    AnyView titleRow = AnyView(HStack(VerticalAlignment::top, std::nullopt,
                                      {AnyView(VStack(HorizontalAlignment::leading, 2,
                                                      {std::move(title), std::move(subtitleText)}))
                                           .layoutPriority(1),
                                       AnyView(Spacer(8)), std::move(moreMenu)}))
                           .padding(edgesHorizontal, 16)
                           .padding(edgeTop, -18);

    std::vector<AnyView> rows{std::move(artworkHeader), std::move(titleRow)};
    // The rows below dereference queue directly, so showsQueueControls must be false for a card
    // without one.
    if (showsQueueControls()) {
        const auto s = surface;
        const bool shuffled = queue->isShuffled;
        // Sends the opposite of the value drawn, not a toggle: a second click before the card is
        // redrawn asks for the same state again.
        auto shuffle = controlButton("shuffle", 13, shuffled, "Shuffle", [s, shuffled] {
            PlaybackServices::manager()->setShuffled(!shuffled, s);
        });
        auto previous = controlButton("backward.fill", 20, false, "Previous", [s] {
                            PlaybackServices::manager()->skipItem(s, false);
                        }).padding(edgeTrailing, 18);
        auto next = controlButton("forward.fill", 20, false, "Next",
                                  [s] { PlaybackServices::manager()->skipItem(s, true); });
        // Held by value for the check marks, which show the mode the card was drawn with; if it is
        // not one of the presets, no row is checked.
        const auto current = queue->playbackMode;
        std::vector<MenuElement> choices;
        for (const auto& mode : PlaybackMode::presets()) {
            auto row = menuButton(mode.label(),
                                  [mode, s] { PlaybackServices::manager()->setPlaybackMode(mode, s); });
            row.checked = [mode, current] { return mode == current; };
            choices.push_back(std::move(row));
        }
        AnyView modeText = AnyView(Text::verbatim(modeLabel()))
                               .font(Font::system(11, FontWeight::semibold))
                               .padding(edgesHorizontal, 7)
                               .frame(std::nullopt, 22)
                               .background(continuousCapsule().fill(Color::primary().opacity(0.12)));
        Menu modes(std::move(modeText), {menuSection(tr("Play each item"), std::move(choices))});
        modes.borderless = true;
        AnyView modeMenu = help(AnyView(modes).fixedSize(), LocalizedStringKey("How long each item plays"));
        rows.push_back(AnyView(HStack(VerticalAlignment::center, 0,
                                      {std::move(shuffle), AnyView(Spacer()), std::move(previous),
                                       std::move(next), AnyView(Spacer()), std::move(modeMenu)}))
                           .padding(edgesHorizontal, 16)
                           .padding(edgeTop, 14));
    }

    // The window colour is the bottom layer and is all that shows until an atmosphere has loaded,
    // or when none could be made.
    std::vector<AnyView> background{AnyView(Color::system(platform::ui::SystemColor::windowBackground))};
    if (const auto& a = atmosphere.get()) {
        // Canvas colour first, then the small picture stretched smoothly over the card, then a
        // veil that darkens it by 0.42 or lightens it by 0.18 to keep the text legible.
        background.push_back(AnyView(
            ZStack(Alignment::center(),
                   {AnyView(a->canvas),
                    AnyView(Image(dark ? a->dark : a->light).resizable().interpolation(Interpolation::high))
                        .aspectRatio(std::nullopt, ContentMode::fill),
                    AnyView(dark ? Color::black().opacity(0.42) : Color::white().opacity(0.18))})));
    }

    // The URL is also the task's key. Without a current item it is none, which makes the task
    // clear both pictures.
    const std::optional<std::string> url =
        item ? std::optional<std::string>(item->thumbnailUrl) : std::nullopt;
    auto artworkState = artwork;
    auto atmosphereState = atmosphere;
    return AnyView(VStack(HorizontalAlignment::leading, 0, std::move(rows)))
        .padding(edgeBottom, 16)
        .frame(width, std::nullopt)
        .background(AnyView(ZStack(Alignment::center(), std::move(background))))
        .clipShape(AnyShape(cardShape()))
        .overlay(
            cardShape().strokeBorder(Color::white().opacity(dark ? 0.16 : 0.6), 0.75).allowsHitTesting(false))
        .task(url, [url, artworkState, atmosphereState]() -> core::Task<void> {
            // The inner coroutine captures nothing and gets its values as parameters, because
            // parameters are copied into the coroutine's frame, whereas captures would stay in a
            // lambda object that is gone by the first resumption.
            return [](std::optional<std::string> key, State<ImageRef> artwork,
                      State<std::optional<SurfaceAtmosphere>> atmosphere) -> core::Task<void> {
                if (!key) {
                    artwork.set(nullptr);
                    atmosphere.set(std::nullopt);
                    co_return;
                }
                const auto hit = artworkCache().find(*key);
                // A cached picture appears at once. Otherwise the previous item's artwork is
                // cleared, so it isn't shown under the new title while the new one decodes.
                artwork.set(hit == artworkCache().end() ? nullptr : hit->second);
                if (!artwork.get()) {
                    auto image = co_await loadArtwork(*key);
                    // A cancelled run stops before writing; without this check a slow decode for
                    // an earlier item could replace the artwork of the current one.
                    if (co_await core::taskIsCancelled())
                        co_return;
                    artwork.set(std::move(image));
                }
                auto sampled = co_await loadAtmosphere(*key);
                if (co_await core::taskIsCancelled())
                    co_return;
                // The old atmosphere stays in place until this point, so the background fades from
                // one tint to the next without passing through the plain colour. A failed sample
                // is none and fades back to the window colour.
                withAnimation(Animation::easeInOut(0.2), [&] { atmosphere.set(std::move(sampled)); });
            }(url, artworkState, atmosphereState);
        });
}

} // namespace marivolt
