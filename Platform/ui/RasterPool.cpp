#include "Platform/ui/RasterPool.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/RenderBands.hpp"

#include <QColorSpace>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::ui::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct Block {
    void* data = nullptr;
    std::size_t bytes = 0;
    Clock::time_point dropped{}; // when it came back to the pool
    bool discard = false;        // freed when its image goes, not pooled (an image kept whole, evicted)
};

// A raster handed back whole, with the paint engine Qt made for it.
struct KeptImage {
    int width = 0, height = 0; // the image's, here for the search (no call into the image)
    QImage image;
    Block* block = nullptr; // its memory's record (the image's cleanup info)
    Clock::time_point dropped{};
};

struct Pool {
    std::mutex mutex;
    std::condition_variable changed; // wakes the trimmer: memory came back, or the limit moved
    std::vector<Block> free;         // oldest first
    std::vector<KeptImage> kept;     // oldest first
    std::unordered_map<const void*, Block*> lent; // every image's memory made here and not yet gone
    std::size_t held = 0; // bytes of `free` and `kept`
    std::atomic<std::int64_t> idleLimitMs{std::chrono::duration_cast<std::chrono::milliseconds>(kRasterPoolIdle).count()};
    RasterPoolStatistics statistics;
};

// Never destroyed: rasters may be dropped after static destruction began.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

// What the pool let go of, freed once its mutex is released: an image's memory goes back through
// giveBack, which takes the mutex.
struct Released {
    std::vector<void*> memory;
    std::vector<QImage> images; // kept whole; their blocks are marked to be freed, not pooled

    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        images.clear();
        for (void* data : memory) {
            std::free(data);
        }
    }
};

void updateStatistics(Pool& p) {
    p.statistics.heldBytes = p.held;
    p.statistics.keptImages = p.kept.size();
}

// Takes the oldest memory or kept image out of the pool (mutex held, the pool not empty).
void releaseOldest(Pool& p, Released& released) {
    const bool image = !p.kept.empty() && (p.free.empty() || p.kept.front().dropped <= p.free.front().dropped);
    if (image) {
        KeptImage& k = p.kept.front();
        k.block->discard = true;
        p.held -= k.block->bytes;
        released.images.push_back(std::move(k.image));
        p.kept.erase(p.kept.begin());
    } else {
        released.memory.push_back(p.free.front().data);
        p.held -= p.free.front().bytes;
        p.free.erase(p.free.begin());
    }
}

void releaseOverLimit(Pool& p, Released& released) {
    while (p.held > kRasterPoolBytes) {
        releaseOldest(p, released);
    }
    updateStatistics(p);
}

bool poolEmpty(const Pool& p) {
    return p.free.empty() && p.kept.empty();
}

Clock::time_point oldestDropped(const Pool& p) {
    if (p.free.empty()) {
        return p.kept.front().dropped;
    }
    if (p.kept.empty()) {
        return p.free.front().dropped;
    }
    return std::min(p.free.front().dropped, p.kept.front().dropped);
}

// Takes out of the pool (mutex held) what was dropped at or before `before`, for the caller to
// free once the mutex is released.
void takeDroppedBefore(Pool& p, Clock::time_point before, Released& released) {
    while (!poolEmpty(p) && oldestDropped(p) <= before) {
        releaseOldest(p, released);
    }
    updateStatistics(p);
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
                p.changed.wait(lock, [&] { return !poolEmpty(p); });
                const auto limit = std::chrono::milliseconds(p.idleLimitMs.load());
                const auto due = oldestDropped(p) + limit;
                if (Clock::now() < due) {
                    p.changed.wait_until(lock, due);
                    continue; // the pool may have changed meanwhile: look again
                }
                {
                    // Kept images, with their paint engines, are destroyed here too, off the
                    // thread that drew them.
                    Released released;
                    takeDroppedBefore(p, Clock::now() - limit, released);
                    lock.unlock();
                }
                lock.lock();
            }
        }).detach();
    });
}

// The trimmer sleeps while the pool is empty, else until its oldest memory is due (and looks
// again then, whatever was taken meanwhile): only something coming back to an empty pool is news
// to it. Waking it for every raster a scroll drops cost a futex call and a thread switch each time.
void wakeTrimmerIf(bool wasEmpty) {
    if (wasEmpty && !poolEmpty(pool())) {
        pool().changed.notify_one();
    }
}

void giveBack(void* info) {
    auto* block = static_cast<Block*>(info);
    Block b = *block;
    delete block;
    b.dropped = Clock::now();
    startTrimmer();
    Released released;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    p.lent.erase(b.data);
    const bool wasEmpty = poolEmpty(p);
    if (b.discard || b.bytes > kRasterPoolBytes) {
        released.memory.push_back(b.data);
    } else {
        p.free.push_back(b);
        p.held += b.bytes;
    }
    releaseOverLimit(p, released);
    wakeTrimmerIf(wasEmpty);
    // `released` is freed after the mutex (declared before the lock, destroyed after it).
}

