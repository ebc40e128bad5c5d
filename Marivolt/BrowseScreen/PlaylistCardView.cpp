/*
 * Draws a playlist's card and keeps two things current while it is shown: the artwork image and
 * the player arrangement that shapes the play button. The body computes the artwork source and
 * builds the layers, then attaches handlers that share state through copied state handles.
 * Appearing subscribes to the arrangement and, the first time, loads the artwork; a changed source
 * loads again; disappearing ends both the subscription and the load. State is written on the main
 * thread, so a published arrangement that arrives elsewhere is posted there. Playing goes through
 * PlaylistCardServices, so a supplied function can stand in for the application's playlist
 * manager.
 */
#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro of that name (from
// the declarative layer's headers) would rewrite.
#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYLIST_CARD_RESTORES_SLOTS
#endif
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#ifdef MARIVOLT_PLAYLIST_CARD_RESTORES_SLOTS
#pragma pop_macro("slots")
#undef MARIVOLT_PLAYLIST_CARD_RESTORES_SLOTS
#endif
#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Cards/CardThumbnailView.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/PluralRules.hpp"

#include <algorithm>
#include <map>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::State;
using Url = PlaylistCardView::Url;

// The supplied function is asked on each call and nothing is cached. The result can be null, which
// the card's appearance handler checks for.
std::shared_ptr<PlayerManager> PlaylistCardServices::resolvedPlayerManager() const {
    return playerManager ? playerManager() : PlayerManager::shared();
}

// A supplied `activate` replaces the application's playlist manager entirely. Without either, the
// call does nothing.
void PlaylistCardServices::play(const Playlist& playlist,
                                const std::optional<platform::foundation::UUID>& display) const {
    if (activate) {
        activate(playlist, display);
        return;
    }
    if (const auto& manager = AppServices::shared()->playlistManager())
        manager->activate(playlist, display, std::nullopt);
}

namespace {

using TaskState = State<std::optional<core::TaskHandle<void>>>;

// Cancels the load in flight and starts the one for `url` (none: clears the image). Only local
// files are read: a URL of another scheme gives no image. The new load makes the file's image by
// reference on the main executor and sets it unless it was cancelled first.
void loadThumbnail(const State<CardImage>& image, const TaskState& task, const std::optional<Url>& url) {
    // The handle is not cleared when a load finishes, so a set handle does not mean that a load is
    // still running.
    if (task.get()) {
        task.get()->cancel();
        task.set(std::nullopt);
    }
    // With no usable file the image is cleared at once. With a file, the earlier picture stays
    // until the new task replaces it.
    if (!url || url->scheme() != "file") {
        image.set(CardImage());
        return;
    }
    // The path is copied out because `url` is a reference that may be gone by the time the task
    // runs.
    const std::filesystem::path file = url->path();
    task.set(core::spawnOnMain([image, file]() -> core::Task<void> {
        auto referenced = platform::graphics::FileImage::byReferencing(file);
        // Checked just before the image is set, so a load that was replaced meanwhile does not
        // overwrite the newer load's picture.
        if (co_await core::taskIsCancelled())
            co_return;
        image.set(CardImage(std::move(referenced)));
    }));
}

AnyView playButtonLabel(bool buttonHovered) {
    // The layers run from back to front: blurred circle, white tint, symbol. The tint is present
    // at opacity 0 when the pointer is elsewhere, so hovering changes a value and not the set of
    // layers.
    AnyView label = declarative::ZStack(
        {declarative::materialFill(AnyShape(declarative::Circle{}), declarative::Material::ultraThin),
         declarative::Circle{}.fill(Color::white().opacity(buttonHovered ? 0.15 : 0)),
         AnyView(declarative::Image::systemName("play.fill"))
             .font(Font::system(13, FontWeight::semibold))
             .foregroundColor(Color::white())});
    label = label.frame(32, 32);
    return declarative::shadow(std::move(label), Color::black().opacity(0.3), 4, 0, 2);
}

} // namespace

std::optional<Url> PlaylistCardView::thumbnailSourceURL(const Playlist& playlist) {
    // Artwork that is set but does not parse gives no URL; it does not fall back to the first
    // item. The first item's thumbnail is used just when the playlist has no artwork entry.
    if (playlist.artworkURL)
        return Url::parse(*playlist.artworkURL);
    if (!playlist.items.empty())
        return Url::parse(playlist.items.front().thumbnailUrl);
    return std::nullopt;
}

bool PlaylistCardView::isFavoritesPlaylist(const Playlist& playlist) {
    // Compared by identifier, so the playlist's name plays no part.
    return playlist.id == PlaylistManager::favoritesPlaylistID();
}

std::vector<PlaylistCardView::PlayTarget>
PlaylistCardView::playTargets(const PlayerArrangement& arrangement) {
    std::vector<PlayTarget> targets;
    const auto* items = arrangement.individualItems();
    // A null list means the displays do not play individually. One individual display needs no
    // menu either, so both cases return an empty list and the card shows the plain button.
    if (!items || items->size() < 2)
        return targets;
    // An item without a screen still gets an entry, with an empty name that sorts first. For
    // example, the names "b", "" and "B" end up as "", "B", "b".
    for (const auto& item : *items)
        targets.push_back(PlayTarget{item.screen ? item.screen->localizedName : std::string(), item.id});
    // Byte order of the names (not the locale's collation); equal names keep the arrangement's order.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const PlayTarget& a, const PlayTarget& b) { return a.name < b.name; });
    return targets;
}

