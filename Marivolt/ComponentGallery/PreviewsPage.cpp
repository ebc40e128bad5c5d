// The player manager's headers name members "slots": they come before any of Qt's.
#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "Marivolt/ComponentGallery/PreviewsPage.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedControl.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedPreview.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;

namespace {

constexpr double cardWidth = 200, cardHeight = 125;
// An upper bound: a catalog with two wallpapers gives two players, one with ten gives four.
constexpr std::size_t players = 4;

// A card's frame: rounded, a flat colour beneath while nothing plays.
AnyView card(AnyView content) {
    // The colour comes first in the stack and so lies beneath the content, showing wherever the
    // content draws nothing.
    return AnyView(declarative::ZStack(
                       declarative::Alignment::center(),
                       {AnyView(Color::system(platform::ui::SystemColor::alternatingContentBackground1)),
                        content}))
        .frame(cardWidth, cardHeight)
        .clipShape(declarative::AnyShape(declarative::RoundedRectangle(10)));
}

// One line at the card's width, so a long title cannot widen the column and push the neighbouring
// cards apart.
AnyView caption(const std::string& text) {
    return AnyView(Text(text, Font::system(11)).foregroundColor(Color::secondaryLabel()).lineLimit(1))
        .frame(cardWidth, std::nullopt, declarative::Alignment::leading());
}

AnyView heading(const std::string& text) {
    return AnyView(Text(text, Font::headline()));
}

} // namespace

// `body` calls this on every evaluation, so a repeated identifier must return at once. Publishing
// a result evaluates the page again, and without this test each result would start another fetch.
// A failed identifier is remembered too, so it is not tried again until a different one has been
// asked for.
void PreviewsPageSource::prepare(const std::string& identifier) {
    if (identifier.empty() || identifier == identifier_) {
        return;
    }
    identifier_ = identifier;
    // The object holds the task's handle, so the task holds the object only weakly and does not
    // keep it alive during the fetch. weak_from_this needs an object owned by a shared_ptr, which
    // `make` provides; otherwise the lock below would yield null and no result would be stored.
    std::weak_ptr<PreviewsPageSource> weak = weak_from_this();
    task_ = core::spawnOnMain([weak, identifier]() -> core::Task<void> {
        auto manager = CatalogManager::current();
        if (!manager) {
            co_return;
        }
        // For the identifier "abc" the name asked for is "abc-preview".
        auto fetch = manager->fetchCatalogMedia(identifier + "-preview", "-preview", "resource", "mov");
        auto file = co_await std::move(fetch);
        // Locked only after the wait, so a page closed during the fetch ends the task here. From
        // this point the strong reference keeps the object alive through the preparation.
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        if (!file) {
            self->error_ = std::string("Failed to fetch preview video");
            co_return;
        }
        std::exception_ptr failure;
        std::shared_ptr<PreparedWallpaperPreview> prepared;
        // A failure leaves `prepared` null, so the message is published and `source_` is not
        // touched. Only exceptions derived from std::exception are turned into a message.
        try {
            auto preparing = PreparedWallpaperPreview::prepare(*file);
            prepared = co_await std::move(preparing);
        } catch (const std::exception& error) {
            self->error_ = std::string(error.what());
        }
        if (prepared) {
            self->source_ = prepared;
        }
    });
}

AnyView PreviewsPage::make(std::shared_ptr<GalleryCatalog> catalog) {
    // Takes the store from the shared player manager, so a speed set on this page goes to the same
    // preferences object the manager hands out.
    return AnyView(PreviewsPage(std::move(catalog), PlayerManager::shared()->speedPreferences()));
}

AnyView PreviewsPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    std::vector<AnyView> cards;
    for (std::size_t i = 0; i < wallpapers.size() && i < players; ++i) {
        PreviewPlayer player;
        player.recordID = platform::cloud::RecordID(wallpapers[i].identifier + "-preview");
        // The identity is the wallpaper's identifier rather than its position, so a player stays
        // with its wallpaper when the catalog's order changes.
        cards.push_back(AnyView(declarative::VStack(HorizontalAlignment::leading, 6,
                                                    {card(AnyView(player)), caption(wallpapers[i].title)}))
                            .id(declarative::IdentityValue(wallpapers[i].identifier)));
    }

    std::vector<AnyView> speedRow;
    if (!wallpapers.empty()) {
        const std::string id = wallpapers.front().identifier;
        auto source = preview.object();
        // Starting work inside `body` relies on `prepare` ignoring repeats. The first evaluation
        // normally finds no source yet and draws the text branch; the published result brings a
        // second one that draws the live preview.
        source->prepare(id);
        AnyView live =
            source->source()
                ? AnyView(WallpaperSpeedPreview(
                      source->source(), id, speeds.object(),
                      [](const std::string& text) { std::printf("Speed preview: %s\n", text.c_str()); }))
                : AnyView(Text(source->error(), Font::system(11)).foregroundColor(Color::secondaryLabel()));
        speedRow.push_back(AnyView(declarative::VStack(HorizontalAlignment::leading, 6,
                                                       {card(live), caption(wallpapers.front().title)})));
        // The control and the live preview get the same identifier and the same preferences
        // object, which is how a speed chosen here reaches the picture beside it.
        speedRow.push_back(AnyView(WallpaperSpeedControl(id, speeds.object(), speedFocused.binding()))
                               .frame(280, std::nullopt));
    }

    return AnyView(declarative::VStack(HorizontalAlignment::leading, 14,
                                       {heading("Preview players"),
                                        AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16,
                                                                    std::move(cards))),
                                        heading("Desktop speed"),
                                        AnyView(declarative::HStack(declarative::VerticalAlignment::center,
                                                                    24, std::move(speedRow)))}))
        .padding(24)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace marivolt
