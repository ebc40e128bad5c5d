/*
 * Turns each failure case and its record names into a translated message. The constructors hand
 * that text to the base class, and localizedDescription builds it again from the stored case and
 * names.
 */
#include "Marivolt/Catalog/CatalogSyncError.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <stdexcept>

namespace marivolt {

namespace {

// The translation of an English format whose one "%@" takes `argument`.
std::string localized(std::string_view key, const std::string& argument = {}) {
    std::string text = pelwarn::Bundle::main().localizedString(key);
    // Only the first placeholder is replaced. A translation without one is returned as it is, and
    // the argument is dropped.
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

// The names a and b give "a, b", one name stands alone, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : ", ") + names[i];
    return out;
}

std::string describe(CatalogSyncError::Case c, const std::vector<std::string>& names) {
    using Case = CatalogSyncError::Case;
    switch (c) {
    case Case::missingPageRecords:
        return localized("Missing page records: %@", joined(names));
    case Case::missingSectionRecords:
        return localized("Missing section records: %@", joined(names));
    case Case::missingPageRecord:
        return localized("Missing page record: %@", joined(names));
    case Case::missingSectionRecord:
        return localized("Missing section record: %@", joined(names));
    case Case::catalogNotFound:
        return localized("Catalog record not found");
    case Case::catalogHasNoPages:
        return localized("Catalog record has no pages");
    case Case::emptyPagesAfterBuild:
        return localized("Catalog has no pages after building structure");
    case Case::noChangesDetected:
        return localized("No changes detected in Core Data context");
    case Case::failedToCreateCatalog:
        return localized("Failed to create catalog after save");
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

// Has to agree with the cases in describe that use the names. A new case with names belongs in
// both, or the public constructor would accept it without them.
bool hasPayload(CatalogSyncError::Case c) {
    using Case = CatalogSyncError::Case;
    return c == Case::missingPageRecords || c == Case::missingSectionRecords ||
           c == Case::missingPageRecord || c == Case::missingSectionRecord;
}

} // namespace

// The base class is initialised before the members, so describe reads the names before they are
// moved away.
CatalogSyncError::CatalogSyncError(Case c, std::vector<std::string> names)
    : pelwarn::LocalizedError(describe(c, names)), case_(c), names_(std::move(names)) {}

// Delegates first and checks afterwards, so a case that needs names throws std::invalid_argument
// instead of yielding an error with an empty list.
CatalogSyncError::CatalogSyncError(Case c) : CatalogSyncError(c, {}) {
    if (hasPayload(c))
        throw std::invalid_argument("CatalogSyncError: this case carries record names");
}

std::string CatalogSyncError::localizedDescription() const {
    return describe(case_, names_);
}

} // namespace marivolt
