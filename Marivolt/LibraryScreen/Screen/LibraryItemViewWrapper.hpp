#pragma once

// One cell of the library grid: the wallpaper's card (thumbnail, title, capability badge) with
// the selection ring, the hover shade and the download badge over it, and its context menu. Until
// its thumbnail's location is known the cell is a shimmering placeholder without a menu. A
// location found without waiting (the library's file for a local wallpaper, the catalog's cached
// image for a remote one) is known when the cell is first built, so such a cell is its card from
// the start; otherwise the location is looked up when the cell comes on screen (the catalog's
// fetched image) and kept for the cell's life; leaving the screen cancels a lookup in flight,
// which then writes nothing.

#include "Marivolt/LibraryScreen/Screen/LibraryItemMenu.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenServices.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Cancellable.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace marivolt {

// Whether the badge shows: always for a remote item; for a local one exactly when its video is
// missing but can be downloaded.
bool libraryNeedsDownload(const LibraryItem& item, const Library* library);

// Keeps the badge's rule current: evaluated at once, whenever the item's download operation
// changes and whenever the application becomes active.
class LibraryDownloadBadgeModel : public platform::reactive::ObservableObject {
public:
    LibraryDownloadBadgeModel() = default;
    ~LibraryDownloadBadgeModel();
    void follow(const LibraryItem& item, const LibraryScreenServices& services);
    void evaluate();
    platform::reactive::Published<bool> needsDownload{*this, false};

private:
    // Joins the badges that the application's becoming active re-evaluates (one observer for all).
    void tellOnActivation();

    std::optional<LibraryItem> item_;
    std::shared_ptr<Library> library_;
    std::string followed_;
    platform::reactive::Cancellables subscriptions_;
    bool toldOnActivation_ = false;
};

struct LibraryDownloadBadge : platform::declarative::View<LibraryDownloadBadge> {
    LibraryItem item;
    // Shared with the cell: the services are some twenty closures, copied by every copy of a view.
    std::shared_ptr<const LibraryScreenServices> services;
    platform::declarative::StateObject<LibraryDownloadBadgeModel> model{
        [] { return std::make_shared<LibraryDownloadBadgeModel>(); }};

    LibraryDownloadBadge(LibraryItem i, std::shared_ptr<const LibraryScreenServices> s)
        : item(std::move(i)), services(std::move(s)) {}
    LibraryDownloadBadge(LibraryItem i, LibraryScreenServices s)
        : item(std::move(i)), services(std::make_shared<const LibraryScreenServices>(std::move(s))) {}
    platform::declarative::AnyView body() const;
};

struct LibraryItemViewWrapper : platform::declarative::View<LibraryItemViewWrapper> {
    using URL = platform::foundation::URL;

    LibraryItem item;
    SceneCapabilities capabilities;
    bool isSelected = false;
    bool isInMultiSelection = false;
    std::function<std::vector<std::shared_ptr<Marivolt>>()> getMultiSelection;
    std::function<void()> onDeleteSelected;
    // Shared by the cell's copies and the closures of its card (never empty).
    std::shared_ptr<const LibraryScreenServices> services;
    // A click on the card (the grid's item tap); the context menu's host sits around the card.
    std::function<void()> onTap;

    platform::declarative::State<std::optional<URL>> thumbnailUrl{std::nullopt, "thumbnailUrl"};
    // The lookup in flight. The cell's body never reads it, so it lives in a box the cell keeps
    // for its life and is written in place: a State written with it ran the body again for
    // nothing each time a cell came in (the placeholder built twice before the card).
    struct LoadingTask {
        std::optional<platform::core::TaskHandle<void>> running;
        // The location known without waiting (a local wallpaper's file, a catalog image already
        // cached), looked up once, when the cell is first built: such a cell builds its card at
        // once instead of a placeholder that the card replaces a moment later.
        bool lookedUp = false;
        std::optional<URL> immediate;
    };
    platform::declarative::State<std::shared_ptr<LoadingTask>> loadingTask{std::make_shared<LoadingTask>(),
                                                                            "loadingTask"};

    // With the services shared (the grid's cells); a template, so that `{}` as the services means
    // the overload below.
    template <class Shared>
        requires std::same_as<std::remove_cvref_t<Shared>, std::shared_ptr<const LibraryScreenServices>>
    LibraryItemViewWrapper(LibraryItem i, SceneCapabilities caps, bool selected, bool inMultiSelection,
                           std::function<std::vector<std::shared_ptr<Marivolt>>()> multiSelection,
                           std::function<void()> deleteSelected, Shared&& s)
        : item(std::move(i)), capabilities(caps), isSelected(selected), isInMultiSelection(inMultiSelection),
          getMultiSelection(std::move(multiSelection)), onDeleteSelected(std::move(deleteSelected)),
          services(s ? std::forward<Shared>(s) : std::make_shared<const LibraryScreenServices>()) {}
    LibraryItemViewWrapper(LibraryItem i, SceneCapabilities caps, bool selected, bool inMultiSelection,
                           std::function<std::vector<std::shared_ptr<Marivolt>>()> multiSelection,
                           std::function<void()> deleteSelected, LibraryScreenServices s)
        : LibraryItemViewWrapper(std::move(i), caps, selected, inMultiSelection, std::move(multiSelection),
                                 std::move(deleteSelected),
                                 std::shared_ptr<const LibraryScreenServices>(
                                     std::make_shared<const LibraryScreenServices>(std::move(s)))) {}

    // The menu the cell's right click opens now.
    std::vector<platform::declarative::MenuElement> liveContextMenu() const;
    // The cell's title: the record's or entity's title, empty when absent.
    std::string title() const;

    platform::declarative::AnyView body() const;

    // The grid rebuilds a cell only when these differ; the closures and the view state take no part.
    // The title is read from the item's entity or record, so two cells of one renamed wallpaper
    // read the same new title: a cell that has shown its card compares the title it showed.
    bool operator==(const LibraryItemViewWrapper& other) const {
        return item.id() == other.item.id() && item.isLocal() == other.item.isLocal() &&
               isSelected == other.isSelected && isInMultiSelection == other.isInMultiSelection &&
               capabilities == other.capabilities && (!shownTitle || *shownTitle == other.title());
    }
    // The title the card was last built with (none while the placeholder shows).
    mutable std::optional<std::string> shownTitle;

private:
    void startThumbnailLookup() const;
    // The thumbnail's location as far as it is known now: the looked-up state, else what can be
    // found without waiting (kept in the cell's box for its life).
    std::optional<URL> knownThumbnail() const;
};

} // namespace marivolt
