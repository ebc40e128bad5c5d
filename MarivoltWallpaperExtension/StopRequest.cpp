#include "MarivoltWallpaperExtension/StopRequest.hpp"

#include <atomic>
#include <csignal>
#include <system_error>

namespace marivolt::extension {
namespace {

// Written by the signal handler: a lock-free atomic is safe there.
std::atomic<bool> early{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void noteStop(int) {
    early.store(true);
}

} // namespace

void StopRequest::catchFromStart() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction(SIGTERM)");
    }
}

bool StopRequest::noted() {
    return early.load();
}

platform::core::SignalSource StopRequest::listen(platform::core::Executor& executor,
                                                 std::function<void()> handler) {
    platform::core::SignalSource source(SIGTERM, executor, std::move(handler));
    // The source's handler is in place now: a request noted before is sent again, to it. One that
    // came just now may reach the handler twice, which a stop takes as one.
    if (early.exchange(false)) {
        ::raise(SIGTERM);
    }
    // The wallpaper service starts its extensions with the signal blocked, so that a request sent
    // while they load waits: it is delivered here, to the source.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    return source;
}

} // namespace marivolt::extension
