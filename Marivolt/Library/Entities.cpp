/*
 * Holds the behaviour of the stored objects and the model that describes them. The Marivolt
 * methods fill in identifiers and copy values from a cloud record or a local draft, while the
 * relationship methods of the catalog classes read and write by key. MarivoltDataModel::make()
 * declares the entities, attributes and relationships behind those keys, so a key in an accessor
 * and its name in the model have to change together. registerModel() hands make() to the store
 * library under the model's name.
 */
#include "Marivolt/Library/Entities.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"

#include "Platform/foundation/UUID.hpp"

namespace marivolt {

using platform::store::AttributeType;
using platform::store::DeleteRule;
using platform::store::ManagedObjectModel;
using platform::store::RelationshipDescription;

namespace {

template <class T, class From>
std::vector<std::shared_ptr<T>> typed(const std::vector<std::shared_ptr<From>>& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o))
            out.push_back(std::move(t));
    return out;
}

// The store takes base pointers, and a vector of typed pointers does not convert by itself, so a
// new vector is built with the same order and length.
template <class T>
std::vector<platform::store::ManagedObjectPtr> untyped(const std::vector<std::shared_ptr<T>>& objects) {
    return {objects.begin(), objects.end()};
}

std::string newIdentifier() {
    return platform::foundation::UUID().uuidString();
}

} // namespace

// Marivolt

std::string Marivolt::id() {
    if (auto present = identifier())
        return *present;
    auto generated = newIdentifier();
    setIdentifier(generated);
    return generated;
}

// Both an absent and an empty type read as video; other text goes to fromRawValue() unchecked.
MarivoltType Marivolt::marivoltType() {
    auto raw = type();
    if (!raw || raw->empty())
        return MarivoltType::video();
    return MarivoltType::fromRawValue(*raw);
}

// Gives a new object its identifier and insertion date. Each is set only when absent, so a value
// already there is kept.
void Marivolt::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    if (!identifier())
        setIdentifier(newIdentifier());
    if (!insertedAt())
        setInsertedAt(platform::foundation::Date::now());
}

// Covers an identifier cleared between insertion and saving, which awakeFromInsert() cannot see
// because it has already run. The base class validates first, so if it throws, nothing is
// generated.
void Marivolt::validateForInsert() {
    ManagedObject::validateForInsert();
    if (!identifier())
        setIdentifier(newIdentifier());
}

// The same guarantee for later saves: an existing object whose identifier was set to null gets a
// new one, not the old one back.
void Marivolt::validateForUpdate() {
    ManagedObject::validateForUpdate();
    if (!identifier())
        setIdentifier(newIdentifier());
}

// Overwrites the object with the cloud record's values, without merging. The record name becomes
// both recordID and identifier, so an identifier generated locally is replaced. insertedAt,
// contentRating, keywords and dominantColors are not touched.
void Marivolt::update(const MarivoltRecord& record) {
    const auto& name = record.recordID().recordName;
    setRecordID(name);
    setIdentifier(name);
    setAppVersion(record.appVersion());
    setVersion(record.version());
    setCategoryIdentifier(record.categoryIdentifier());
    setBitrate(record.bitrate());
    setChecksum(record.checksum());
    setDetails(record.details());
    setDuration(record.duration());
    setFileSize(record.fileSize());
    setSourceChecksum(record.sourceChecksum());
    // Joined with "," and no spaces; an empty list gives "".
    std::string joined;
    auto tags = record.tags();
    // The comma goes before each tag but the first: "sea" and "night" give "sea,night".
    for (std::size_t i = 0; i < tags.size(); ++i)
        joined += (i ? "," : "") + tags[i];
    setTags(joined);
    setTitle(record.title());
    setType(record.type());
    setWidth(record.width());
    setHeight(record.height());
    setThumbnailTimestamp(record.thumbnailTimestamp());
    setLinkURL(record.linkURL());
    setLinkTitle(record.linkTitle());
    setCreatedAt(record.creationDate());
    setModifiedAt(record.modificationDate());
    auto submission = record.submission();
    // Only the submission's record name is kept, as plain text; the model has no relationship to
    // Submission here. No submission clears the field.
    setSubmissionID(submission ? std::optional<std::string>(submission->recordID.recordName) : std::nullopt);
}

