#include "MarivoltKit/DefaultCatalog/DefaultCatalogBuilder.hpp"

#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/CategoryRecord.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/Records/ContentRating.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"
#include "MarivoltKit/Records/ResolutionRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <cstdio>

namespace marivolt {

namespace fd = platform::foundation;
namespace cloud = platform::cloud;
using fd::Json;

namespace {

Reference to(const std::string& name) {
    return Reference(RecordID(name), cloud::ReferenceAction::none);
}

const DefaultCatalogMedia& mediaOf(const std::map<std::string, DefaultCatalogMedia>& media,
                                   const std::string& id) {
    auto it = media.find(id);
    if (it == media.end())
        throw DefaultCatalogBuildError("default catalog: no media for " + id);
    return it->second;
}

std::string collectionRecordName(const std::string& identifier) {
    return "collection-" + identifier;
}
std::string collectionThumbnail(const std::string& identifier) {
    return collectionRecordName(identifier) + "-thumbnail";
}
std::string collectionLargeThumbnail(const std::string& identifier) {
    return collectionRecordName(identifier) + "-large-thumbnail";
}
std::string shelfRecordName(const std::string& id) {
    return "shelf-" + id;
}

fd::Date dayDate(const std::string& day) {
    return *fd::Date::fromISO8601(day + "T00:00:00Z");
}

// The counters of one wallpaper on day `day` (0 the oldest): the trending wallpapers grow, the
// earlier in the trending order the faster; the others stay as they are.
MarivoltStats statsOn(const DefaultCatalogDescription& d, std::size_t index, const std::string& id, int day) {
    MarivoltStats stats;
    stats.libraryCount = 100 + static_cast<std::int64_t>((index * 7) % 23);
    stats.favoritesCount = 10 + static_cast<std::int64_t>((index * 3) % 7);
    auto rank = std::find(d.trending.begin(), d.trending.end(), id);
    if (rank != d.trending.end()) {
        const auto growth = static_cast<std::int64_t>(d.trending.end() - rank);
        stats.libraryCount += day * growth * 2;
    }
    return stats;
}

std::vector<std::string> sortedUnique(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

Json mediaRef(const std::string& id, const DefaultCatalogFile& file) {
    Json ref = Json::object();
    ref["id"] = id;
    ref["checksum"] = file.sha256;
    ref["size"] = file.size;
    return ref;
}

// A generated clip's source is the digest of its filter graph; a carried movie is its own source,
// as the application's manifest of it says.
std::string sourceChecksum(const DefaultCatalogDescription::Wallpaper& w, const DefaultCatalogMedia& m) {
    return w.file.empty() ? fd::Sha256::hex(w.source) : m.video.sha256;
}

Json feedItem(const DefaultCatalogDescription& d, const DefaultCatalogDescription::Wallpaper& w,
              const DefaultCatalogMedia& m) {
    Json item = Json::object();
    item["id"] = w.id;
    item["version"] = 1;
    item["title"] = w.title;
    item["details"] = w.details;
    item["description"] = w.details;
    item["category"] = w.category;
    item["tags"] = w.tags;
    item["keywords"] = w.keywords;
    item["colors"] = w.colors;
    item["width"] = m.width;
    item["height"] = m.height;
    item["duration"] = m.duration;
    item["fileSize"] = m.video.size;
    item["bitrate"] = m.bitrate;
    item["type"] = "video";
    item["contentRating"] = ContentRating(ContentRating::none).rawValue();
    auto tier = MarivoltResolution::fromSize(m.width, m.height);
    item["resolutionTier"] = tier ? Json(tier->rawValue()) : Json(nullptr);
    item["aspectRatio"] = static_cast<double>(m.width) / static_cast<double>(m.height);
    item["motionLevel"] = w.motion;
    item["qualityScore"] = nullptr;
    item["appVersion"] = d.appVersion;
    item["checksum"] = m.video.sha256;
    item["sourceChecksum"] = sourceChecksum(w, m);
    item["thumbnailTimestamp"] = m.thumbnailTimestamp;
    Json link = Json::object();
    link["url"] = d.linkURL;
    link["title"] = d.linkTitle;
    item["link"] = link;
    item["authorId"] = nullptr;
    Json media = Json::object();
    media["thumbnail"] = mediaRef(DefaultCatalogBuilder::thumbnailRecordName(w.id), m.thumbnail);
    media["largeThumbnail"] =
        mediaRef(DefaultCatalogBuilder::largeThumbnailRecordName(w.id), m.largeThumbnail);
    media["preview"] = mediaRef(DefaultCatalogBuilder::previewRecordName(w.id), m.preview);
    media["largePreview"] = nullptr;
    media["video"] = mediaRef(DefaultCatalogBuilder::videoRecordName(w.id), m.video);
    item["media"] = media;
    return item;
}

Json sectionDocument(const std::string& id, const std::string& kind, const std::string& style,
                     const std::string& title) {
    Json section = Json::object();
    section["schema"] = DiscoverCatalogV3::sectionSchema;
    section["version"] = DiscoverCatalogV3::schemaVersion;
    section["id"] = id;
    section["kind"] = kind;
    section["style"] = style;
    section["title"] = title;
    section["detail"] = nullptr;
    section["afterOrdinaryShelfCount"] = nullptr;
    section["items"] = Json::array();
    section["collections"] = Json::array();
    return section;
}

} // namespace

std::vector<std::string> DefaultCatalogBuilder::periodDays(const DefaultCatalogDescription& d) {
    std::vector<std::string> days;
    const fd::Date last = dayDate(d.statisticsLastDay);
    for (int back = d.statisticsDays - 1; back >= 0; --back)
        days.push_back(last.addingTimeInterval(-86400.0 * back).iso8601String().substr(0, 10));
    return days;
}

std::vector<RecordPtr>
DefaultCatalogBuilder::records(const DefaultCatalogDescription& d,
                               const std::map<std::string, DefaultCatalogMedia>& media) {
    std::vector<RecordPtr> out;
    auto keep = [&](const CKModel& model) { out.push_back(model.record()); };

    const auto days = periodDays(d);
    // Wallpapers and their media records.
    for (std::size_t index = 0; index < d.wallpapers.size(); ++index) {
        const auto& w = d.wallpapers[index];
        const auto& m = mediaOf(media, w.id);
        auto video = CKModel::make<AssetRecord>(videoRecordName(w.id));
        video.setResource(cloud::Asset(m.video.path));
        auto preview = CKModel::make<AssetRecord>(previewRecordName(w.id));
        preview.setResource(cloud::Asset(m.preview.path));
        auto thumbnail = CKModel::make<ThumbnailRecord>(thumbnailRecordName(w.id));
        thumbnail.setImage(cloud::Asset(m.thumbnail.path));
        auto large = CKModel::make<ThumbnailRecord>(largeThumbnailRecordName(w.id));
        large.setImage(cloud::Asset(m.largeThumbnail.path));

        auto record = CKModel::make<MarivoltRecord>(w.id);
        record.setAppVersion(d.appVersion);
        record.setVersion(1);
        record.setAsset(to(video.recordID().recordName));
        record.setBitrate(m.bitrate);
        record.setCategoryIdentifier(w.category);
        record.setChecksum(m.video.sha256);
        record.setContentRating(ContentRating(ContentRating::none).rawValue());
        record.setDetails(w.details);
        record.setDuration(m.duration);
        record.setFileSize(m.video.size);
        record.setHeight(m.height);
        record.setWidth(m.width);
        record.setSourceChecksum(sourceChecksum(w, m));
        record.setTags(w.tags);
        record.setThumbnail(to(thumbnail.recordID().recordName));
        record.setLargeThumbnail(to(large.recordID().recordName));
        record.setPreview(to(preview.recordID().recordName));
        record.setTitle(w.title);
        record.setType("video");
        record.setThumbnailTimestamp(m.thumbnailTimestamp);
        record.setColors(w.colors);
        record.setKeywords(w.keywords);
        record.setLinkURL(d.linkURL);
        record.setLinkTitle(d.linkTitle);
        const MarivoltStats latest = statsOn(d, index, w.id, static_cast<int>(days.size()) - 1);
        record.setPopularityScore(CatalogTrendingService::activity(latest));
        if (auto tier = MarivoltResolution::fromSize(m.width, m.height))
            record.setResolutionTier(tier->rawValue());
        record.setAspectRatio(static_cast<double>(m.width) / static_cast<double>(m.height));
        record.setMotionLevel(w.motion);
        // The creation date orders "newest first"; the store keeps it when it loads the seed.
        auto system = record.record()->systemFields();
        system.creationDate = w.created;
        system.modificationDate = w.created;
        record.record()->setSystemFields(system);
        keep(video);
        keep(preview);
        keep(thumbnail);
        keep(large);
        keep(record);
    }

    // The vocabularies as records.
    for (const auto& category : MarivoltCategory::allCases()) {
        auto record = CKModel::make<CategoryRecord>("category-" + category.rawValue());
        record.setIdentifier(category.rawValue());
        record.setName(category.title());
        record.setSymbol(category.symbolName());
        keep(record);
    }
    std::int64_t order = 0;
    for (const auto& tier : MarivoltResolution::allCases()) {
        auto record = CKModel::make<ResolutionRecord>("resolution-" + tier.rawValue());
        record.setIdentifier(tier.rawValue());
        record.setName(tier.displayName());
        record.setSymbol(tier.symbolName());
        record.setMinWidth(tier.minimumSize().width);
        record.setMinHeight(tier.minimumSize().height);
        record.setDisplayOrder(order++);
        keep(record);
    }

    // Curated lists, with stills of their own taken from their cover wallpaper's files.
    std::vector<CuratedListRecord> lists;
    for (const auto& c : d.collections) {
        const auto& cover = mediaOf(media, c.cover);
        auto thumbnail = CKModel::make<ThumbnailRecord>(collectionThumbnail(c.identifier));
        thumbnail.setImage(cloud::Asset(cover.thumbnail.path));
        auto large = CKModel::make<ThumbnailRecord>(collectionLargeThumbnail(c.identifier));
        large.setImage(cloud::Asset(cover.largeThumbnail.path));
        auto list = CKModel::make<CuratedListRecord>(collectionRecordName(c.identifier));
        list.setIdentifier(c.identifier);
        list.setTitle(c.title);
        list.setCollectionDescription(c.description);
        list.setThumbnail(to(thumbnail.recordID().recordName));
        list.setLargeThumbnail(to(large.recordID().recordName));
        list.setArtworkSource(to(c.cover));
        list.setCoverWallpaperID(c.cover);
        std::vector<Reference> members;
        for (const auto& member : c.members)
            members.push_back(to(member));
        list.setMarivolts(members);
        keep(thumbnail);
        keep(large);
        keep(list);
        lists.push_back(list);
    }

    // The v2 catalog: one page of the hero, the shelves and the collection cards.
    std::vector<Reference> sections;
    auto wallpaperShelf = [&](const DefaultCatalogDescription::Shelf& shelf, const std::string& style) {
        auto record = CKModel::make<ShelfSectionRecord>(shelfRecordName(shelf.id));
        record.setIdentifier(shelf.id);
        record.setTitle(shelf.title);
        record.setStyle(style);
        record.setDetailRoute(shelf.detailRoute);
        record.setDetailTitle(shelf.detailTitle);
        std::vector<Reference> members;
        for (const auto& item : shelf.items)
            members.push_back(to(item));
        record.setMarivolts(members);
        sections.push_back(to(record.recordID().recordName));
        keep(record);
    };
    wallpaperShelf(d.hero, "hero");
    for (const auto& shelf : d.shelves)
        wallpaperShelf(shelf, "regular");
    {
        CollectionShelfItems payload;
        payload.kind = CollectionShelfItems::kCollectionCards;
        for (const auto& list : lists) {
            auto summary = CollectionShelfSummary::fromCuratedList(list);
            if (!summary)
                throw DefaultCatalogBuildError("default catalog: the collection " + list.identifier() +
                                               " is not a complete collection");
            payload.collections.push_back(*summary);
        }
        payload.validate(CollectionShelfItems::kCollectionCards);
        auto record = CKModel::make<ShelfSectionRecord>(shelfRecordName(d.collectionsID));
        record.setIdentifier(d.collectionsID);
        record.setTitle(d.collectionsTitle);
        record.setStyle(CollectionShelfItems::kCollectionCards);
        record.setItems(payload.encodedPayload());
        sections.push_back(to(record.recordID().recordName));
        keep(record);
    }
    auto page = CKModel::make<CatalogPageRecord>("catalog-page-" + std::string(kDiscoverPageID));
    page.setIdentifier(kDiscoverPageID);
    page.setTitle("Discover");
    page.setSymbol("sparkles");
    page.setLocalizedTitleKey("discover.title");
    page.setMatchingInterests({});
    page.setSections(sections);
    keep(page);
    auto catalog = CKModel::make<CatalogRecord>(kCatalogRecordName);
    catalog.setIdentifier(kCatalogRecordName);
    catalog.setPages({to(page.recordID().recordName)});
    keep(catalog);

    // Keyword suggestions: one per keyword, counted over the wallpapers.
    std::map<std::string, std::int64_t> keywordCounts;
    for (const auto& w : d.wallpapers)
        for (const auto& keyword : sortedUnique(w.keywords))
            ++keywordCounts[keyword];
    for (const auto& [keyword, count] : keywordCounts) {
        auto record = CKModel::make<SearchIndexRecord>("search-" + keyword);
        record.setKeyword(keyword);
        record.setTokens({keyword});
        record.setCount(count);
        keep(record);
    }

    // One week of daily statistics and last week's trending list.
    for (std::size_t day = 0; day < days.size(); ++day) {
        PeriodStatsRecord::Stats stats;
        for (std::size_t index = 0; index < d.wallpapers.size(); ++index)
            stats[d.wallpapers[index].id] = statsOn(d, index, d.wallpapers[index].id, static_cast<int>(day));
        auto record = CKModel::make<PeriodStatsRecord>("period-" + days[day]);
        record.encodeStats(stats);
        keep(record);
    }
    auto history = CKModel::make<TrendingHistoryRecord>(
        CatalogTrendingService::trendingHistoryRecordID(1, dayDate(d.statisticsLastDay)).recordName);
    std::vector<Reference> lastWeek;
    for (const auto& id : d.trendingLastWeek)
        lastWeek.push_back(to(id));
    history.setMarivolts(lastWeek);
    keep(history);
    return out;
}

DefaultCatalogBuilder::Feed
DefaultCatalogBuilder::feed(const DefaultCatalogDescription& d,
                            const std::map<std::string, DefaultCatalogMedia>& media) {
    Feed feed;
    Json entries = Json::array();
    Json pageSections = Json::array();
    auto add = [&](const Json& section) {
        fd::Data bytes = fd::writeJsonData(section);
        const std::string digest = fd::Sha256::hex(bytes);
        Json entry = Json::object();
        entry["id"] = section["id"];
        entry["sha256"] = digest;
        entry["bytes"] = static_cast<std::int64_t>(bytes.size());
        entry["kind"] = section["kind"];
        entries.push_back(entry);
        pageSections.push_back(section["id"]);
        feed.sections.emplace(digest, std::move(bytes));
    };
    auto wallpapers = [&](const DefaultCatalogDescription::Shelf& shelf, const std::string& style) {
        Json section = sectionDocument(shelf.id, "wallpapers", style, shelf.title);
        if (shelf.detailRoute)
            section["detail"] = Json{{"route", *shelf.detailRoute}, {"title", *shelf.detailTitle}};
        for (const auto& id : shelf.items)
            section["items"].push_back(feedItem(d, *d.wallpaper(id), mediaOf(media, id)));
        add(section);
    };
    wallpapers(d.hero, "hero");
    for (const auto& shelf : d.shelves)
        wallpapers(shelf, "regular");
    Json cards = sectionDocument(d.collectionsID, "collectionCards", "collectionCards", d.collectionsTitle);
    for (const auto& c : d.collections) {
        const auto& cover = mediaOf(media, c.cover);
        Json collection = Json::object();
        collection["identifier"] = c.identifier;
        collection["recordName"] = collectionRecordName(c.identifier);
        collection["title"] = c.title;
        collection["description"] = c.description;
        collection["artworkSourceId"] = c.cover;
        collection["marivoltIds"] = c.members;
        Json collectionMedia = Json::object();
        collectionMedia["thumbnail"] = mediaRef(collectionThumbnail(c.identifier), cover.thumbnail);
        collectionMedia["largeThumbnail"] =
            mediaRef(collectionLargeThumbnail(c.identifier), cover.largeThumbnail);
        collectionMedia["preview"] = nullptr;
        collection["media"] = collectionMedia;
        cards["collections"].push_back(collection);
    }
    add(cards);

    Json manifest = Json::object();
    manifest["schema"] = DiscoverCatalogV3::manifestSchema;
    manifest["version"] = DiscoverCatalogV3::schemaVersion;
    Json hero = Json::object();
    hero["section"] = d.hero.id;
    hero["limit"] = d.heroLimit;
    manifest["hero"] = hero;
    Json page = Json::object();
    page["id"] = kDiscoverPageID;
    page["title"] = "Discover";
    page["symbol"] = "sparkles";
    page["localizedTitleKey"] = "discover.title";
    page["interests"] = Json::array();
    page["sections"] = pageSections;
    manifest["pages"] = Json::array({page});
    manifest["sections"] = entries;
    feed.manifest = fd::writeJsonData(manifest);

    // The reader's own checks: a feed they refuse, or one whose plan drops a shelf, fails here.
    try {
        const auto catalog = DiscoverCatalogV3::Catalog::make(feed.manifest, feed.sections);
        const auto content = DiscoverCatalogContent::fromCatalog(catalog);
        const auto plan = DiscoverFeedPlan::make(content, {}, {}, nullptr);
        if (plan.heroItems.size() != static_cast<std::size_t>(std::min<std::int64_t>(
                                         d.heroLimit, static_cast<std::int64_t>(d.hero.items.size()))))
            throw DefaultCatalogBuildError("the hero would not show all of its wallpapers");
        if (plan.displayedShelves.size() != d.shelves.size())
            throw DefaultCatalogBuildError("the Discover plan would show " +
                                           std::to_string(plan.displayedShelves.size()) + " of the " +
                                           std::to_string(d.shelves.size()) + " shelves");
    } catch (const DefaultCatalogBuildError& error) {
        throw DefaultCatalogBuildError(std::string("default catalog feed: ") + error.what());
    } catch (const std::exception& error) {
        throw DefaultCatalogBuildError(std::string("default catalog feed refused: ") + error.what());
    }
    return feed;
}

} // namespace marivolt
