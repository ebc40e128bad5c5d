// Binary property lists (IPC frames, defaults suites, the job registry, the store index, bundles):
// any bytes are read or refused with PropertyListError, and what is read writes and reads back the
// same.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "fuzz/PropertyListCompare.hpp"

using namespace platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Inputs without the header are given one, so every run reaches the binary reader.
    Data input = size >= 8 && fuzz::text(bytes, 8) == "bplist00" ? fuzz::data(bytes, size)
                                                                 : Data::fromString("bplist00");
    if (input.size() == 8)
        input.append(bytes, size);
    PropertyList value;
    try {
        value = readPropertyList(input);
    } catch (const PropertyListError&) {
        return 0;
    }
    Data written;
    try {
        written = writePropertyList(value, PropertyListFormat::Binary);
    } catch (const PropertyListError&) {
        return 0; // a value this format cannot write (a date out of range)
    }
    fuzz::check(fuzz::sameValues(readPropertyList(written), value),
                "a written binary list reads back the same");
    try {
        (void)writePropertyList(value, PropertyListFormat::XML);
        (void)propertyListToJson(value);
    } catch (const PropertyListError&) {
    }
    return 0;
}