// Whether an image's metadata is that of a raster as pooledRaster makes it (its device pixel
// ratio aside, which is set back on reuse): anything else set on it would reach the next owner.
bool plainMetadata(const QImage& image) {
    static const QImage reference(1, 1, QImage::Format_ARGB32_Premultiplied);
    return image.offset().isNull() && image.textKeys().isEmpty() && !image.colorSpace().isValid() &&
           image.dotsPerMeterX() == reference.dotsPerMeterX() && image.dotsPerMeterY() == reference.dotsPerMeterY();
}

// The most recently dropped free memory of `capacity` bytes (the likeliest to be in the cache),
// taken out of the pool (mutex held); null when there is none.
void* takeFreeBlock(Pool& p, std::size_t capacity) {
    for (auto it = p.free.rbegin(); it != p.free.rend(); ++it) {
        if (it->bytes == capacity) {
            void* data = it->data;
            p.held -= capacity;
            p.free.erase(std::next(it).base());
            ++p.statistics.reused;
            return data;
        }
    }
    return nullptr;
}

// New memory for a block of `capacity` bytes. A raster's memory is written whole soon after it is
// handed out, and memory touched for the first time costs the kernel a fault per 4 KiB page: about
// 1.25 us each on the machines we measured (4.4 ms for a window-wide raster of 14 MB, where writing
// the same memory once it is there takes 0.4 ms). A drawing that fills a new raster takes those
// faults one after another on the thread that draws; so a large block's pages are faulted in here,
// in bands across the renderer's threads (one write a page, the pixels left undefined as ever),
// which takes the same raster in a third of the time on five threads.
// MARIVOLT_NO_RASTER_PREFAULT=1 leaves the faults to the drawing, to measure it.
void* allocateBlock(std::size_t capacity) {
    void* data = std::malloc(capacity);
    if (!data) {
        throw std::bad_alloc();
    }
    static const bool prefaultOff = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_PREFAULT");
    if (!prefaultOff && capacity >= kRasterPrefaultFloor) {
        constexpr std::size_t kPage = 4096;
        auto* bytes = static_cast<volatile unsigned char*>(data);
        const int pages = int((capacity + kPage - 1) / kPage);
        // Weighted as a clear of the block's pixels: the hand-off pays from about 128 Ki of them.
        forBands(pages, capacity / 4 / 2, 1, [&](int from, int to) {
            for (int page = from; page < to; ++page) {
                bytes[std::size_t(page) * kPage] = 0;
            }
        });
    }
    return data;
}

std::atomic<int> poisonOverride{-1}; // -1: the switch; 0 or 1: a test's choice

// Under MARIVOLT_POISON_RASTERS=1: the raster handed out filled with the poison colour, so that
// nothing of what its memory held before reaches a picture unnoticed.
QImage poisoned(QImage image) {
    if (poisonsRasters()) {
        fillPixels(image, image.rect(), rasterPoison());
    }
    return image;
}

} // namespace

bool poisonsRasters() {
    static const bool poisons = platform::foundation::environmentSwitch("MARIVOLT_POISON_RASTERS");
    const int chosen = poisonOverride.load(std::memory_order_relaxed);
    return chosen < 0 ? poisons : chosen != 0;
}

std::uint32_t rasterPoison() {
    static const std::uint32_t colour = [] {
        const char* text = std::getenv("MARIVOLT_POISON_COLOUR");
        if (!text || std::string_view(text).size() != 6) {
            return kRasterPoison;
        }
        char* end = nullptr;
        const unsigned long rgb = std::strtoul(text, &end, 16);
        return end && *end == 0 ? std::uint32_t(0xFF000000u | (rgb & 0xFFFFFFu)) : kRasterPoison;
    }();
    return colour;
}

void setPoisonsRasters(std::optional<bool> poisons) {
    poisonOverride.store(poisons ? int(*poisons) : -1, std::memory_order_relaxed);
}

std::uint64_t poisonedPixels(const QImage& image, const QRect& rect, QRect* bounds) {
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty() || image.depth() != 32) {
        return 0;
    }
    const bool alpha = image.hasAlphaChannel();
    const std::uint32_t mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    const std::uint32_t wanted = rasterPoison() & mask;
    std::uint64_t count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + r.x();
        int first = -1, last = -1;
        for (int x = 0; x < r.width(); ++x) {
            if ((row[x] & mask) == wanted) {
                ++count;
                last = x;
                first = first < 0 ? x : first;
            }
        }
        if (bounds && first >= 0) {
            *bounds |= QRect(r.x() + first, y, last - first + 1, 1);
        }
    }
    return count;
}

