#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

namespace core = platform::core;
using Picture = std::shared_ptr<const platform::graphics::Image>;

GalleryCatalog::Source GalleryCatalog::source(std::shared_ptr<CatalogManager> manager) {
    Source source;
    source.wallpapers = [manager] {
        std::vector<GalleryWallpaper> out;
        const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
        if (!feed)
            return out;
        std::set<std::string> seen;
        for (const auto& entry : feed->manifest.supportedSectionEntries()) {
            if (entry.sectionKind() != DiscoverCatalogV3::Kind::wallpapers)
                continue;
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
    if (manager) {
        source.changes = [manager](std::function<void()> changed) {
            return manager->discoverCatalogV3Publisher().sink(
                [changed](const std::optional<DiscoverCatalogV3::Catalog>&) { changed(); });
        };
    }
    source.thumbnail = [](std::string identifier) -> core::Task<Picture> {
        auto file = co_await MarivoltThumbnailStore::shared().thumbnail(std::move(identifier));
        co_return file ? file->image() : nullptr;
    };
    return source;
}

std::shared_ptr<GalleryCatalog> GalleryCatalog::make(Source source) {
    auto catalog = std::shared_ptr<GalleryCatalog>(new GalleryCatalog(std::move(source)));
    if (catalog->source_.changes) {
        std::weak_ptr<GalleryCatalog> weak = catalog;
        // A publisher of the current value calls at once: that call is the first load.
        catalog->changes_ = catalog->source_.changes([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
    }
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
    for (auto& wallpaper : listed) {
        for (const auto& old : previous) {
            if (old.identifier == wallpaper.identifier)
                wallpaper.thumbnail = old.thumbnail;
        }
    }
    if (listed == previous)
        return;
    wallpapers_.set(listed);
    for (const auto& wallpaper : listed) {
        if (!wallpaper.thumbnail)
            loadThumbnail(wallpaper);
    }
}

std::size_t GalleryCatalog::pendingLoads() const {
    return std::size_t(
        std::count_if(loads_.begin(), loads_.end(), [](const auto& handle) { return !handle.isDone(); }));
}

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
