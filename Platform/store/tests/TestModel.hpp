/*
 * Builds in code the object model that the store tests share, and gives Book a C++ class with
 * typed title access and a count of its fetch callbacks. libraryModel() adds the entities, pairs
 * their relationships and finalizes the model last; version 2 extends version 1 for tests that
 * open a store under a changed model.
 */
#pragma once

#include "Platform/store/ManagedObject.hpp"
#include "Platform/store/Model.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::store::testing {

// A small catalog-like model: books with every attribute type, shelves that hold books in order
// (a book may stand on several shelves), libraries that own their shelves in order (cascade),
// and a sub-entity of Book.
class Book : public ManagedObject {
public:
    std::optional<std::string> title() { return stringValue("title"); }
    // An empty optional writes an empty AttributeValue, which differs from storing an empty
    // string.
    void setTitle(std::optional<std::string> v) {
        setValue("title", v ? AttributeValue(*v) : AttributeValue());
    }
    int awakenedFromFetch = 0;
    void awakeFromFetch() override { ++awakenedFromFetch; }
};
class Comic : public Book {};

inline std::shared_ptr<ManagedObjectModel> libraryModel(std::int64_t version = 1) {
    auto model = std::make_shared<ManagedObjectModel>("Library", version);
    // This reference is used again in the version 2 branch, after more entities were added, so
    // addEntity must keep earlier references valid.
    auto& book = model->addEntity("Book");
    book.ownAttributes = {{"title", AttributeType::string},      {"pages", AttributeType::integer64},
                          {"rating", AttributeType::doubleType}, {"signed", AttributeType::boolean},
                          {"published", AttributeType::date},    {"cover", AttributeType::binaryData}};
    // Each relationship names its inverse on the other entity: Book.shelves pairs with
    // Shelf.books, and Shelf.library with Hall.shelves. A renamed relationship has to change on
    // both sides.
    book.ownRelationships = {RelationshipDescription::manyTo("shelves", "Shelf", "books", false)};
    book.factory = [] { return std::make_shared<Book>(); };
    auto& comic = model->addEntity("Comic", "Book");
    comic.ownAttributes = {{"artist", AttributeType::string}};
    comic.factory = [] { return std::make_shared<Comic>(); };
    auto& shelf = model->addEntity("Shelf");
    shelf.ownAttributes = {{"name", AttributeType::string}};
    shelf.ownRelationships = {RelationshipDescription::manyTo("books", "Book", "shelves", true),
                              RelationshipDescription::oneTo("library", "Hall", "shelves")};
    auto& hall = model->addEntity("Hall");
    hall.ownAttributes = {{"name", AttributeType::string}};
    hall.ownRelationships = {
        RelationshipDescription::manyTo("shelves", "Shelf", "library", true, DeleteRule::cascade)};
    // Version 2 only adds: Book gains "isbn" and Reader is new, while everything from version 1
    // keeps its name and type.
    if (version >= 2) {
        book.ownAttributes.push_back({"isbn", AttributeType::string});
        auto& reader = model->addEntity("Reader");
        reader.ownAttributes = {{"name", AttributeType::string}};
    }
    model->finalize();
    return model;
}

} // namespace platform::store::testing
