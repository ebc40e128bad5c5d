#include "Marivolt/LibraryScreen/Screen/LibraryItemViewWrapper.hpp"

#include "Marivolt/Library/Library.hpp"
#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Effects/Shimmer.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Transition.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"

#include <algorithm>

namespace marivolt {

namespace core = platform::core;
namespace dv = platform::declarative;
using dv::AnyView;

bool libraryNeedsDownload(const LibraryItem& item, const Library* library) {
    if (!item.isLocal())
        return true;
    if (!library)
        return false;
    return library->hasLocalAsset(*item.marivolt()) == LocalAssetStatus::downloadable;
}

namespace {

// The badges following an item, told when the application becomes active through one observer of
// the notification centre: each card coming into the grid made (and, leaving, ended) an observer
// of its own. Main thread only, as the notification and the cards are.
struct BadgesToldOnActivation {
    std::vector<LibraryDownloadBadgeModel*> models;
    platform::reactive::AnyCancellable observer;
};

BadgesToldOnActivation& badgesToldOnActivation() {
    static auto* badges = new BadgesToldOnActivation; // lives as long as the notification centre
    return *badges;
}

} // namespace

LibraryDownloadBadgeModel::~LibraryDownloadBadgeModel() {
    if (!toldOnActivation_)
        return;
    auto& models = badgesToldOnActivation().models;
    if (auto at = std::find(models.begin(), models.end(), this); at != models.end()) {
        *at = models.back();
        models.pop_back();
    }
}

void LibraryDownloadBadgeModel::tellOnActivation() {
    if (toldOnActivation_)
        return;
    toldOnActivation_ = true;
    auto& badges = badgesToldOnActivation();
    badges.models.push_back(this);
    if (badges.observer.isActive())
        return;
    badges.observer = platform::foundation::NotificationCenter::defaultCenter()
                          .publisher(platform::ui::Application::didBecomeActiveNotification)
                          .sink([](const platform::foundation::Notification&) {
                              // Those that an evaluation's consequences drop meanwhile are not told.
                              const auto told = badgesToldOnActivation().models;
                              for (auto* model : told) {
                                  const auto& now = badgesToldOnActivation().models;
                                  if (std::find(now.begin(), now.end(), model) != now.end())
                                      model->evaluate();
                              }
                          });
}

void LibraryDownloadBadgeModel::follow(const LibraryItem& item, const LibraryScreenServices& services) {
    const std::string key = item.id() + (item.isLocal() ? "|local" : "|remote");
    if (key == followed_)
        return;
    followed_ = key;
    item_ = item;
    library_ = services.library;
    subscriptions_.clear();
    evaluate();
    auto* self = this;
    // Every value of the item's download operation re-evaluates, whatever it says.
    if (item.isLocal() && services.downloadState) {
        if (auto record = item.marivolt()->recordID(); record && !record->empty())
            services.downloadState(*record)
                .removeDuplicates()
                .dropFirst()
                .sink([self](const std::string&) { self->evaluate(); })
                .store(subscriptions_);
    }
    tellOnActivation();
}

void LibraryDownloadBadgeModel::evaluate() {
    if (!item_)
        return;
    const bool needed = libraryNeedsDownload(*item_, library_.get());
    if (needed != needsDownload.get())
        needsDownload = needed;
}

AnyView LibraryDownloadBadge::body() const {
    auto state = model.object();
    // Nothing while no download is needed: the frame below takes the space all the same, and a
    // clear colour would make a drawn view (and its layer) for every card coming into the grid.
    AnyView content = AnyView(dv::EmptyView());
    if (state->needsDownload.get()) {
        AnyView symbol = AnyView(dv::Image::systemName("arrow.down.circle.fill"))
                             .font(dv::Font::system(20))
                             .foregroundColor(dv::Color::white())
                             .padding(4);
        content = dv::accessibilityLabel(std::move(symbol), dv::LocalizedStringKey("Download"));
    }
    // The rule is first evaluated when the badge comes on screen, and again for another item.
    auto follow = [state, shown = item, services = services] { state->follow(shown, *services); };
    return content
        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity,
                                 .maxHeight = dv::infinity,
                                 .alignment = dv::Alignment::bottomTrailing()})
        .onAppear(follow)
        .onChange<std::string>(item.id() + (item.isLocal() ? "|local" : "|remote"),
                               [follow](const std::string&, const std::string&) { follow(); });
}

std::string LibraryItemViewWrapper::title() const {
    if (item.isLocal())
        return item.marivolt()->title().value_or("");
    return item.record()->title().value_or("");
}

std::vector<dv::MenuElement> LibraryItemViewWrapper::liveContextMenu() const {
    return LibraryItemMenu::elementsOf(std::make_shared<const LibraryItemMenu>(LibraryItemMenu{
        item, getMultiSelection ? getMultiSelection() : std::vector<std::shared_ptr<Marivolt>>{}, onDeleteSelected,
        *services}));
}

std::optional<LibraryItemViewWrapper::URL> LibraryItemViewWrapper::knownThumbnail() const {
    if (thumbnailUrl.get())
        return thumbnailUrl.get();
    const auto& box = loadingTask.get();
    if (!box->lookedUp) {
        box->lookedUp = true;
        if (item.isLocal()) {
            if (services->library)
                box->immediate = services->library->thumbnailURL(item.id());
        } else if (const auto thumbnail = item.record()->thumbnail(); thumbnail && services->cachedImageURL) {
            box->immediate = services->cachedImageURL(thumbnail->recordID.recordName);
        }
    }
    return box->immediate;
}

