/*
 * Backs the rating values with a fixed table of raw identifiers and English texts. The numeric
 * enum value is used directly as the row index, so the enum in the header and the table rows must
 * stay in the same order. Raw identifiers are returned untranslated, while names and descriptions
 * go through KitResources on each call.
 */
#include "MarivoltKit/Records/ContentRating.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

struct Entry {
    std::string rawValue;
    std::string name;
    std::string description;
};

// Built on the first call and kept until the program ends, which lets rawValue hand out references
// into it.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table{
        {"none", "None", "Contains no elements of nudity, sexual or violent nature"},
        {"mild", "Mild", "Contains some non-explicit elements of nudity or violence"},
        {"explicit", "Explicit", "Contains explicit elements of sexual or violent nature"},
    };
    return table;
}

} // namespace

std::optional<ContentRating> ContentRating::fromRawValue(std::string_view rawValue) {
    // "mild" matches row 1, which casts to the value mild; "Mild" matches nothing.
    for (std::size_t i = 0; i < entries().size(); ++i)
        if (entries()[i].rawValue == rawValue)
            return ContentRating(static_cast<Value>(i));
    return std::nullopt;
}

const std::vector<ContentRating>& ContentRating::allCases() {
    // Written out by hand, so a new rating has to be added here as well as to the enum and the
    // table.
    static const std::vector<ContentRating> cases{none, mild, explicit_};
    return cases;
}

const std::string& ContentRating::rawValue() const {
    return entries()[value_].rawValue;
}
std::string ContentRating::displayName() const {
    return KitResources::localized(entries()[value_].name);
}
std::string ContentRating::descriptionText() const {
    return KitResources::localized(entries()[value_].description);
}

ContentRating ContentRating::fromJSON(const platform::foundation::Json& json) {
    // Checked before the lookup so that a number or null is reported by its JSON type.
    if (!json.is_string())
        throw platform::foundation::JsonError("content rating: expected a string, found " +
                                              platform::foundation::jsonTypeName(json));
    auto rating = fromRawValue(json.get<std::string>());
    if (!rating)
        throw platform::foundation::JsonError(
            "content rating: cannot initialize ContentRating from invalid value \"" +
            json.get<std::string>() + "\"");
    return *rating;
}

} // namespace marivolt
