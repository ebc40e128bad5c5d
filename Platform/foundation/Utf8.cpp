#include "Platform/foundation/Utf8.hpp"

#include <simdjson.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::foundation {

namespace {

// The checks by hand, for when simdjson's validator may no longer be called (below).
bool scalarValidUtf8(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false; // a continuation byte, an overlong lead (C0, C1) or F5..FF
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

// simdjson's implementations are static objects of its library, destroyed among the process's
// statics when it exits. Threads that outlive main (the thread pool's) still check text then,
// and a call into a destroyed implementation ends the process ("pure virtual method called").
// So once exit has begun, the check is made by hand: the exit handler, registered after
// simdjson's objects were made and so run before they are destroyed, turns simdjson off and
// waits for the calls already inside it.
std::atomic<bool> ending{false};
std::atomic<int> inSimdjson{0};

void stopUsingSimdjson() {
    ending.store(true);
    while (inSimdjson.load() != 0)
        std::this_thread::yield();
}

bool prepareSimdjson() {
    // Makes simdjson choose its implementation (which makes its objects) before registering.
    const bool chosen = simdjson::validate_utf8("\xC3\xA9", 2);
    std::atexit(stopUsingSimdjson);
    return chosen;
}

} // namespace

// simdjson's validator runs the vector code the processor has (chosen at run time): large
// documents (feed sections, record server bodies) are checked at memory speed. Short ASCII texts
// never get here (isValidUtf8's scan in the header answers them).
bool utf8detail::validateUtf8(std::string_view s) noexcept {
    static const bool prepared = prepareSimdjson();
    (void)prepared;
    inSimdjson.fetch_add(1);
    if (ending.load()) {
        inSimdjson.fetch_sub(1);
        return scalarValidUtf8(s);
    }
    const bool valid = simdjson::validate_utf8(s.data(), s.size());
    inSimdjson.fetch_sub(1);
    return valid;
}

bool isValidUtf8Scalar(std::string_view s) noexcept {
    return scalarValidUtf8(s);
}

} // namespace platform::foundation
