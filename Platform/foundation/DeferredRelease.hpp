#pragma once

// Releasing large object graphs (the property-list trees a write replaced, the records made from
// them) after the main thread's current turn rather than inside it.
//
// Freeing a tree of tens of thousands of nodes costs milliseconds, and a write on the main thread
// would otherwise spend them before it returns. On the main thread, while a run loop drives the
// main executor, the objects are handed to the next turn of the loop: they are freed by the thread
// that allocated them (no contention with it in the allocator), once the write returned and its
// observers heard. Anywhere else (another thread, or a main thread without a run loop, where
// nothing would ever run the posted work) they are freed at once, as before.

#include <memory>
#include <type_traits>
#include <utility>

namespace platform::foundation {

// Whether releaseAfterThisTurn defers on this thread now.
bool releaseIsDeferred();

// Drops `objects` on the next turn of the main run loop, or now (see above).
void releaseAfterThisTurn(std::shared_ptr<void> objects);

template <class T> void releaseAfterThisTurn(T&& objects) {
    if (!releaseIsDeferred()) {
        [[maybe_unused]] std::decay_t<T> now(std::forward<T>(objects));
        return;
    }
    releaseAfterThisTurn(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(objects))));
}

} // namespace platform::foundation
