// Scene memory messages (JSON text a running scene posts): any message is normalized or refused,
// and what is kept is within the size limit and normalizes to itself.
#include "MarivoltKit/Scenes/SceneMemoryStore.hpp"
#include "fuzz/FuzzSupport.hpp"

using marivolt::SceneMemoryStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto values = SceneMemoryStore::normalized(fuzz::text(bytes, size));
    if (!values)
        return 0;
    fuzz::check(values->size() <= SceneMemoryStore::maxBytes, "kept values are within the limit");
    const auto again = SceneMemoryStore::normalized("{\"values\":" + *values + "}");
    fuzz::check(again == values, "normalized values normalize to themselves");
    return 0;
}
