#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::media {

// A budget of pictures that pipelines may decode: each picture a pipeline's decoder hands out
// takes one, and without one the worker waits. Given to `Player::Configuration::decodePacer`, it
// stands in for a decoder of a chosen speed: a test that grants the pictures of a third of a
// second per second of its manual clock plays on a computer that decodes at a third of real time.
// Pictures the decoder leaves out cost nothing, as they cost (nearly) nothing on a real one.
// Thread-safe.
class DecodePacer {
public:
    // Grants `pictures` more.
    void grant(long pictures);
    // No budget any more: every picture is decoded at once (the pacer's end).
    void release();
    // Pictures granted and not yet taken.
    long available() const;
    // Pictures taken so far.
    long taken() const;
    // Workers waiting for a picture now.
    int waiting() const;

    // Takes one picture, waiting until one is granted; false when `stopping` said stop first (it
    // is asked at least every few milliseconds).
    bool take(const std::function<bool()>& stopping);

private:
    mutable std::mutex mutex_;
    std::condition_variable granted_;
    long available_ = 0;
    long taken_ = 0;
    int waiting_ = 0;
    bool released_ = false;
};

} // namespace platform::media