// Fills the object from a local draft and its asset. Unlike the record version it leaves recordID,
// submissionID, version and the created and modified dates alone, and it takes the tags as the
// draft holds them.
void Marivolt::update(const MarivoltDraft& draft, const AnyAsset& asset,
                      const MarivoltDraft::Thumbnail& thumbnail) {
    setCategoryIdentifier(draft.category ? std::optional<std::string>(draft.category->rawValue())
                                         : std::nullopt);
    setIdentifier(draft.identifier);
    setTitle(draft.title);
    setDetails(draft.details);
    setTags(draft.tags);
    setLinkTitle(draft.linkTitle);
    setLinkURL(draft.linkURL);
    // Only a video asset sets the type, the dimensions, the duration, the file size, the bitrate
    // and the source checksum. For another asset the cast fails and these keep their earlier
    // values, while the checksum below is set in either case.
    if (auto video = asset.cast<VideoAsset>()) {
        setBitrate(video->info().bitrate);
        setSourceChecksum(video->sourceChecksum());
        setWidth(video->info().width);
        setHeight(video->info().height);
        setDuration(video->info().duration);
        setFileSize(video->info().fileSize);
        setType(std::string("video"));
    }
    setChecksum(asset.checksum());
    setThumbnailTimestamp(thumbnail.timestamp);
    setAppVersion(std::string("3"));
}

// Catalog

std::vector<std::shared_ptr<CatalogPage>> Catalog::pages() {
    return objectsAs<CatalogPage>("pages");
}
// Replaces the whole list; addToPages() and insertIntoPages() change it by one page.
void Catalog::setPages(const std::vector<std::shared_ptr<CatalogPage>>& pages) {
    setObjects("pages", untyped(pages));
}
void Catalog::addToPages(const std::shared_ptr<CatalogPage>& page) {
    addObject("pages", page);
}
void Catalog::insertIntoPages(const std::shared_ptr<CatalogPage>& page, std::size_t index) {
    insertObject("pages", page, index);
}
void Catalog::removeFromPages(const std::shared_ptr<CatalogPage>& page) {
    removeObject("pages", page);
}
std::vector<std::shared_ptr<CollectionSnapshot>> Catalog::collections() {
    return objectsAs<CollectionSnapshot>("collections");
}
void Catalog::setCollections(const std::vector<std::shared_ptr<CollectionSnapshot>>& collections) {
    setObjects("collections", untyped(collections));
}

// CatalogPage

std::shared_ptr<Catalog> CatalogPage::catalog() {
    return objectAs<Catalog>("catalog");
}
void CatalogPage::setCatalog(const std::shared_ptr<Catalog>& catalog) {
    setObject("catalog", catalog);
}
std::vector<std::shared_ptr<CatalogSection>> CatalogPage::sections() {
    return objectsAs<CatalogSection>("sections");
}
void CatalogPage::setSections(const std::vector<std::shared_ptr<CatalogSection>>& sections) {
    setObjects("sections", untyped(sections));
}
void CatalogPage::addToSections(const std::shared_ptr<CatalogSection>& section) {
    addObject("sections", section);
}
void CatalogPage::insertIntoSections(const std::shared_ptr<CatalogSection>& section, std::size_t index) {
    insertObject("sections", section, index);
}
void CatalogPage::removeFromSections(const std::shared_ptr<CatalogSection>& section) {
    removeObject("sections", section);
}

// CatalogSection, CollectionSnapshot

std::vector<std::shared_ptr<CatalogPage>> CatalogSection::pages() {
    return objectsAs<CatalogPage>("pages");
}

std::shared_ptr<Catalog> CollectionSnapshot::catalog() {
    return objectAs<Catalog>("catalog");
}
void CollectionSnapshot::setCatalog(const std::shared_ptr<Catalog>& catalog) {
    setObject("catalog", catalog);
}

// The model

