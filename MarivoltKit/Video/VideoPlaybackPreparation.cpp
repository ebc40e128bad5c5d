/*
 * Copies a movie to a new path on the calling thread, testing for cancellation before and after,
 * so a cancel that arrives during the copy is noticed when the whole file is written.
 */
#include "MarivoltKit/Video/VideoPlaybackPreparation.hpp"

namespace marivolt {

namespace {
// A null state means the work cannot be cancelled.
void checkCancelled(const std::shared_ptr<platform::core::CancellationState>& cancellation) {
    if (cancellation && cancellation->isCancelled()) {
        throw platform::core::CancellationError();
    }
}
} // namespace

void VideoPlaybackPreparation::prepare(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const std::shared_ptr<platform::core::CancellationState>& cancellation) {
    checkCancelled(cancellation);
    // copy_options::none fails when the destination exists, as the contract asks.
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::none);
    // The finished copy stays at the destination when this throws.
    checkCancelled(cancellation);
}

} // namespace marivolt
