#pragma once

#include <atomic>
#include <cstdint>

namespace platform::core {

/// A stretch of one thread's work that runs through without waiting and without handing control
/// to anything else (the view graph's evaluation of bodies and its layout, within one update):
/// what a cache reads of the world for it (a folder's modification time) may be read once for the
/// whole stretch. Nothing that runs outside the stretch can tell that read from one made later in
/// it, since nothing outside it runs meanwhile on this thread and another thread's or process's
/// change made during it is not ordered against it; the next stretch reads again. Scopes nest:
/// the stretch is the outermost open scope's. Work inside a stretch that changes what such a read
/// would see (a write of the files it reads) calls `renew()`, so that later reads read again.
class MainTurn {
public:
    class Scope {
    public:
        Scope() noexcept {
            if (depth()++ == 0)
                number() = next();
        }
        ~Scope() {
            if (--depth() == 0)
                number() = 0;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    /// The open stretch's number on this thread (a number no other stretch had), or 0 outside
    /// any: then every read is its own.
    static std::uint64_t current() noexcept { return number(); }
    /// Within an open stretch, gives it a new number: what was read for it is read again.
    static void renew() noexcept {
        if (depth() > 0)
            number() = next();
    }

private:
    static int& depth() noexcept {
        thread_local int value = 0;
        return value;
    }
    static std::uint64_t& number() noexcept {
        thread_local std::uint64_t value = 0;
        return value;
    }
    static std::uint64_t next() noexcept {
        static std::atomic<std::uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
};

} // namespace platform::core
