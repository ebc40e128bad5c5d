/*
 * Keeps the picture budget as counters under one mutex: grant() and release() change them and wake
 * the workers blocked in take(), which rechecks the budget after each wake or 2 ms timeout.
 */
#include "Platform/media/DecodePacer.hpp"

#include <chrono>

namespace platform::media {

void DecodePacer::grant(long pictures) {
    {
        std::lock_guard lock(mutex_);
        available_ += pictures > 0 ? pictures : 0;
    }
    granted_.notify_all();
}

void DecodePacer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    granted_.notify_all();
}

long DecodePacer::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

long DecodePacer::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

int DecodePacer::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool DecodePacer::take(const std::function<bool()>& stopping) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    while (!released_ && available_ == 0) {
        // The worker's own stop request does not reach this condition variable: look again soon.
        granted_.wait_for(lock, std::chrono::milliseconds(2));
        // The caller's predicate runs with the mutex free, so it can take other locks or query
        // this pacer.
        lock.unlock();
        bool stop = stopping && stopping();
        lock.lock();
        if (stop) {
            --waiting_;
            return false;
        }
    }
    --waiting_;
    // After release() nothing is deducted, so available_ cannot fall below zero.
    if (!released_) {
        --available_;
    }
    ++taken_;
    return true;
}

} // namespace platform::media
