// A section document through the feed's section steps: the body test against an entry made from
// the input itself (its own digest and length, the kind chosen by the first byte), the JSON
// object, the section rules and the typed decode. Each step answers only with a ValidationError,
// and a section the rules accept decodes into a value that keeps them. The assembly's own path,
// over a document's nodes, answers the same at every step.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <array>
#include <optional>
#include <unordered_set>

using namespace marivolt::DiscoverCatalogV3;
using Code = ValidationError::Code;

namespace {

bool isSectionRuleCode(Code code) {
    return code >= Code::sectionSchema && code <= Code::collectionOrder && code != Code::sectionSize;
}

void checkDecodedSection(const Section& section, const SectionEntry& entry) {
    fuzz::check(section.id == entry.id && section.kind == entry.kind, "the decoded section is the entry's");
    fuzz::check(section.version == schemaVersion, "the decoded version is the feed's");
    std::unordered_set<std::string> ids;
    for (const Item& item : section.items)
        fuzz::check(ids.insert(item.id).second && item.version >= 1 && !item.title.empty(),
                    "accepted items have unique ids, a version and a title");
    switch (*kindFromRawValue(section.kind)) {
    case Kind::wallpapers:
        fuzz::check(!section.items.empty() && section.items.size() <= maxItemsPerSection &&
                        section.collections.empty() && !section.afterOrdinaryShelfCount,
                    "a wallpaper shelf holds 1 to 200 items and nothing else");
        fuzz::check(!section.detail || isValidDetailRoute(section.detail->route),
                    "a shelf's detail route is valid");
        break;
    case Kind::collectionCards:
        fuzz::check(section.items.empty() && !section.collections.empty() &&
                        section.collections.size() <= maxCollectionsPerSection && !section.detail,
                    "a card shelf holds 1 to 24 collections and no items");
        break;
    case Kind::collectionWallpapers: {
        fuzz::check(section.collections.size() == 1 && !section.detail, "one collection, no detail");
        fuzz::check(section.items.size() == section.collections[0].marivoltIds.size(),
                    "the items are the collection's members");
        for (std::size_t i = 0; i < section.items.size(); ++i)
            fuzz::check(section.items[i].id == section.collections[0].marivoltIds[i],
                        "the items follow the members");
        const auto placement = section.afterOrdinaryShelfCount;
        fuzz::check(!placement || (*placement >= 0 && *placement <= 100), "placement within 0-100");
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::array<Kind, 3> kinds{Kind::wallpapers, Kind::collectionCards,
                                               Kind::collectionWallpapers};
    const auto input = fuzz::data(bytes, size);
    const SectionEntry entry{"fuzz", platform::foundation::Sha256::hex(input),
                             static_cast<std::int64_t>(size), std::string(rawValue(kinds[bytes[0] % 3]))};
    try {
        verifySectionBody(input, entry);
    } catch (const ValidationError& error) {
        fuzz::check(error.code() == Code::sectionSize && size > maxSectionBytes,
                    "a body matches its own entry");
        return 0;
    }
    // The assembly's path (the document's nodes) is held to the `Json` path at every step: the
    // same failure, or the same section.
    static platform::foundation::JsonDocument document;
    std::optional<ValidationError> nodeFailure;
    std::optional<Section> nodeSection;
    try {
        const platform::foundation::JsonNode& node = jsonObject(document, input);
        validateSectionObject(node, entry);
        nodeSection = decodeCheckedSectionValue(node, entry.id);
    } catch (const ValidationError& error) {
        nodeFailure = error;
    }
    platform::foundation::Json object;
    try {
        object = jsonObject(input);
    } catch (const ValidationError& error) {
        fuzz::check(error.code() == Code::jsonEncoding, "the object step fails only as json.encoding");
        fuzz::check(nodeFailure == error, "the document's object step fails alike");
        return 0;
    }
    try {
        validateSectionObject(object, entry);
    } catch (const ValidationError& error) {
        fuzz::check(isSectionRuleCode(error.code()), "the section rules answer with a section code");
        fuzz::check(error.context() && error.context()->rfind("fuzz: ", 0) == 0,
                    "a rule failure names the section");
        fuzz::check(nodeFailure == error, "the rules over the document's nodes fail alike");
        return 0;
    }
    Section section;
    try {
        section = decodeCheckedSection(input, entry.id);
    } catch (const ValidationError&) {
        fuzz::broken("a section that keeps the rules decodes");
    }
    fuzz::check(!nodeFailure && nodeSection == section, "the document's nodes decode to the same section");
    checkDecodedSection(section, entry);
    return 0;
}
