#include "Platform/ui/RasterPool.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::ui::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct Block {
    void* data = nullptr;
    std::size_t bytes = 0;
    Clock::time_point dropped{}; // when it came back to the pool
};

struct Pool {
    std::mutex mutex;
    std::condition_variable changed; // wakes the trimmer: memory came back, or the limit moved
    std::vector<Block> free;         // oldest first
    std::size_t held = 0;
    std::atomic<std::int64_t> idleLimitMs{std::chrono::duration_cast<std::chrono::milliseconds>(kRasterPoolIdle).count()};
    RasterPoolStatistics statistics;
};

// Never destroyed: rasters may be dropped after static destruction began.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

// Takes out of the pool (mutex held) the memory dropped at or before `before`, for the caller to
// free once the mutex is released.
void takeDroppedBefore(Pool& p, Clock::time_point before, std::vector<void*>& freed) {
    std::size_t n = 0;
    while (n < p.free.size() && p.free[n].dropped <= before) {
        freed.push_back(p.free[n].data);
        p.held -= p.free[n].bytes;
        ++n;
    }
    p.free.erase(p.free.begin(), p.free.begin() + std::ptrdiff_t(n));
    p.statistics.heldBytes = p.held;
}

// A thread of its own frees what was not reused within the idle limit, so the memory a scroll
// left behind does not stay with a window that then sits still for hours. It sleeps while the
// pool is empty and is never joined (the pool outlives static destruction too).
void startTrimmer() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            auto& p = pool();
            std::unique_lock lock(p.mutex);
            for (;;) {
                p.changed.wait(lock, [&] { return !p.free.empty(); });
                const auto limit = std::chrono::milliseconds(p.idleLimitMs.load());
                const auto due = p.free.front().dropped + limit;
                if (Clock::now() < due) {
                    p.changed.wait_until(lock, due);
                    continue; // the pool may have changed meanwhile: look again
                }
                std::vector<void*> freed;
                takeDroppedBefore(p, Clock::now() - limit, freed);
                lock.unlock();
                for (void* data : freed) {
                    std::free(data);
                }
                lock.lock();
            }
        }).detach();
    });
}

void giveBack(void* info) {
    auto* block = static_cast<Block*>(info);
    Block b = *block;
    delete block;
    b.dropped = Clock::now();
    startTrimmer();
    std::vector<void*> freed;
    bool wakeTrimmer = false;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        // The trimmer sleeps while the pool is empty, else until its oldest memory is due (and
        // looks again then, whatever was taken meanwhile): only memory coming back to an empty
        // pool is news to it. Waking it for every raster a scroll drops cost a futex call and a
        // thread switch each time.
        const bool wasEmpty = p.free.empty();
        if (b.bytes > kRasterPoolBytes) {
            freed.push_back(b.data);
        } else {
            p.free.push_back(b);
            p.held += b.bytes;
            while (p.held > kRasterPoolBytes) {
                freed.push_back(p.free.front().data);
                p.held -= p.free.front().bytes;
                p.free.erase(p.free.begin());
            }
        }
        p.statistics.heldBytes = p.held;
        wakeTrimmer = wasEmpty && !p.free.empty();
    }
    if (wakeTrimmer) {
        pool().changed.notify_one();
    }
    for (void* data : freed) {
        std::free(data);
    }
}

} // namespace

QImage pooledRaster(QSize size) {
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    // MARIVOLT_NO_RASTER_POOL=1 allocates every raster anew, to measure what the pool saves.
    static const bool poolOff = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_POOL");
    if (poolOff) {
        return QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    void* data = nullptr;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        ++p.statistics.taken;
        // The most recently dropped memory of this size: the likeliest to be in the cache.
        for (auto it = p.free.rbegin(); it != p.free.rend(); ++it) {
            if (it->bytes == bytes) {
                data = it->data;
                p.held -= bytes;
                p.free.erase(std::next(it).base());
                ++p.statistics.reused;
                break;
            }
        }
        p.statistics.heldBytes = p.held;
    }
    if (!data) {
        data = std::malloc(bytes);
        if (!data) {
            throw std::bad_alloc();
        }
    }
    auto* block = new Block{data, bytes};
    return QImage(static_cast<uchar*>(data), w, h, qsizetype(w) * 4, QImage::Format_ARGB32_Premultiplied, giveBack,
                  block);
}

RasterPoolStatistics rasterPoolStatistics() {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    return p.statistics;
}

void drainRasterPool() {
    std::vector<Block> blocks;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        blocks.swap(p.free);
        p.held = 0;
        p.statistics.heldBytes = 0;
    }
    for (const Block& b : blocks) {
        std::free(b.data);
    }
}

void setRasterPoolIdleLimit(std::chrono::milliseconds limit) {
    auto& p = pool();
    {
        std::lock_guard lock(p.mutex);
        p.idleLimitMs = std::max<std::int64_t>(0, limit.count());
    }
    p.changed.notify_one();
}

} // namespace platform::ui::detail
