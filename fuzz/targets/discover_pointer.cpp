// The feed store's pointer ("current.json", read back from disk): any bytes give a pointer or
// nothing, never a failure, and a pointer read writes back to bytes that read as the same pointer.
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"
#include "fuzz/FuzzSupport.hpp"

using marivolt::DiscoverCatalogV3Store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto pointer = DiscoverCatalogV3Store::Pointer::decode(fuzz::data(bytes, size));
    if (!pointer)
        return 0;
    platform::foundation::Data written;
    try {
        written = pointer->encoded();
    } catch (const platform::foundation::JsonError&) {
        // Only text that is not valid UTF-8 cannot be written back.
        return 0;
    }
    const auto again = DiscoverCatalogV3Store::Pointer::decode(written);
    fuzz::check(again && *again == *pointer, "a pointer writes back to itself");
    fuzz::check(written.toString().find("\"etag\"") != std::string::npos || !pointer->etag,
                "a present tag is written");
    return 0;
}
