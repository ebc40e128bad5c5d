#pragma once

// The feed's strict validation: the byte tests, the parse into a raw JSON object, the manifest
// rules over that object and the typed decode, whose failures become validation codes. Every
// operation is a pure function that throws ValidationError at the first rule that fails; nothing
// is logged.

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::DiscoverCatalogV3 {

class ValidationError : public std::exception {
public:
    enum class Code {
        jsonEncoding,
        manifestSize,
        manifestSchema,
        manifestVersion,
        manifestHero,
        manifestPages,
        manifestPage,
        manifestSections,
        manifestReferences,
        sectionHash,
        sectionBytes,
        sectionSize,
        sectionSchema,
        sectionVersion,
        sectionID,
        sectionKind,
        sectionStyle,
        sectionTitle,
        sectionDetail,
        sectionPlacement,
        sectionItems,
        sectionCollections,
        itemFields,
        itemMedia,
        itemDuplicate,
        collectionFields,
        collectionIdentity,
        collectionMembers,
        collectionMedia,
        collectionOrder,
    };
    static const std::array<Code, 30>& allCodes() noexcept;
    static std::string_view rawValue(Code code) noexcept;
    static std::optional<Code> codeFromRawValue(std::string_view raw) noexcept;

    explicit ValidationError(Code code, std::optional<std::string> context = std::nullopt);

    Code code() const noexcept { return code_; }
    const std::optional<std::string>& context() const noexcept { return context_; }
    // The code's raw value, followed by " (context)" when there is one.
    const std::string& description() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const ValidationError& other) const noexcept {
        return code_ == other.code_ && context_ == other.context_;
    }

private:
    Code code_;
    std::optional<std::string> context_;
    std::string text_;
};

// Manifest bytes to a manifest: the size ceiling, the parse, the manifest rules, the typed decode.
Manifest decodeManifest(const platform::foundation::Data& bytes);

// Bytes to their top-level JSON object: no byte-order mark, valid UTF-8, JSON (at most 512
// arrays or objects deep), an object. Every failure is jsonEncoding.
platform::foundation::Json jsonObject(const platform::foundation::Data& bytes);
// The same tests, the object read into `document` (valid until it reads again).
const platform::foundation::JsonNode& jsonObject(platform::foundation::JsonDocument& document,
                                                 const platform::foundation::Data& bytes);

// The manifest rules over a parsed manifest.
void validateManifestObject(const platform::foundation::Json& object);

// A section body against its manifest entry: its digest, its byte count, the size ceiling.
void verifySectionBody(const platform::foundation::Data& body, const SectionEntry& entry);

// The typed decode; its failure becomes a code chosen by the first element of its path, with
// the path joined by "." as context (after "<sectionID>: " for a section).
Manifest decodeCheckedManifest(const platform::foundation::Data& bytes);
Section decodeCheckedSection(const platform::foundation::Data& bytes, const std::string& sectionID);
// The typed decode of a section object already parsed (and checked by the rules), with the same
// failures as decodeCheckedSection; its strings are moved out of the object.
Section decodeCheckedSectionValue(platform::foundation::Json&& object, const std::string& sectionID);
Section decodeCheckedSectionValue(const platform::foundation::JsonNode& object, const std::string& sectionID);

// The codes a typed-decode failure with this path maps to (exposed for the section rules).
ValidationError manifestDecodingFailure(const std::vector<std::string>& path);
ValidationError sectionDecodingFailure(const std::vector<std::string>& path, const std::string& sectionID);

// The value classes the rules use. Booleans are never numbers.
// Each reads a `Json` value or a document's node alike.
namespace json_rules {
bool isString(const platform::foundation::Json* value) noexcept;
bool isString(const platform::foundation::JsonNode* value) noexcept;
// A string that is not empty once trimmed of Unicode white space and line breaks.
bool isNonBlankString(const platform::foundation::Json* value);
bool isNonBlankString(const platform::foundation::JsonNode* value);
// An integer, or an integral finite real, of magnitude at most 2^53 - 1.
std::optional<std::int64_t> strictInteger(const platform::foundation::Json* value) noexcept;
std::optional<std::int64_t> strictInteger(const platform::foundation::JsonNode* value) noexcept;
bool isFiniteNumber(const platform::foundation::Json* value) noexcept;
bool isFiniteNumber(const platform::foundation::JsonNode* value) noexcept;
bool isStringList(const platform::foundation::Json* value) noexcept;
bool isStringList(const platform::foundation::JsonNode* value) noexcept;
// Whether `a` sorts before `b` by their UTF-16 code units (UTF-8 in).
bool utf16Less(std::string_view a, std::string_view b) noexcept;
} // namespace json_rules

} // namespace marivolt::DiscoverCatalogV3

template <> struct std::hash<marivolt::DiscoverCatalogV3::ValidationError::Code> {
    std::size_t operator()(marivolt::DiscoverCatalogV3::ValidationError::Code code) const noexcept {
        return std::hash<std::string_view>{}(marivolt::DiscoverCatalogV3::ValidationError::rawValue(code));
    }
};
