#pragma once

// The gallery's "collections" page, over the catalog's curated collections: their card covers
// (resolved through the shared cover cache and artwork-source registry, which the page registers
// them with while it is shown), their posters with the blurred caption band of the caption cache
// under the title, and the member list of the first collection loaded by its data source.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionCache.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <map>

namespace marivolt {

// The page's collections and what it loads for them. Main executor only.
class CollectionsPageModel : public platform::reactive::ObservableObject,
                             public std::enable_shared_from_this<CollectionsPageModel> {
public:
    static std::shared_ptr<CollectionsPageModel> make() { return std::make_shared<CollectionsPageModel>(); }
    // The curated collections of the application's Discover feed, in page order.
    static std::vector<DiscoverCollection> feedCollections();

    // Takes the feed's collections when they changed: registers their sources under the page's
    // owner id and starts the first one's member load.
    void refresh();
    void leave();
    // Asks the caption cache for a cover's band (once per cover image).
    void caption(const std::string& identifier, std::shared_ptr<const platform::graphics::Image> cover);

    const std::vector<DiscoverCollection>& collections() const { return collections_; }
    std::shared_ptr<DiscoverCollectionDataSource> members() const { return members_; }
    DiscoverCollectionCaptionCache::Bitmap band(const std::string& identifier) const;

    static constexpr double kPosterWidth = 143, kPosterHeight = 200, kCaptionHeight = 90;

private:
    platform::foundation::UUID owner_;
    std::vector<DiscoverCollection> collections_;
    std::shared_ptr<DiscoverCollectionDataSource> members_;
    platform::reactive::AnyCancellable membersChanged_;
    std::map<std::string, std::pair<const platform::graphics::Image*, DiscoverCollectionCaptionCache::Bitmap>>
        bands_;
    std::vector<platform::core::TaskHandle<void>> tasks_;
};

struct CollectionsPage : platform::declarative::View<CollectionsPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::StateObject<CollectionsPageModel> model{
        [] { return CollectionsPageModel::make(); }};

    explicit CollectionsPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
