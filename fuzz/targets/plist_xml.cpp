// XML property lists (bundles' information lists, suites written by hand): any text is read or
// refused with PropertyListError, and what is read writes and reads back to the same list.
#include "Platform/foundation/PropertyList.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size >= 8 && fuzz::text(bytes, 8) == "bplist00")
        return 0; // the binary target's part
    PropertyList value;
    try {
        value = readPropertyList(fuzz::data(bytes, size));
    } catch (const PropertyListError&) {
        return 0;
    }
    Data xml;
    try {
        xml = writePropertyList(value, PropertyListFormat::XML);
    } catch (const PropertyListError&) {
        return 0; // control characters, dates out of range: what XML cannot write
    }
    const PropertyList again = readPropertyList(xml);
    fuzz::check(writePropertyList(again, PropertyListFormat::XML) == xml,
                "an XML list written again reads back to the same list");
    try {
        (void)writePropertyList(value, PropertyListFormat::Binary);
    } catch (const PropertyListError&) {
    }
    return 0;
}