// Looks for the plural form first and falls back to the plain key. For a count of 1 in English the
// category is "one", so "%lld marivolts|one" is tried; if the table lacks it, "%lld marivolts" is
// looked up and formatted with 1.
std::string PlaylistCardView::itemCountText(std::int64_t count, const std::string& language) {
    static constexpr std::string_view key = "%lld marivolts";
    const std::string shownLanguage =
        language.empty() ? platform::foundation::Locale::current().languageCode() : language;
    const auto bundle = pelwarn::Bundle::main();
    std::string format;
    // The table holds a form per plural category under the key and "|" and the category
    // ("%lld marivolts|one"); the key itself is the other form.
    if (const auto category =
            platform::foundation::pluralCategory(count, platform::foundation::Locale(shownLanguage))) {
        const std::string categoryKey = std::string(key) + "|" + *category;
        auto found = bundle.localizedString(categoryKey, "Localizable", shownLanguage);
        // Getting the key back means that the table has no such entry. Without this test the raw
        // key, with its "|one" ending, would be shown as text.
        if (found != categoryKey)
            format = std::move(found);
    }
    // Reached with no category, with a missing form, and also when the form found is an empty
    // string.
    if (format.empty())
        format = bundle.localizedString(key, "Localizable", shownLanguage);
    return declarative::formatLocalized(format, {count});
}

AnyView FavoritesArtworkContent::body() const {
    AnyView ground = declarative::Rectangle{}.fill(declarative::ShapeStyle(declarative::LinearGradient{
        declarative::Gradient(
            {{Color::sRGB(0.14, 0.13, 0.24, 1), 0}, {Color::sRGB(0.07, 0.067, 0.12, 1), 1}}),
        declarative::UnitPoint::topLeading(), declarative::UnitPoint::bottomTrailing()}));
    AnyView star = declarative::GeometryReader([](const declarative::GeometryProxy& proxy) {
        const auto size = proxy.size();
        // The star is sized by the width but centred in both directions. In a space 200 wide and
        // 200 high the side is 100 and both offsets are (200 - 100) / 2 = 50.
        const double side = size.width / 2;
        AnyView fill = declarative::Rectangle{}.fill(declarative::ShapeStyle(declarative::LinearGradient{
            declarative::Gradient({{Color::white(), 0}, {Color::sRGB(0.72, 0.72, 0.72, 1), 1}}),
            declarative::UnitPoint::top(), declarative::UnitPoint::bottom()}));
        // Serves as the mask for the gradient, so its shape decides what is seen and the gradient
        // supplies the colour.
        AnyView symbol = AnyView(declarative::Image::systemName("star.fill"))
                             .font(Font::system(side))
                             .foregroundColor(Color::white())
                             .frame(side, side);
        return declarative::mask(std::move(fill), std::move(symbol))
            .frame(side, side)
            .offset((size.width - side) / 2, (size.height - side) / 2);
    });
    return declarative::ZStack({ground, star});
}

