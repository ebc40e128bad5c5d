// The feed's JSON-object step on arbitrary bytes, and what the feed runs after it: the manifest
// rules on the object, the section body test and the typed decode of a section. Each step
// answers with its value or a ValidationError, never another failure.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace marivolt::DiscoverCatalogV3;
using Code = ValidationError::Code;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto input = fuzz::data(bytes, size);
    platform::foundation::Json object;
    try {
        object = jsonObject(input);
    } catch (const ValidationError& error) {
        fuzz::check(error.code() == Code::jsonEncoding && error.context().has_value(),
                    "the object step fails only as json.encoding, with a reason");
        return 0;
    }
    fuzz::check(object.is_object(), "the step answers with an object");
    try {
        validateManifestObject(object);
    } catch (const ValidationError&) {
    }
    // A body always matches the entry made from its own digest and length, unless it is too large.
    const SectionEntry entry{"fuzz", platform::foundation::Sha256::hex(input),
                             static_cast<std::int64_t>(size), "wallpapers"};
    try {
        verifySectionBody(input, entry);
        fuzz::check(size <= maxSectionBytes, "an oversized body is refused");
    } catch (const ValidationError& error) {
        fuzz::check(error.code() == Code::sectionSize && size > maxSectionBytes,
                    "a body matches its own entry");
    }
    try {
        const Section section = decodeCheckedSection(input, "fuzz");
        fuzz::check(section == decodeCheckedSection(input, "fuzz"), "decoding is deterministic");
    } catch (const ValidationError& error) {
        fuzz::check(error.context() && error.context()->rfind("fuzz: ", 0) == 0,
                    "a section failure names its id");
    }
    return 0;
}
