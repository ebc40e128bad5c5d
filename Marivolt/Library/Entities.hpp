#pragma once

#include "Marivolt/Model/MarivoltType.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "Platform/store/Context.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class MarivoltRecord;

using platform::store::ManagedObjectContext;

// Typed accessors over the generic ones of platform::store::ManagedObject.
#define MARIVOLT_ENTITY_STRING(name, setter, key)                                                            \
    std::optional<std::string> name() {                                                                      \
        return stringValue(key);                                                                             \
    }                                                                                                        \
    void setter(std::optional<std::string> value) {                                                          \
        setValue(key, value ? platform::store::AttributeValue(std::move(*value))                             \
                            : platform::store::AttributeValue());                                            \
    }
#define MARIVOLT_ENTITY_INT64(name, setter, key)                                                             \
    std::int64_t name() {                                                                                    \
        return integerValue(key);                                                                            \
    }                                                                                                        \
    void setter(std::int64_t value) {                                                                        \
        setValue(key, value);                                                                                \
    }
#define MARIVOLT_ENTITY_DOUBLE(name, setter, key)                                                            \
    double name() {                                                                                          \
        return doubleValue(key);                                                                             \
    }                                                                                                        \
    void setter(double value) {                                                                              \
        setValue(key, value);                                                                                \
    }
#define MARIVOLT_ENTITY_BOOL(name, setter, key)                                                              \
    bool name() {                                                                                            \
        return boolValue(key);                                                                               \
    }                                                                                                        \
    void setter(bool value) {                                                                                \
        setValue(key, value);                                                                                \
    }
#define MARIVOLT_ENTITY_DATE(name, setter, key)                                                              \
    std::optional<platform::foundation::Date> name() {                                                       \
        return dateValue(key);                                                                               \
    }                                                                                                        \
    void setter(std::optional<platform::foundation::Date> value) {                                           \
        setValue(key, value ? platform::store::AttributeValue(*value) : platform::store::AttributeValue());  \
    }
#define MARIVOLT_ENTITY_DATA(name, setter, key)                                                              \
    std::optional<platform::foundation::Data> name() {                                                       \
        return dataValue(key);                                                                               \
    }                                                                                                        \
    void setter(std::optional<platform::foundation::Data> value) {                                           \
        setValue(key, value ? platform::store::AttributeValue(std::move(*value))                             \
                            : platform::store::AttributeValue());                                            \
    }
// Each class: its entity's name, fetchRequest() and the two initializers of the platform (the
// entity description and a context, or a context alone), both inserting a new object.
#define MARIVOLT_ENTITY_CLASS(Class)                                                                         \
public:                                                                                                      \
    static constexpr const char* entityName = #Class;                                                        \
    static platform::store::TypedFetchRequest<Class> fetchRequest() {                                        \
        return platform::store::TypedFetchRequest<Class>(entityName);                                        \
    }                                                                                                        \
    static std::shared_ptr<Class> make(const platform::store::EntityDescription& entity,                     \
                                       ManagedObjectContext& context) {                                      \
        return context.insert<Class>(entity.name);                                                           \
    }                                                                                                        \
    static std::shared_ptr<Class> make(ManagedObjectContext& context) {                                      \
        return context.insert<Class>(entityName);                                                            \
    }

class Catalog;
class CatalogPage;
class CatalogSection;
class CollectionSnapshot;

// One wallpaper of the user's library.
class Marivolt : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Marivolt)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_STRING(submissionID, setSubmissionID, "submissionID")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(details, setDetails, "details")
    MARIVOLT_ENTITY_STRING(categoryIdentifier, setCategoryIdentifier, "categoryIdentifier")
    MARIVOLT_ENTITY_STRING(type, setType, "type")
    MARIVOLT_ENTITY_STRING(appVersion, setAppVersion, "appVersion")
    MARIVOLT_ENTITY_INT64(version, setVersion, "version")
    MARIVOLT_ENTITY_STRING(checksum, setChecksum, "checksum")
    MARIVOLT_ENTITY_STRING(sourceChecksum, setSourceChecksum, "sourceChecksum")
    MARIVOLT_ENTITY_DOUBLE(duration, setDuration, "duration")
    MARIVOLT_ENTITY_INT64(fileSize, setFileSize, "fileSize")
    MARIVOLT_ENTITY_INT64(bitrate, setBitrate, "bitrate")
    MARIVOLT_ENTITY_INT64(width, setWidth, "width")
    MARIVOLT_ENTITY_INT64(height, setHeight, "height")
    MARIVOLT_ENTITY_DOUBLE(thumbnailTimestamp, setThumbnailTimestamp, "thumbnailTimestamp")
    MARIVOLT_ENTITY_STRING(contentRating, setContentRating, "contentRating")
    MARIVOLT_ENTITY_STRING(keywords, setKeywords, "keywords")
    MARIVOLT_ENTITY_STRING(tags, setTags, "tags")
    MARIVOLT_ENTITY_STRING(linkTitle, setLinkTitle, "linkTitle")
    MARIVOLT_ENTITY_STRING(linkURL, setLinkURL, "linkURL")
    MARIVOLT_ENTITY_DATA(dominantColors, setDominantColors, "dominantColors")
    MARIVOLT_ENTITY_DATE(createdAt, setCreatedAt, "createdAt")
    MARIVOLT_ENTITY_DATE(modifiedAt, setModifiedAt, "modifiedAt")
    MARIVOLT_ENTITY_DATE(insertedAt, setInsertedAt, "insertedAt")

    // The identity for lists: `identifier`, generated (and stored) first when it is absent.
    std::string id();
    // The kind named by `type`: video when absent or empty, else the parsed kind.
    MarivoltType marivoltType();

    // Copies a cloud wallpaper record's facts into the entity.
    void update(const MarivoltRecord& record);
    // Copies an editor draft's facts; the asset's video facts only for a video asset.
    void update(const MarivoltDraft& draft, const AnyAsset& asset, const MarivoltDraft::Thumbnail& thumbnail);

    void awakeFromInsert() override;
    void validateForInsert() override;
    void validateForUpdate() override;
};