void LibraryItemViewWrapper::startThumbnailLookup() const {
    if (knownThumbnail())
        return;
    const auto& box = loadingTask.get();
    if (box->running)
        box->running->cancel();
    auto target = thumbnailUrl;
    auto s = services;
    auto shown = item;
    box->running = (core::spawnOnMain([target, s, shown]() -> core::Task<void> {
        if (shown.isLocal()) {
            if (s->library)
                target.set(s->library->thumbnailURL(shown.id()));
            co_return;
        }
        const auto thumbnail = shown.record()->thumbnail();
        if (!thumbnail)
            co_return;
        const std::string name = thumbnail->recordID.recordName;
        if (s->cachedImageURL)
            if (auto cached = s->cachedImageURL(name)) {
                target.set(*cached);
                co_return;
            }
        if (!s->fetchThumbnail)
            co_return;
        auto fetched = co_await s->fetchThumbnail(name);
        if (co_await core::taskIsCancelled())
            co_return;
        if (fetched)
            target.set(*fetched);
    }));
}

AnyView LibraryItemViewWrapper::body() const {
    // One copy of the cell for the closures below (each copy of a closure holding the cell itself
    // would copy its services and closures again).
    const auto self = std::make_shared<const LibraryItemViewWrapper>(*this);
    auto appear = [self] { self->startThumbnailLookup(); };
    auto disappear = [box = loadingTask.get()] {
        if (box->running)
            box->running->cancel();
    };
    const auto thumbnail = knownThumbnail();
    if (!thumbnail) {
        // The placeholder takes the card's room (its tile, and the title line's height below it
        // left clear), so that the grid's line keeps its height when the thumbnail arrives: a line
        // that grew as it loaded moved every line below it, and when the grid scrolls up (lines
        // coming in above the visible ones) the whole screen jumped and was drawn again.
        dv::RoundedRectangle shape(6, dv::RoundedCornerStyle::continuous);
        AnyView fill = AnyView(dv::Color::system(platform::ui::SystemColor::alternatingContentBackground1))
                           .aspectRatio(16.0 / 9.0, dv::ContentMode::fill);
        AnyView shimmer = shimmering(std::move(fill), true, Shimmer::defaultAnimation(),
                                     Shimmer::defaultGradient(), 0.75, Shimmer::Mode::mask());
        AnyView tile = AnyView(dv::Color::clear())
                           .aspectRatio(CardItemView::tileAspectRatio, dv::ContentMode::fit)
                           .overlay(std::move(shimmer))
                           .clipShape(dv::AnyShape(shape));
        AnyView titleRoom = AnyView(dv::Color::clear()).frame(std::nullopt, CardItemView::titleLineHeight);
        AnyView placeholder = AnyView(dv::VStack(dv::HorizontalAlignment::center, 5, {tile, titleRoom}));
        return placeholder.onAppear(appear).onDisappear(disappear);
    }
    const bool selected = isSelected;
    const auto badgeItem = item;
    const auto badgeServices = services;
    // Three layers, each in a place of its own (a ring coming or going leaves the others, the
    // badge's state among them, as they are). The edge's fill shows only while the card is
    // hovered and its stroke only while it is selected: with neither it draws nothing, so it is
    // left out, two drawn shapes fewer for every card coming into the grid. It fades in and out
    // with the hover's animation as its fill's opacity did.
    auto overlay = [selected, badgeItem, badgeServices](bool hovered) -> AnyView {
        dv::RoundedRectangle ring(7, dv::RoundedCornerStyle::continuous);
        dv::RoundedRectangle edge(6, dv::RoundedCornerStyle::continuous);
        const bool edgeShown = hovered || selected;
        AnyView ringLayer =
            dv::If(selected, selected ? ring.strokeBorder(dv::Color::black(), 6) : AnyView(dv::EmptyView()));
        AnyView edgeLayer = dv::If(
            edgeShown,
            edgeShown
                ? AnyView(dv::ZStack({edge.fill(dv::Color::black().opacity(hovered ? 0.3 : 0)),
                                      edge.strokeBorder(dv::Color::system(platform::ui::SystemColor::controlAccent)
                                                            .opacity(selected ? 1 : 0),
                                                        3)}))
                      .transition(dv::AnyTransition::opacity())
                : AnyView(dv::EmptyView()));
        return AnyView(dv::ZStack({ringLayer, edgeLayer, AnyView(LibraryDownloadBadge(badgeItem, badgeServices))}));
    };
    shownTitle = title();
    AnyView card = AnyView(CardItemView(thumbnail, *shownTitle, 6, capabilities, overlay));
    if (onTap)
        card = dv::onTapGesture(std::move(card), onTap);
    // The menu's elements are made when it is asked for (most cards are never right-clicked),
    // from the favourites, selection, playlists and play targets of that moment.
    card = dv::contextMenu(std::move(card), [self] { return self->liveContextMenu(); });
    return card.onAppear(appear).onDisappear(disappear);
}

} // namespace marivolt
