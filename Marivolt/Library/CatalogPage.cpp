/*
 * Builds catalog pages from cloud records and works out which interests a page is for. make()
 * stores the record's interests as one comma-joined string and interestIdentifiers() splits that
 * same string, so both have to keep to the same separator. The relationship methods go to the
 * store by key, and vectors of typed pointers are turned into vectors of base pointers before they
 * are written.
 */
#include "Marivolt/Library/CatalogPage.hpp"

#include "Marivolt/Library/Catalog.hpp"
#include "Marivolt/Library/CatalogSection.hpp"
#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"

namespace marivolt {

namespace {

// Upcasts pointer by pointer through the vector's range constructor, so order, length and null
// entries stay as given.
template <class T>
std::vector<platform::store::ManagedObjectPtr> untyped(const std::vector<std::shared_ptr<T>>& objects) {
    return {objects.begin(), objects.end()};
}

constexpr std::string_view kInterestPagePrefix = "discover_interest_";

bool isTrimmedSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Text made up of whitespace alone shrinks to "", which interestIdentifiers() then drops.
std::string trimmed(std::string_view text) {
    while (!text.empty() && isTrimmedSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::shared_ptr<CatalogPage> CatalogPage::make(const CatalogPageRecord& record,
                                               ManagedObjectContext& context) {
    auto page = make(context);
    page->setRecordID(record.recordID().recordName);
    page->setIdentifier(record.identifier());
    const auto interests = record.matchingInterests();
    std::string joined;
    for (std::size_t i = 0; i < interests.size(); ++i)
        joined += (i == 0 ? "" : ",") + interests[i];
    // An empty list is stored as absent, which sends interestIdentifiers() on to the page
    // identifier.
    page->setMatchingInterests(interests.empty() ? std::nullopt : std::optional<std::string>(joined));
    page->setTitle(record.title());
    page->setSymbol(record.symbol());
    page->setModificationDate(record.modificationDate());
    return page;
}

std::set<std::string> CatalogPage::interestIdentifiers() {
    std::set<std::string> out;
    // A non-empty string settles the result: even " , " returns an empty set from here, without a
    // look at the identifier.
    if (const auto listed = matchingInterests(); listed && !listed->empty()) {
        std::string_view rest = *listed;
        for (;;) {
            const auto comma = rest.find(',');
            // With no comma left, npos makes substr take the whole remainder, so the last piece is
            // handled before the loop ends. "a, b,,a" gives {a, b}.
            auto piece = trimmed(rest.substr(0, comma));
            if (!piece.empty())
                out.insert(std::move(piece));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        return out;
    }
    const auto id = identifier();
    if (!id || !id->starts_with(kInterestPagePrefix))
        return out;
    const std::string rest = id->substr(kInterestPagePrefix.size());
    // Raw values are compared without their hyphens but returned with them: a case "sci-fi" would
    // match "discover_interest_scifi" and yield "sci-fi". A remainder that matches no case gives
    // an empty set.
    for (const auto& interest : MarivoltInterest::allCases()) {
        std::string plain;
        for (char c : interest.rawValue())
            if (c != '-')
                plain += c;
        if (plain == rest)
            out.insert(interest.rawValue());
    }
    return out;
}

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

} // namespace marivolt