// One catalog: the local copy of the Discover catalog.
class Catalog : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Catalog)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")
    MARIVOLT_ENTITY_BOOL(hasCollectionRegistry, setHasCollectionRegistry, "hasCollectionRegistry")

    std::vector<std::shared_ptr<CatalogPage>> pages();
    void setPages(const std::vector<std::shared_ptr<CatalogPage>>& pages);
    void addToPages(const std::shared_ptr<CatalogPage>& page);
    void insertIntoPages(const std::shared_ptr<CatalogPage>& page, std::size_t index);
    void removeFromPages(const std::shared_ptr<CatalogPage>& page);
    std::vector<std::shared_ptr<CollectionSnapshot>> collections();
    void setCollections(const std::vector<std::shared_ptr<CollectionSnapshot>>& collections);

    const void* id() const { return this; }
};

class CatalogPage : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CatalogPage)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(symbol, setSymbol, "symbol")
    MARIVOLT_ENTITY_STRING(matchingInterests, setMatchingInterests, "matchingInterests")

    std::shared_ptr<Catalog> catalog();
    void setCatalog(const std::shared_ptr<Catalog>& catalog);
    std::vector<std::shared_ptr<CatalogSection>> sections();
    void setSections(const std::vector<std::shared_ptr<CatalogSection>>& sections);
    void addToSections(const std::shared_ptr<CatalogSection>& section);
    void insertIntoSections(const std::shared_ptr<CatalogSection>& section, std::size_t index);
    void removeFromSections(const std::shared_ptr<CatalogSection>& section);

    const void* id() const { return this; }
};

// A section that pages show; every section the system makes is a ShelfSection.
class CatalogSection : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CatalogSection)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")

    // Every page that shows the section (kept as the inverse of CatalogPage.sections).
    std::vector<std::shared_ptr<CatalogPage>> pages();

    const void* id() const { return this; }
};

class ShelfSection : public CatalogSection {
    MARIVOLT_ENTITY_CLASS(ShelfSection)

    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(style, setStyle, "style")
    MARIVOLT_ENTITY_DATA(items, setItems, "items")
    MARIVOLT_ENTITY_STRING(detailRoute, setDetailRoute, "detailRoute")
    MARIVOLT_ENTITY_STRING(detailTitle, setDetailTitle, "detailTitle")
    MARIVOLT_ENTITY_STRING(coverWallpaperID, setCoverWallpaperID, "coverWallpaperID")
    MARIVOLT_ENTITY_DATA(collectionRecordIDsData, setCollectionRecordIDsData, "collectionRecordIDsData")
};

class CollectionSnapshot : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CollectionSnapshot)

    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(collectionDescription, setCollectionDescription, "collectionDescription")
    MARIVOLT_ENTITY_STRING(thumbnailID, setThumbnailID, "thumbnailID")
    MARIVOLT_ENTITY_STRING(largeThumbnailID, setLargeThumbnailID, "largeThumbnailID")
    MARIVOLT_ENTITY_STRING(artworkSourceID, setArtworkSourceID, "artworkSourceID")
    MARIVOLT_ENTITY_DATA(marivoltIDsData, setMarivoltIDsData, "marivoltIDsData")

    std::shared_ptr<Catalog> catalog();
    void setCatalog(const std::shared_ptr<Catalog>& catalog);
};

class Submission : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Submission)
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    const void* id() const { return this; }
};

class User : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(User)
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    const void* id() const { return this; }
};

// The data model "Marivolt" (version 1) with the entities above.
struct MarivoltDataModel {
    static constexpr const char* name = "Marivolt";
    static constexpr std::int64_t version = 1;
    static std::shared_ptr<platform::store::ManagedObjectModel> make();
    // Registers the model under its name, where containers look models up.
    static void registerModel();
};

} // namespace marivolt