AnyView PlaylistCardView::body() const {
    const bool hovered = *isHovered;
    AnyView artwork = isFavoritesPlaylist(playlist)
                          ? AnyView(CardThumbnailView(artworkCornerRadius, true,
                                                      [] { return AnyView(FavoritesArtworkContent()); }))
                          : AnyView(CardImageThumbnailView(*image, artworkCornerRadius, false, true));
    // Uses the artwork's corner radius so that the dimming does not show past its corners. The
    // layer stays in place at opacity 0, which lets hovering fade it.
    AnyView dim =
        declarative::RoundedRectangle(artworkCornerRadius, declarative::RoundedCornerStyle::continuous)
            .fill(Color::black().opacity(hovered ? 0.25 : 0));
    // Later layers are drawn over earlier ones, so the star added below stays bright above the
    // dimming.
    std::vector<AnyView> layers{artwork, dim};
    if (playlist.isFavorite) {
        AnyView star = AnyView(declarative::Image::systemName("star.fill"))
                           .font(Font::system(11, FontWeight::semibold))
                           .foregroundColor(Color::yellow());
        layers.push_back(
            declarative::shadow(std::move(star), Color::black().opacity(0.4), 2, 0, 1).padding(6));
    }

    // The handlers below run after this body has returned, so they capture these copies and not
    // `this`.
    const auto services = *this->services;
    const auto shownPlaylist = playlist;
    const auto buttonHovered = isButtonHovered;
    AnyView playButton;
    // Before the card has appeared the arrangement is absent, which gives no targets and therefore
    // the plain button.
    const auto targets =
        playerArrangement.get() ? playTargets(*playerArrangement.get()) : std::vector<PlayTarget>{};
    if (!targets.empty()) {
        std::vector<declarative::MenuElement> entries;
        for (const auto& target : targets) {
            // Copied because `target` refers to an element of a vector that is destroyed when this
            // body returns.
            auto display = target.display;
            entries.push_back(declarative::menuButton(
                target.name, [services, shownPlaylist, display] { services.play(shownPlaylist, display); }));
        }
        playButton = declarative::buttonStyle(
            AnyView(
                declarative::Menu(playButtonLabel(*isButtonHovered), std::move(entries)).borderlessButton()),
            declarative::PlainButtonStyle{});
    } else {
        // No display is passed here, which stands for all of them.
        playButton = declarative::buttonStyle(AnyView(declarative::Button(playButtonLabel(*isButtonHovered),
                                                                          [services, shownPlaylist] {
                                                                              services.play(shownPlaylist,
                                                                                            std::nullopt);
                                                                          })),
                                              declarative::PlainButtonStyle{});
    }
    playButton = declarative::onHover(std::move(playButton),
                                      [buttonHovered](bool inside) { buttonHovered.set(inside); });
    // The button's own click: an inner tap wins over the card's, so pressing the button never
    // opens the playlist as well.
    playButton = declarative::onTapGesture(std::move(playButton), [] {});

    // The play button is an overlay outside the layer stack, so it has its own corner and its
    // transition. It exists just while the card is hovered, growing from 0.8 of its size as it
    // fades in.
    AnyView square =
        AnyView(declarative::ZStack(declarative::Alignment::topTrailing(), std::move(layers)))
            .overlay(declarative::If(hovered, playButton.padding(10).transition(
                                                  declarative::AnyTransition::scale(0.8).combined(
                                                      declarative::AnyTransition::opacity()))),
                     declarative::Alignment::bottomTrailing())
            .aspectRatio(1, declarative::ContentMode::fit);

    AnyView name = AnyView(declarative::Text(playlist.name, Font::system(12)))
                       .lineLimit(1)
                       .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity});
    AnyView count =
        AnyView(declarative::Text(itemCountText(static_cast<std::int64_t>(playlist.items.size()), *language),
                                  Font::system(12))
                    .foregroundColor(Color::hierarchical(1)))
            .lineLimit(1)
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity});
    AnyView caption = declarative::VStack(declarative::HorizontalAlignment::center, 1, {name, count});

    // The rectangular content shape makes the 5-point gap and the empty space beside the caption
    // respond to hovering and clicks too.
    AnyView card =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 5, {square, caption}))
            .contentShape(AnyShape(declarative::Rectangle{}));
    const auto hoverState = isHovered;
    // The change is made inside the animation call so that the dimming and the button's transition
    // animate together. The button's own hover flag is set without one.
    card = declarative::onHover(std::move(card), [hoverState](bool inside) {
        declarative::withAnimation(pelwarn::quickEaseInOut(), [&] { hoverState.set(inside); });
    });
    // An empty `onTap` is allowed; calling it unchecked would throw std::bad_function_call.
    card = declarative::onTapGesture(std::move(card), [tap = onTap] {
        if (tap)
            tap();
    });

    // These copies are handles to the view's state, so values set through them in the handlers
    // reach the card.
    const auto picture = image;
    const auto task = thumbnailTask;
    const auto appeared = hasAppeared;
    const auto last = lastUrl;
    const auto source = thumbnailSourceURL(playlist);
    const auto arrangement = playerArrangement;
    const auto subscription = arrangementSubscription.object();
    // The subscription comes before the first-appearance test because disappearing drops it, so it
    // has to be made again on each appearance. The artwork load after the test runs once.
    card = card.onAppear([picture, task, appeared, last, source, arrangement, subscription, services] {
        // The arrangement as it is now, then every value published while the card is shown.
        if (auto manager = services.resolvedPlayerManager()) {
            arrangement.set(manager->current.get());
            subscription->subscription =
                manager->current.publisher().sink([arrangement](const PlayerArrangement& next) {
                    // The value is captured by copy, since the published reference may not outlive
                    // this call when the write is posted.
                    auto write = [arrangement, next] { arrangement.set(next); };
                    if (core::MainExecutor::isMainThread())
                        write();
                    else
                        core::MainExecutor::shared().post(write);
                });
        }
        if (appeared.get())
            return;
        appeared.set(true);
        loadThumbnail(picture, task, source);
        // Records what was loaded, so the change handler can recognise a source that is already in
        // use.
        last.set(source);
    });
    card = card.onChange<std::optional<Url>>(
        source, [picture, task, last](const std::optional<Url>&, const std::optional<Url>& next) {
            // The comparison is with the last source loaded, not with the handler's previous
            // value, which it ignores.
            if (next == last.get())
                return; // both absent, or the same file
            loadThumbnail(picture, task, next);
            last.set(next);
        });
    return card.onDisappear([task, subscription] {
        // Assigning an empty subscription ends the updates, so the arrangement is not written
        // while the card is away.
        subscription->subscription = {};
        if (task.get()) {
            task.get()->cancel();
            task.set(std::nullopt);
        }
    });
}

} // namespace marivolt
