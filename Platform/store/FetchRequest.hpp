#pragma once

#include "Platform/cloud/Predicate.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {

// Predicates are written in format syntax and parsed by the cloud stand-in's parser: one
// parser for both stand-ins (made with Predicate::fromFormatWithPlainKeys, so that "recordID" is
// an attribute like any other). The store compiles the tree to SQL over its entity columns, every
// argument a bound parameter.
using Predicate = cloud::Predicate;
using PredicateArgument = cloud::FieldValue;
using PredicateSyntaxError = cloud::PredicateSyntaxError;

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// A fetch (or count) of one entity's objects: sub-entities included unless turned off, an
// optional predicate, sort descriptors, a limit (0: none) and an offset.
struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;
    std::size_t fetchOffset = 0;
    bool includesSubentities = true;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}

    // Shorthand: the predicate made from a format text and its arguments.
    FetchRequest& where(std::string_view format, std::vector<PredicateArgument> arguments = {}) {
        predicate = Predicate::fromFormatWithPlainKeys(format, std::move(arguments));
        return *this;
    }
    FetchRequest& sortedBy(std::string key, bool ascending = true) {
        sortDescriptors.push_back({std::move(key), ascending});
        return *this;
    }
};

// A fetch request whose results are objects of the entity class T.
template <class T> struct TypedFetchRequest : FetchRequest {
    using Result = T;
    TypedFetchRequest() = default;
    explicit TypedFetchRequest(std::string entity) : FetchRequest(std::move(entity)) {}
    TypedFetchRequest& where(std::string_view format, std::vector<PredicateArgument> arguments = {}) {
        FetchRequest::where(format, std::move(arguments));
        return *this;
    }
    TypedFetchRequest& sortedBy(std::string key, bool ascending = true) {
        FetchRequest::sortedBy(std::move(key), ascending);
        return *this;
    }
};

} // namespace platform::store
