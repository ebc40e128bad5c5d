/*
 * Builds the library's object model in code: each entity gets its attributes, any relationships
 * and a factory that creates its C++ object. make() adds the entities, ties them together by name
 * and finalizes the result, while registerModel() hands make itself to the registry under the
 * model's name. The attribute strings here and the strings in the entity classes' accessors form
 * one contract, so a rename or a type change has to be made on both sides.
 */
#include "Marivolt/Library/MarivoltDataModel.hpp"

#include "Marivolt/Library/Entities.hpp"

namespace marivolt {

using platform::store::AttributeType;
using platform::store::DeleteRule;
using platform::store::ManagedObjectModel;
using platform::store::RelationshipDescription;

std::shared_ptr<ManagedObjectModel> MarivoltDataModel::make() {
    auto model = std::make_shared<ManagedObjectModel>(name, version);
    const auto S = AttributeType::string, I = AttributeType::integer64, D = AttributeType::doubleType,
               B = AttributeType::boolean, T = AttributeType::date, X = AttributeType::binaryData;

    // Each block is done with the reference from addEntity before the next entity is added, so
    // nothing here relies on it staying valid longer.
    auto& marivolt = model->addEntity("Marivolt");
    // Names and types mirror the accessor macros of the Marivolt class: INT64 pairs with I, DOUBLE
    // with D, DATE with T and DATA with X.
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
    marivolt.factory = [] { return std::make_shared<Marivolt>(); };

    auto& catalog = model->addEntity("Catalog");
    catalog.ownAttributes = {
        {"identifier", S}, {"recordID", S}, {"modificationDate", T}, {"hasCollectionRegistry", B}};
    // Pages and collection snapshots belong to their catalog: the cascade rule deletes them along
    // with it. "catalog" names the inverse, which both target entities declare below.
    catalog.ownRelationships = {
        RelationshipDescription::manyTo("pages", "CatalogPage", "catalog", true, DeleteRule::cascade),
        RelationshipDescription::manyTo("collections", "CollectionSnapshot", "catalog", true,
                                        DeleteRule::cascade)};
    catalog.factory = [] { return std::make_shared<Catalog>(); };

    auto& page = model->addEntity("CatalogPage");
    page.ownAttributes = {{"identifier", S}, {"recordID", S}, {"modificationDate", T},
                          {"title", S},      {"symbol", S},   {"matchingInterests", S}};
    // A page has one catalog but shares its sections: the relationship is to-many on both sides,
    // and no cascade is asked for here.
    page.ownRelationships = {RelationshipDescription::oneTo("catalog", "Catalog", "pages"),
                             RelationshipDescription::manyTo("sections", "CatalogSection", "pages", true)};
    page.factory = [] { return std::make_shared<CatalogPage>(); };

    auto& section = model->addEntity("CatalogSection");
    section.ownAttributes = {{"identifier", S}, {"recordID", S}, {"modificationDate", T}};
    section.ownRelationships = {RelationshipDescription::manyTo("pages", "CatalogPage", "sections", false)};
    section.factory = [] { return std::make_shared<CatalogSection>(); };

    // The second argument names CatalogSection as the parent entity, so only the attributes a
    // shelf adds are listed.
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

    // Has to come last: relationships name their targets as strings, and some targets are added
    // later, as when Catalog refers to CatalogPage.
    model->finalize();
    return model;
}

void MarivoltDataModel::registerModel() {
    // Passes the function, not a model; each call of make() builds a new one.
    ManagedObjectModel::registerModel(name, &MarivoltDataModel::make);
}

} // namespace marivolt
