// The assembly of one catalog from a manifest and its section documents.
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include "Platform/foundation/Sha256.hpp"

namespace marivolt::DiscoverCatalogV3 {

std::string sha256Hex(const platform::foundation::Data& bytes) {
    return platform::foundation::Sha256::hex(bytes);
}

Catalog Catalog::make(const platform::foundation::Data& manifestData, const SectionDocuments& sectionData) {
    Manifest manifest = decodeManifest(manifestData);
    std::unordered_map<std::string, Section> sections;
    // Each section is read into this one document in turn: a flat table of nodes over the text,
    // which the rules and the typed decode read (the same values, and so the same failures, as
    // the `Json` value parseJson would give), with no value built and freed on the way.
    platform::foundation::JsonDocument reader;
    for (const SectionEntry& entry : manifest.supportedSectionEntries()) {
        const auto document = sectionData.find(entry.sha256);
        if (document == sectionData.end())
            throw ValidationError(ValidationError::Code::sectionHash, "missing section " + entry.id);
        const platform::foundation::Data& body = document->second;
        verifySectionBody(body, entry);
        // The rules read the raw object, then the typed decode reads the same object (a second
        // parse of the same bytes would give the same value).
        const platform::foundation::JsonNode& object = jsonObject(reader, body);
        validateSectionObject(object, entry);
        sections.emplace(entry.id, decodeCheckedSectionValue(object, entry.id));
    }
    return Catalog{sha256Hex(manifestData), std::move(manifest), std::move(sections)};
}

} // namespace marivolt::DiscoverCatalogV3
