#include "Platform/ui/RasterPool.hpp"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace platform::ui::detail {

namespace {

struct Block {
    void* data = nullptr;
    std::size_t bytes = 0;
};

struct Pool {
    std::mutex mutex;
    std::vector<Block> free; // oldest first
    std::size_t held = 0;
    RasterPoolStatistics statistics;
};

// Never destroyed: rasters may be dropped after static destruction began.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

void giveBack(void* info) {
    auto* block = static_cast<Block*>(info);
    const Block b = *block;
    delete block;
    std::vector<void*> freed;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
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
    }
    for (void* data : freed) {
        std::free(data);
    }
}

} // namespace

QImage pooledRaster(QSize size) {
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    // MARIVOLT_NO_RASTER_POOL=1 allocates every raster anew, to measure what the pool saves.
    static const bool poolOff = [] {
        const char* value = std::getenv("MARIVOLT_NO_RASTER_POOL");
        return value && *value && std::string_view(value) != "0";
    }();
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

} // namespace platform::ui::detail
