/*
 * Turns the Discover feed into lists of wallpapers, collections, keywords and heroes, and
 * publishes the first two with pictures that load in the background. source() builds the functions
 * that read the feed, and make() subscribes to its changes so that each one runs reload(). A
 * reload carries over pictures already held, publishes a list only if it differs, and starts a
 * load for each entry still without one. Each finished load writes its picture into the list
 * published at that moment, matched by identifier.
 */
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace marivolt {

namespace core = platform::core;
using Picture = std::shared_ptr<const platform::graphics::Image>;

// Each function reads the manager's feed when called, not when the source is built, so a feed that
// arrives later is picked up. With a null manager or no feed yet the lists come back empty.
GalleryCatalog::Source GalleryCatalog::source(std::shared_ptr<CatalogManager> manager) {
    Source source;
    source.wallpapers = [manager] {
        std::vector<GalleryWallpaper> out;
        const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
        if (!feed)
            return out;
        // Shared by all sections, so a wallpaper listed in two of them appears once, at its first
        // place.
        std::set<std::string> seen;
        for (const auto& entry : feed->manifest.supportedSectionEntries()) {
            if (entry.sectionKind() != DiscoverCatalogV3::Kind::wallpapers)
                continue;
            // The manifest may name a section whose contents the feed does not hold; such an entry
            // is skipped and the rest still count.
            auto section = feed->sections.find(entry.id);
            if (section == feed->sections.end())
                continue;
            for (const auto& item : section->second.items) {
                if (seen.insert(item.id).second)
                    out.push_back({item.id, item.title, item.media.thumbnail.id, nullptr});
            }
        }
        return out;
    };
    // Without a manager `changes` stays empty, and make() then loads once with no subscription.
    if (manager) {
        source.changes = [manager](std::function<void()> changed) {
            return manager->discoverCatalogV3Publisher().sink(
                [changed](const std::optional<DiscoverCatalogV3::Catalog>&) { changed(); });
        };
    }
    source.collections = [manager] {
        std::vector<GalleryCollection> out;
        const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
        if (!feed)
            return out;
        for (const auto& entry : feed->manifest.supportedSectionEntries()) {
            if (entry.sectionKind() != DiscoverCatalogV3::Kind::collectionCards)
                continue;
            auto section = feed->sections.find(entry.id);
            if (section == feed->sections.end())
                continue;
            for (const auto& collection : section->second.collections)
                out.push_back({collection.identifier, collection.title, collection.description,
                               std::int64_t(collection.marivoltIds.size()), collection.media.thumbnail.id,
                               nullptr, collection.marivoltIds});
        }
        return out;
    };
    // Unlike the two lists above, this reads the items of every supported section whatever its
    // kind, and keeps keywords in the order first met.
    source.keywords = [manager] {
        std::vector<std::string> out;
        const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
        if (!feed)
            return out;
        std::set<std::string> seen;
        for (const auto& entry : feed->manifest.supportedSectionEntries()) {
            auto section = feed->sections.find(entry.id);
            if (section == feed->sections.end())
                continue;
            for (const auto& item : section->second.items)
                for (const auto& keyword : item.keywords)
                    if (seen.insert(keyword).second)
                        out.push_back(keyword);
        }
        return out;
    };
    source.heroes = [manager] {
        std::vector<GalleryWallpaper> out;
        const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
        if (!feed || !feed->manifest.hero)
            return out;
        auto section = feed->sections.find(feed->manifest.hero->section);
        if (section == feed->sections.end())
            return out;
        for (const auto& item : section->second.items) {
            // Tested before the item is added: a limit of 3 stops the loop once three are in, and
            // a limit of 0 or less means no cap.
            if (feed->manifest.hero->limit > 0 && std::int64_t(out.size()) >= feed->manifest.hero->limit)
                break;
            const auto& still = item.media.largeThumbnail ? *item.media.largeThumbnail : item.media.thumbnail;
            out.push_back({item.id, item.title, still.id, nullptr});
        }
        return out;
    };
    // The files the thumbnails came from, as the store found them.
    auto files = std::make_shared<std::map<std::string, std::filesystem::path>>();
    // Shares the `files` map with thumbnailFile below, so a file can be named only after its
    // picture has been fetched through this function; until then the lookup gives nullopt.
    source.thumbnail = [files](std::string identifier) -> core::Task<Picture> {
        auto file = co_await MarivoltThumbnailStore::shared().thumbnail(identifier);
        if (!file)
            co_return nullptr;
        (*files)[identifier] = file->file();
        co_return file->image();
    };
    source.thumbnailFile = [files](const std::string& identifier) -> std::optional<std::filesystem::path> {
        auto found = files->find(identifier);
        return found == files->end() ? std::nullopt : std::optional(found->second);
    };
    return source;
}

// The subscription comes after the shared_ptr exists because a publisher may call back at once,
// and reload() leads to weak_from_this().
std::shared_ptr<GalleryCatalog> GalleryCatalog::make(Source source) {
    auto catalog = std::shared_ptr<GalleryCatalog>(new GalleryCatalog(std::move(source)));
    if (catalog->source_.changes) {
        // The catalog owns the subscription, so a strong pointer in its callback would form a
        // cycle and keep both alive.
        std::weak_ptr<GalleryCatalog> weak = catalog;
        // A publisher of the current value calls at once: that call is the first load.
        catalog->changes_ = catalog->source_.changes([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
    }
    // Covers a source without `changes` and a subscription that has not called yet or brought no
    // wallpapers.
    if (catalog->wallpapers_.get().empty())
        catalog->reload();
    return catalog;
}

void GalleryCatalog::reload() {
    auto listed = source_.wallpapers ? source_.wallpapers() : std::vector<GalleryWallpaper>{};
    if (listed.size() > limit)
        listed.resize(limit);
    // Keep the pictures already loaded for wallpapers still listed.
    const auto previous = wallpapers_.get();
    // Equality includes the picture pointer, so without this step an unchanged feed would compare
    // as different, and each reload would publish blank cards and fetch all pictures again.
    for (auto& wallpaper : listed) {
        for (const auto& old : previous) {
            if (old.identifier == wallpaper.identifier)
                wallpaper.thumbnail = old.thumbnail;
        }
    }
    auto collections = source_.collections ? source_.collections() : std::vector<GalleryCollection>{};
    const auto previousCollections = collections_.get();
    for (auto& collection : collections) {
        for (const auto& old : previousCollections) {
            // The cover is kept only while the collection still names the same media record; a
            // changed one starts empty and is loaded below.
            if (old.identifier == collection.identifier && old.coverIdentifier == collection.coverIdentifier)
                collection.cover = old.cover;
        }
    }
    // Handled before the early return for wallpapers, so a feed where only the collections changed
    // is still published.
    if (collections != previousCollections) {
        collections_.set(collections);
        for (const auto& collection : collections) {
            if (!collection.cover)
                loadCover(collection);
        }
    }
    // A wallpaper whose picture never came compares equal too, so an unchanged feed does not ask
    // for it again.
    if (listed == previous)
        return;
    // Published before the loads start, because a finished load looks for its wallpaper in the
    // published list.
    wallpapers_.set(listed);
    for (const auto& wallpaper : listed) {
        if (!wallpaper.thumbnail)
            loadThumbnail(wallpaper);
    }
}

std::optional<std::filesystem::path> GalleryCatalog::thumbnailFile(const GalleryWallpaper& wallpaper) const {
    if (!source_.thumbnailFile)
        return std::nullopt;
    // Uses the same fallback as loadThumbnail(), since the file is recorded under the identifier
    // that was passed to the load.
    return source_.thumbnailFile(wallpaper.thumbnailIdentifier.empty() ? wallpaper.identifier
                                                                       : wallpaper.thumbnailIdentifier);
}

// Works on copies of the two identifiers, as the referenced collection belongs to a list that may
// be gone when the picture arrives.
void GalleryCatalog::loadCover(const GalleryCollection& collection) {
    if (!source_.thumbnail || collection.coverIdentifier.empty())
        return;
    std::weak_ptr<GalleryCatalog> weak = weak_from_this();
    auto load = source_.thumbnail;
    const std::string identifier = collection.identifier;
    const std::string media = collection.coverIdentifier;
    loads_.push_back(core::spawnOnMain([weak, load, identifier, media]() -> core::Task<void> {
        Picture picture;
        try {
            picture = co_await load(media);
        } catch (...) {
            picture = nullptr; // the poster shows its placeholder instead
        }
        auto self = weak.lock();
        if (!self || !picture)
            co_return;
        // Takes the list as it is now, not as it was when the load began; a collection dropped by
        // a reload in between matches nothing and is not brought back.
        auto collections = self->collections_.get();
        for (auto& collection : collections) {
            if (collection.identifier == identifier)
                collection.cover = picture;
        }
        self->collections_.set(collections);
    }));
    // Finished handles are dropped only when another load starts, which is why pendingLoads()
    // counts the unfinished ones instead of taking the vector's size.
    std::erase_if(loads_, [](const auto& handle) { return handle.isDone(); });
}

std::size_t GalleryCatalog::pendingLoads() const {
    return std::size_t(
        std::count_if(loads_.begin(), loads_.end(), [](const auto& handle) { return !handle.isDone(); }));
}

// Follows the same path as loadCover(), but an empty media identifier falls back to the
// wallpaper's own identifier instead of ending the load.
void GalleryCatalog::loadThumbnail(const GalleryWallpaper& wallpaper) {
    if (!source_.thumbnail)
        return;
    std::weak_ptr<GalleryCatalog> weak = weak_from_this();
    auto load = source_.thumbnail;
    const std::string identifier = wallpaper.identifier;
    const std::string media =
        wallpaper.thumbnailIdentifier.empty() ? identifier : wallpaper.thumbnailIdentifier;
    loads_.push_back(core::spawnOnMain([weak, load, identifier, media]() -> core::Task<void> {
        Picture picture;
        try {
            picture = co_await load(media);
        } catch (...) {
            picture = nullptr; // the page shows the placeholder instead
        }
        auto self = weak.lock();
        // A failed or missing picture leaves the published list untouched, so observers are not
        // notified for nothing.
        if (!self || !picture)
            co_return;
        auto wallpapers = self->wallpapers_.get();
        for (auto& wallpaper : wallpapers) {
            if (wallpaper.identifier == identifier)
                wallpaper.thumbnail = picture;
        }
        self->wallpapers_.set(wallpapers);
    }));
    std::erase_if(loads_, [](const auto& handle) { return handle.isDone(); });
}

} // namespace marivolt
