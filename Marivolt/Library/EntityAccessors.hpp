/*
 * Generates the typed properties and creation functions of entity classes, so a class body needs
 * one macro line per attribute. A generated getter and setter keep no state of their own: both
 * pass the same key to generic accessors called unqualified, so the using class must inherit or
 * declare these. String, date and data attributes can be cleared by passing std::nullopt, which is
 * stored as an empty AttributeValue; integers, doubles and booleans have no such form.
 * MARIVOLT_ENTITY_CLASS turns the class's own name into entityName, used by fetchRequest() and by
 * make() with a context alone, so renaming the class also changes the entity asked for.
 */
#pragma once

#include "Platform/store/Context.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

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
// Both sides are plain integers, so the generated getter has no way to report a missing value, and
// the setter no way to remove one. For example, MARIVOLT_ENTITY_INT64(count, setCount, "count")
// yields std::int64_t count() and void setCount(std::int64_t).
#define MARIVOLT_ENTITY_INT64(name, setter, key)                                                             \
    std::int64_t name() {                                                                                    \
        return integerValue(key);                                                                            \
    }                                                                                                        \
    void setter(std::int64_t value) {                                                                        \
        setValue(key, value);                                                                                \
    }
// The parameter type fixes what is stored: setter(3) converts to 3.0 before setValue() sees it, so
// the attribute does not turn into an integer by accident. As with integers, absence has to be
// expressed by a reserved number; Library::playlistItem() does this by copying a duration only
// when it is above zero.
#define MARIVOLT_ENTITY_DOUBLE(name, setter, key)                                                            \
    double name() {                                                                                          \
        return doubleValue(key);                                                                             \
    }                                                                                                        \
    void setter(double value) {                                                                              \
        setValue(key, value);                                                                                \
    }
// The argument becomes a bool before it reaches setValue(), so setter(2) stores true and not the
// number 2. There is no third state for "not set": an attribute that needs one has to use one of
// the optional kinds.
#define MARIVOLT_ENTITY_BOOL(name, setter, key)                                                              \
    bool name() {                                                                                            \
        return boolValue(key);                                                                               \
    }                                                                                                        \
    void setter(bool value) {                                                                                \
        setValue(key, value);                                                                                \
    }
// Both branches of the conditional are spelled as AttributeValue because they need a common type;
// the default-constructed one stands for "no date". The test of the optional comes before *value,
// which would be undefined behaviour on an empty optional.
#define MARIVOLT_ENTITY_DATE(name, setter, key)                                                              \
    std::optional<platform::foundation::Date> name() {                                                       \
        return dateValue(key);                                                                               \
    }                                                                                                        \
    void setter(std::optional<platform::foundation::Date> value) {                                           \
        setValue(key, value ? platform::store::AttributeValue(*value) : platform::store::AttributeValue());  \
    }
// The setter takes its bytes by value and moves them on, so a caller that hands over a temporary
// or a moved Data does not pay for a copy here. Clearing depends on the optional alone: a Data of
// zero length is still a value and takes the first branch, while std::nullopt takes the second.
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

} // namespace marivolt