std::shared_ptr<ManagedObjectModel> MarivoltDataModel::make() {
    auto model = std::make_shared<ManagedObjectModel>(name, version);
    // Short names for the attribute types, to keep the tables below readable; X is binary data,
    // used for encoded values such as marivoltIDsData.
    const auto S = AttributeType::string, I = AttributeType::integer64, D = AttributeType::doubleType,
               B = AttributeType::boolean, T = AttributeType::date, X = AttributeType::binaryData;

    auto& marivolt = model->addEntity("Marivolt");
    // The names are the keys that the entity's accessors use, and each type has to suit its
    // accessor.
    marivolt.ownAttributes = {{"identifier", S},
                              {"recordID", S},
                              {"submissionID", S},
                              {"title", S},
                              {"details", S},
                              {"categoryIdentifier", S},
                              {"type", S},
                              {"appVersion", S},
                              {"version", I},
                              {"checksum", S},
                              {"sourceChecksum", S},
                              {"duration", D},
                              {"fileSize", I},
                              {"bitrate", I},
                              {"width", I},
                              {"height", I},
                              {"thumbnailTimestamp", D},
                              {"contentRating", S},
                              {"keywords", S},
                              {"tags", S},
                              {"linkTitle", S},
                              {"linkURL", S},
                              {"dominantColors", X},
                              {"createdAt", T},
                              {"modifiedAt", T},
                              {"insertedAt", T}};
    // The factory makes objects of the C++ class, so that overrides such as awakeFromInsert() take
    // part.
    marivolt.factory = [] { return std::make_shared<Marivolt>(); };

    auto& catalog = model->addEntity("Catalog");
    catalog.ownAttributes = {
        {"identifier", S}, {"recordID", S}, {"modificationDate", T}, {"hasCollectionRegistry", B}};
    // Each relationship names its target entity and the inverse on that entity: "pages" here pairs
    // with "catalog" on CatalogPage. The cascade rule means that deleting a catalog deletes its
    // pages and collection snapshots too.
    catalog.ownRelationships = {
        RelationshipDescription::manyTo("pages", "CatalogPage", "catalog", true, DeleteRule::cascade),
        RelationshipDescription::manyTo("collections", "CollectionSnapshot", "catalog", true,
                                        DeleteRule::cascade)};
    catalog.factory = [] { return std::make_shared<Catalog>(); };

    auto& page = model->addEntity("CatalogPage");
    page.ownAttributes = {{"identifier", S}, {"recordID", S}, {"modificationDate", T},
                          {"title", S},      {"symbol", S},   {"matchingInterests", S}};
    // A page has one catalog but shares its sections: the inverse is to-many as well, so one
    // section can appear on several pages. Unlike on Catalog, no cascade is asked for here.
    page.ownRelationships = {RelationshipDescription::oneTo("catalog", "Catalog", "pages"),
                             RelationshipDescription::manyTo("sections", "CatalogSection", "pages", true)};
    page.factory = [] { return std::make_shared<CatalogPage>(); };

    auto& section = model->addEntity("CatalogSection");
    section.ownAttributes = {{"identifier", S}, {"recordID", S}, {"modificationDate", T}};
    section.ownRelationships = {RelationshipDescription::manyTo("pages", "CatalogPage", "sections", false)};
    section.factory = [] { return std::make_shared<CatalogSection>(); };

    // The second argument names the parent entity. ShelfSection therefore lists only what it adds,
    // and takes identifier, recordID, modificationDate and "pages" from CatalogSection.
    auto& shelf = model->addEntity("ShelfSection", "CatalogSection");
    shelf.ownAttributes = {{"title", S},
                           {"style", S},
                           {"items", X},
                           {"detailRoute", S},
                           {"detailTitle", S},
                           {"coverWallpaperID", S},
                           {"collectionRecordIDsData", X}};
    shelf.factory = [] { return std::make_shared<ShelfSection>(); };

    auto& snapshot = model->addEntity("CollectionSnapshot");
    snapshot.ownAttributes = {
        {"recordID", S},    {"identifier", S},       {"title", S},           {"collectionDescription", S},
        {"thumbnailID", S}, {"largeThumbnailID", S}, {"artworkSourceID", S}, {"marivoltIDsData", X}};
    snapshot.ownRelationships = {RelationshipDescription::oneTo("catalog", "Catalog", "collections")};
    snapshot.factory = [] { return std::make_shared<CollectionSnapshot>(); };

    auto& submission = model->addEntity("Submission");
    submission.ownAttributes = {{"title", S}};
    submission.factory = [] { return std::make_shared<Submission>(); };

    auto& user = model->addEntity("User");
    user.ownAttributes = {{"recordID", S}};
    user.factory = [] { return std::make_shared<User>(); };

    // Has to come last: relationships name entities by string, and Catalog already refers to
    // CatalogPage before that entity is added.
    model->finalize();
    return model;
}

// Passes the function and not a finished model. DataStore calls this before its first load, unless
// a model of that name is already registered.
void MarivoltDataModel::registerModel() {
    ManagedObjectModel::registerModel(name, &MarivoltDataModel::make);
}

} // namespace marivolt