std::size_t blockBytesFor(std::size_t bytes) {
    // MARIVOLT_EXACT_RASTER_BLOCKS=1 gives each raster a block of its own size, reused only by a
    // raster of that very size.
    static const bool exact = platform::foundation::environmentSwitch("MARIVOLT_EXACT_RASTER_BLOCKS");
    if (exact || bytes <= kRasterBlockClassFloor) {
        return bytes;
    }
    // Eight classes between one power of two and the next: the top `kClassBits` bits below the
    // leading one kept, the rest rounded up.
    constexpr int kClassBits = 3;
    int shift = 0;
    for (std::size_t top = bytes; top >= (std::size_t(2) << kClassBits); top >>= 1) {
        ++shift;
    }
    const std::size_t unit = std::size_t(1) << shift;
    return (bytes + unit - 1) / unit * unit;
}

QImage pooledRaster(QSize size) {
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    // MARIVOLT_NO_RASTER_POOL=1 allocates every raster anew, to measure what the pool saves.
    static const bool poolOff = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_POOL");
    if (poolOff) {
        return poisoned(QImage(w, h, QImage::Format_ARGB32_Premultiplied));
    }
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    const std::size_t capacity = blockBytesFor(bytes);
    void* data = nullptr;
    QImage whole, evicted;
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        ++p.statistics.taken;
        // An image of this size handed back whole, the latest first, its engine ready to draw.
        for (auto it = p.kept.rbegin(); it != p.kept.rend(); ++it) {
            if (it->width == w && it->height == h) {
                whole = std::move(it->image);
                p.held -= it->block->bytes;
                p.kept.erase(std::next(it).base());
                ++p.statistics.reused;
                ++p.statistics.reusedWhole;
                break;
            }
        }
        if (whole.isNull()) {
            data = takeFreeBlock(p, capacity);
        }
        if (whole.isNull() && !data) {
            // Else an image handed back whole over memory of this class, but of another size (a
            // band a few rows shorter than the last frame's): its memory, without its engine.
            for (auto it = p.kept.rbegin(); it != p.kept.rend(); ++it) {
                if (it->block->bytes == capacity) {
                    evicted = std::move(it->image);
                    p.held -= capacity;
                    p.kept.erase(std::next(it).base());
                    break;
                }
            }
        }
        updateStatistics(p);
    }
    if (!evicted.isNull()) {
        evicted = QImage(); // its memory goes back to the pool's free blocks
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        data = takeFreeBlock(p, capacity);
        updateStatistics(p);
    }
    if (!whole.isNull()) {
        whole.setDevicePixelRatio(1);
        // A write access: the image's cache key moves on, so nothing keyed on its last life (a
        // placed shadow's key) takes it for what it held then.
        (void)whole.bits();
        return poisoned(std::move(whole));
    }
    if (!data) {
        data = allocateBlock(capacity);
    }
    auto* block = new Block{data, capacity};
    QImage image(static_cast<uchar*>(data), w, h, qsizetype(w) * 4, QImage::Format_ARGB32_Premultiplied, giveBack,
                 block);
    {
        auto& p = pool();
        std::lock_guard lock(p.mutex);
        p.lent.emplace(data, block);
    }
    return poisoned(std::move(image));
}

void recycleRaster(QImage&& image) {
    static const bool recyclingOff = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_RECYCLING");
    QImage dropped = std::move(image); // whatever is not kept goes with this, outside the mutex
    if (recyclingOff || dropped.isNull() || !dropped.isDetached() || dropped.paintingActive() ||
        dropped.format() != QImage::Format_ARGB32_Premultiplied ||
        dropped.bytesPerLine() != qsizetype(dropped.width()) * 4 || !plainMetadata(dropped)) {
        return;
    }
    if (blockBytesFor(std::size_t(dropped.width()) * std::size_t(dropped.height()) * 4) > kRasterPoolBytes) {
        return;
    }
    startTrimmer();
    Released released;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    // Only an image over memory of the pool's own: another's memory may belong to something that
    // goes before the image would be handed out again (a view of a window's buffer).
    const auto lent = p.lent.find(dropped.constBits());
    if (lent == p.lent.end()) {
        return;
    }
    const bool wasEmpty = poolEmpty(p);
    ++p.statistics.recycled;
    const int w = dropped.width(), h = dropped.height();
    p.kept.push_back({w, h, std::move(dropped), lent->second, Clock::now()});
    p.held += lent->second->bytes;
    releaseOverLimit(p, released);
    wakeTrimmerIf(wasEmpty);
}

RasterPoolStatistics rasterPoolStatistics() {
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    return p.statistics;
}

void drainRasterPool() {
    Released released;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    while (!poolEmpty(p)) {
        releaseOldest(p, released);
    }
    updateStatistics(p);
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
