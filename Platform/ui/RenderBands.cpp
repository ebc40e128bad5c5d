#include "Platform/ui/RenderBands.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <QDebug>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::ui::detail {

namespace {

// Set on the pool's own threads and on a caller while it runs a band: work a band asks for runs
// inline there (a band never waits on the pool it is part of).
thread_local bool inBand = false;

int defaultThreads() {
    if (const char* value = std::getenv("MARIVOLT_RENDER_THREADS"); value && *value) {
        const int n = std::atoi(value);
        if (n >= 1) {
            return std::min(n, 16);
        }
    }
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    if (cores <= 0) {
        cores = int(std::max(1u, std::thread::hardware_concurrency()));
    }
    return 1 + std::min(4, std::max(0, cores - 1));
}

std::atomic<int> threadOverride{0};
std::atomic<std::uint64_t> handOffs{0};
std::atomic<std::uint64_t> handOffWait{0};
std::atomic<std::uint64_t> handOffPost{0};


// One operation at a time: its bands are claimed through `ticket` (the operation's generation in
// the high half, the next band in the low half, so a thread late from an earlier operation claims
// nothing of a new one), counted done in `done`; the caller returns when all are.
//
// The workers are woken through `posted` (the generation last handed out) and the caller through
// `done`, both waited on as atomics (a futex each), not through condition variables: waking the
// waiters of a condition variable a second time waits until every waiter woken the first time has
// run (the C library's broadcast), so a worker woken for one operation and held back by the
// machine (its core busy with another process) held the caller's next hand-off back too, for as
// long as the worker waited for its core (up to 6 ms of a window's paint). The mutex only guards
// the operation's description, read by a woken worker in a few instructions.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;     // the workers: a new operation (MARIVOLT_BANDS_WAKE_BY_CONDITION)
    std::condition_variable finished; // the caller: its last band is done (likewise)
    std::atomic<std::uint32_t> posted{0};
    int workers = 0;
    bool busy = false;
    std::uint32_t generation = 0;
    void (*body)(void*, int, int) = nullptr;
    void* context = nullptr;
    int count = 0, align = 1, bands = 0;
    std::atomic<std::uint64_t> ticket{0};
    std::atomic<int> done{0};
};

// Whether the pool's threads are woken through condition variables, as they once were
// (MARIVOLT_BANDS_WAKE_BY_CONDITION=1, to measure the two in one build).
bool wakesByCondition() {
    static const bool condition = platform::foundation::environmentSwitch("MARIVOLT_BANDS_WAKE_BY_CONDITION");
    return condition;
}

// Never destroyed: its threads wait on it for the life of the process.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

int bandEdge(int count, int align, int bands, int i) {
    if (i >= bands) {
        return count;
    }
    const long long edge = static_cast<long long>(count) * i / bands;
    return int(edge / align * align);
}

// Claims and runs bands of operation `generation` until none is left.
void work(Pool& pool, std::uint32_t generation, void (*body)(void*, int, int), void* context, int count, int align,
          int bands) {
    std::uint64_t t = pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        if (std::uint32_t(t >> 32) != generation || int(t & 0xffffffffu) >= bands) {
            return;
        }
        if (!pool.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) {
            continue;
        }
        const int i = int(t & 0xffffffffu);
        const int from = bandEdge(count, align, bands, i), to = bandEdge(count, align, bands, i + 1);
        if (from < to) {
            body(context, from, to);
        }
        if (pool.done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
            if (wakesByCondition()) {
                std::lock_guard lock(pool.mutex);
                pool.finished.notify_all();
            } else {
                pool.done.notify_all();
            }
        }
        t = pool.ticket.load(std::memory_order_acquire);
    }
}

void workerLoop(Pool& pool) {
    inBand = true;
    std::uint32_t seen = 0;
    {
        std::lock_guard lock(pool.mutex);
        seen = pool.generation;
    }
    for (;;) {
        std::unique_lock lock(pool.mutex);
        if (wakesByCondition()) {
            pool.wake.wait(lock, [&] { return pool.busy && pool.generation != seen; });
        } else {
            while (!(pool.busy && pool.generation != seen)) {
                // Nothing new, or an operation already over: wait for the next one posted.
                seen = pool.generation;
                lock.unlock();
                pool.posted.wait(seen, std::memory_order_acquire);
                lock.lock();
            }
        }
        seen = pool.generation;
        const auto body = pool.body;
        void* const context = pool.context;
        const int count = pool.count, align = pool.align, bands = pool.bands;
        lock.unlock();
        work(pool, seen, body, context, count, align, bands);
    }
}

// Starts threads (lazily, at the first operation that wants them) up to `wanted`.
void ensureWorkers(Pool& pool, int wanted) {
    std::lock_guard lock(pool.mutex);
    while (pool.workers < wanted) {
        std::thread([&pool] { workerLoop(pool); }).detach();
        ++pool.workers;
    }
}

// How many bands an operation of `count` rows is cut into on `threads` threads: a few per thread,
// so a thread the machine holds back leaves its share to the others.
int bandCount(int count, int align, int threads) {
    return std::min(count / std::max(align, 1), threads * 3);
}

bool splits(int count, std::uint64_t pixels, int align, int threads) {
    return threads > 1 && pixels >= kBandedPixels && !inBand && bandCount(count, align, threads) >= 2;
}

} // namespace

bool checksBands() {
    static const bool checks = platform::foundation::environmentSwitch("MARIVOLT_CHECK_RENDER_BANDS");
    return checks;
}

bool onBand() {
    return inBand;
}

int renderThreads() {
    if (int n = threadOverride.load(std::memory_order_relaxed); n > 0) {
        return n;
    }
    static const int threads = defaultThreads();
    return threads;
}

void setRenderThreads(int threads) {
    threadOverride.store(std::max(0, threads), std::memory_order_relaxed);
}

void runBands(int count, std::uint64_t pixels, int align, void (*body)(void*, int, int), void* context) {
    if (count <= 0) {
        return;
    }
    align = std::max(align, 1);
    const int threads = renderThreads();
    if (!splits(count, pixels, align, threads)) {
        body(context, 0, count);
        return;
    }
    Pool& p = pool();
    ensureWorkers(p, threads - 1);
    const int bands = bandCount(count, align, threads);
    std::uint32_t generation = 0;
    {
        std::lock_guard lock(p.mutex);
        if (p.busy) {
            // Another thread's operation holds the pool (a picture rendered on a test's thread
            // beside the main thread's): this one runs here rather than wait.
            generation = 0;
        } else {
            p.busy = true;
            generation = ++p.generation;
            if (generation == 0) {
                generation = ++p.generation; // 0 stands for "not handed out"
            }
            p.body = body;
            p.context = context;
            p.count = count;
            p.align = align;
            p.bands = bands;
            p.done.store(0, std::memory_order_relaxed);
            p.ticket.store(std::uint64_t(generation) << 32, std::memory_order_release);
        }
    }
    if (generation == 0) {
        body(context, 0, count);
        return;
    }
    const auto postFrom = std::chrono::steady_clock::now();
    if (wakesByCondition()) {
        p.wake.notify_all();
    } else {
        p.posted.store(generation, std::memory_order_release);
        p.posted.notify_all();
    }
    const auto posted = std::chrono::steady_clock::now();
    handOffPost.fetch_add(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(posted - postFrom).count()),
                          std::memory_order_relaxed);
    inBand = true;
    work(p, generation, body, context, count, align, bands);
    inBand = false;
    const auto waitFrom = std::chrono::steady_clock::now();
    if (!wakesByCondition()) {
        for (int d = p.done.load(std::memory_order_acquire); d != bands; d = p.done.load(std::memory_order_acquire)) {
            p.done.wait(d, std::memory_order_acquire);
        }
    }
    std::unique_lock lock(p.mutex);
    p.finished.wait(lock, [&] { return p.done.load(std::memory_order_acquire) == bands; });
    handOffs.fetch_add(1, std::memory_order_relaxed);
    handOffWait.fetch_add(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - waitFrom)
                                            .count()),
                          std::memory_order_relaxed);
    p.busy = false;
    p.body = nullptr;
    p.context = nullptr;
}

BandHandOffs bandHandOffs() {
    return {handOffs.load(std::memory_order_relaxed), handOffWait.load(std::memory_order_relaxed),
            handOffPost.load(std::memory_order_relaxed)};
}

void fillPixels(QImage& image, const QRect& rect, std::uint32_t pixel) {
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty()) {
        return;
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Memory alone: half the pixels' weight (see kBandedPixels).
    forBands(r.height(), std::uint64_t(r.width()) * std::uint64_t(r.height()) / 2, 1, [&](int from, int to) {
        for (int y = r.top() + from; y < r.top() + to; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(bits + qsizetype(y) * stride) + r.x();
            if (pixel == 0) {
                std::memset(row, 0, std::size_t(r.width()) * 4);
            } else {
                std::fill_n(row, r.width(), pixel);
            }
        }
    });
}

namespace {

// What a drawing in bands needs of the painter it stands in for (see drawInBands).
struct BandableDrawing {
    QImage* image = nullptr;
    QTransform toDevice;
    QRect covered;
    std::optional<QRect> exactClip;
    std::optional<QRegion> systemClip;
};

std::optional<BandableDrawing> bandable(QPainter& painter, const QRectF& target) {
    auto* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) {
        return std::nullopt;
    }
    // Each band draws through a painter of its own on the whole image (a header over the same
    // memory), clipped to the band's rows: the device's coordinates are the painter's own, so a
    // place on half a pixel rounds as in one drawing whole. A turn or a shear is left whole.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale) {
        return std::nullopt;
    }
    const QRectF onDevice = toDevice.mapRect(target);
    // Every device pixel the drawing can touch, with a row to spare either side.
    QRect covered = onDevice.toAlignedRect().adjusted(0, -1, 0, 1).intersected(image->rect());
    // The bands are drawn without the painter's clip, so it must not cut into what is drawn, or be
    // known exactly: a rectangle on whole pixels (its bounds and its region the same), which each
    // band then clips to itself. Otherwise it must hold the covered pixels with two to spare (the
    // region the painter reports is the clip's rounded form); at an edge of the image it needs
    // nothing to spare when its bounds reach that edge or beyond (however it rounds, it keeps the
    // edge's pixels): a window-wide raster under the window's own clip.
    std::optional<QRect> exactClip;
    QRect around = covered.adjusted(-2, -2, 2, 2);
    if (painter.hasClipping()) {
        const QRegion region = toDevice.map(painter.clipRegion());
        const QRectF bounds = toDevice.mapRect(painter.clipBoundingRect());
        // A rectangle (one in the region reported) whose bounds lie on whole pixels: those bounds
        // (the region, rounded in the painter's own coordinates, may be a pixel off them).
        auto integral = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
        const QRect reported = region.boundingRect();
        const QRect exact(QPoint(int(std::lround(bounds.left())), int(std::lround(bounds.top()))),
                          QPoint(int(std::lround(bounds.right())) - 1, int(std::lround(bounds.bottom())) - 1));
        if (region.rectCount() == 1 && integral(bounds.left()) && integral(bounds.top()) && integral(bounds.right()) &&
            integral(bounds.bottom()) && std::abs(exact.left() - reported.left()) <= 1 &&
            std::abs(exact.top() - reported.top()) <= 1 && std::abs(exact.right() - reported.right()) <= 1 &&
            std::abs(exact.bottom() - reported.bottom()) <= 1) {
            exactClip = exact;
            covered = covered.intersected(*exactClip);
        } else {
            const QRect device = image->rect();
            if (covered.left() == device.left() && bounds.left() <= device.left()) {
                around.setLeft(device.left());
            }
            if (covered.top() == device.top() && bounds.top() <= device.top()) {
                around.setTop(device.top());
            }
            if (covered.right() == device.right() && bounds.right() >= device.right() + 1) {
                around.setRight(device.right());
            }
            if (covered.bottom() == device.bottom() && bounds.bottom() >= device.bottom() + 1) {
                around.setBottom(device.bottom());
            }
            if (!QRegion(around).subtracted(region).isEmpty()) {
                return std::nullopt;
            }
        }
    }
    // A widget's paint is clipped by the engine's system clip (the region the window repaints, in
    // device pixels), which the bands' own painters do not have: each band clips to it itself, so
    // a window's paint draws in bands as an image does (its clip holds whole pixels, as a band's
    // does). MARIVOLT_NO_BANDS_IN_PAINT=1 leaves any drawing the system clip cuts into whole, as
    // before, to measure it.
    static const bool systemClipOff = platform::foundation::environmentSwitch("MARIVOLT_NO_BANDS_IN_PAINT");
    std::optional<QRegion> systemClip;
    if (const QRegion system = engine->systemClip(); !system.isEmpty() && !QRegion(around).subtracted(system).isEmpty()) {
        if (systemClipOff) {
            return std::nullopt;
        }
        covered = covered.intersected(system.boundingRect());
        systemClip = system;
    }
    if (covered.isEmpty()) {
        return std::nullopt;
    }
    return BandableDrawing{image, toDevice, covered, exactClip, systemClip};
}

} // namespace

bool drawInBands(QPainter& painter, const QRectF& target, void (*draw)(void*, QPainter&), void* context) {
    const int threads = renderThreads();
    if (threads <= 1 || inBand) {
        return false;
    }
    const auto found = bandable(painter, target);
    if (!found) {
        return false;
    }
    QImage* const image = found->image;
    const QTransform& toDevice = found->toDevice;
    const QRect& covered = found->covered;
    const std::optional<QRect>& exactClip = found->exactClip;
    const std::optional<QRegion>& systemClip = found->systemClip;
    const std::uint64_t pixels = std::uint64_t(std::max(covered.width(), 0)) * std::uint64_t(std::max(covered.height(), 0));
    if (!splits(covered.height(), pixels, 1, threads)) {
        return false;
    }
    ++rendererCounters().drawingsInBands;
    if (systemClip) {
        ++rendererCounters().drawingsInBandsUnderSystemClip;
    }
    // The pixels the painter draws into (bits() would detach a shared image from them).
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    const int width = image->width(), height = image->height();
    const QImage::Format format = image->format();
    const auto hints = painter.renderHints();
    const auto mode = painter.compositionMode();
    const double opacity = painter.opacity();
    // MARIVOLT_CHECK_RENDER_BANDS=1 draws each such drawing again whole over a copy of what the
    // image held and reports where the two differ, to look for a drawing the bands change.
    QImage before;
    if (checksBands()) {
        before = image->copy();
    }
    // The bands' clip: their rows, across the painter's exact clip or the whole width.
    const int clipLeft = exactClip ? exactClip->left() : 0;
    const int clipWidth = exactClip ? exactClip->width() : width;
    forBands(covered.height(), pixels, 1, [&](int from, int to) {
        QImage whole(bits, width, height, stride, format);
        QPainter q(&whole);
        const QRect band(clipLeft, covered.top() + from, clipWidth, to - from);
        if (systemClip) {
            q.setClipRegion(systemClip->intersected(band));
        } else {
            q.setClipRect(band);
        }
        q.setRenderHints(hints);
        q.setCompositionMode(mode);
        q.setOpacity(opacity);
        q.setWorldTransform(toDevice);
        draw(context, q);
    });
    if (!before.isNull()) {
        QPainter q(&before);
        QRegion clip(before.rect());
        if (exactClip) {
            clip = QRegion(*exactClip);
        }
        if (systemClip) {
            clip = clip.intersected(*systemClip);
        }
        if (exactClip || systemClip) {
            q.setClipRegion(clip);
        }
        q.setRenderHints(hints);
        q.setCompositionMode(mode);
        q.setOpacity(opacity);
        q.setWorldTransform(toDevice);
        draw(context, q);
        q.end();
        for (int y = 0; y < before.height(); ++y) {
            if (std::memcmp(before.constScanLine(y), image->constScanLine(y), std::size_t(width) * 4) != 0) {
                qWarning("render bands: a drawing in bands differs from it drawn whole at row %d (composition %d, "
                         "opacity %g, to the device %g %g %g %g %g %g, drawn over %g %g %g x %g)",
                         y, int(mode), opacity, toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(),
                         toDevice.dx(), toDevice.dy(), target.x(), target.y(), target.width(), target.height());
                break;
            }
        }
    }
    return true;
}

bool drawStretchedImageInBands(QPainter& painter, const QRectF& target, const QImage& image) {
    // MARIVOLT_STRETCHED_IMAGES_WHOLE=1 leaves every stretched image whole, as before, to measure it.
    static const bool wholeOnly = platform::foundation::environmentSwitch("MARIVOLT_STRETCHED_IMAGES_WHOLE");
    const int threads = renderThreads();
    if (wholeOnly || threads <= 1 || inBand || image.isNull() ||
        !painter.testRenderHint(QPainter::SmoothPixmapTransform) || !target.isValid()) {
        return false;
    }
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0)) {
        return false;
    }
    // Under a scale the sampling of each device pixel follows from the transform alone, and
    // the edges' coverage is whole only where they lie on whole device pixels: elsewhere Qt's
    // rasterizer works out coverage in chunks of rows that start where the clip begins, which a
    // band's clip moves.
    const QRectF onDevice = toDevice.mapRect(target);
    auto wholeValue = [](double v) { return std::isfinite(v) && v == std::round(v); };
    if (!wholeValue(onDevice.left()) || !wholeValue(onDevice.top()) || !wholeValue(onDevice.right()) ||
        !wholeValue(onDevice.bottom())) {
        return false;
    }
    // Each band draws its rows a few dozen at a time: Qt hands a drawing of more rows than that
    // out to its own thread pool and waits for it, which on the band threads would only queue
    // every band's rows behind the same few pool threads. Each piece is the drawing clipped to
    // its rows, its pixels those of the drawing whole.
    constexpr int kRowsAPiece = 32;
    auto draw = [&](QPainter& q) {
        // The picture through a header of the band's own over its pixels: nothing of the
        // picture's shared data is touched by two bands at once.
        const QImage picture(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
        q.drawImage(target, picture);
    };
    if (!drawInBandsInPieces(painter, target, kRowsAPiece, draw)) {
        return false;
    }
    ++rendererCounters().imagesStretchedInBands;
    return true;
}

bool drawInBandsInPieces(QPainter& painter, const QRectF& target, int rowsAPiece, void (*draw)(void*, QPainter&),
                         void* context) {
    const int threads = renderThreads();
    if (threads <= 1 || inBand || rowsAPiece < 1) {
        return false;
    }
    const auto found = bandable(painter, target);
    if (!found) {
        return false;
    }
    const QRect& covered = found->covered;
    const std::uint64_t pixels = std::uint64_t(covered.width()) * std::uint64_t(covered.height());
    if (!splits(covered.height(), pixels, 1, threads)) {
        return false;
    }
    CompositeBatch::flushFor(painter);
    ++rendererCounters().drawingsInBands;
    if (found->systemClip) {
        ++rendererCounters().drawingsInBandsUnderSystemClip;
    }
    uchar* bits = const_cast<uchar*>(found->image->constBits());
    const qsizetype stride = found->image->bytesPerLine();
    const int width = found->image->width(), height = found->image->height();
    const QImage::Format format = found->image->format();
    const QTransform& toDevice = found->toDevice;
    const auto hints = painter.renderHints();
    const auto mode = painter.compositionMode();
    const double opacity = painter.opacity();
    const int clipLeft = found->exactClip ? found->exactClip->left() : 0;
    const int clipWidth = found->exactClip ? found->exactClip->width() : width;
    // MARIVOLT_CHECK_RENDER_BANDS=1 draws it again whole over a copy of what lay there.
    QImage before;
    if (checksBands()) {
        before = found->image->copy();
    }
    forBands(covered.height(), pixels, 1, [&](int from, int to) {
        QImage whole(bits, width, height, stride, format);
        QPainter q(&whole);
        q.setRenderHints(hints);
        q.setCompositionMode(mode);
        q.setOpacity(opacity);
        for (int row = from; row < to; row += rowsAPiece) {
            const QRect piece(clipLeft, covered.top() + row, clipWidth, std::min(rowsAPiece, to - row));
            q.resetTransform(); // the clip is in device pixels
            if (found->systemClip) {
                q.setClipRegion(found->systemClip->intersected(piece));
            } else {
                q.setClipRect(piece);
            }
            q.setWorldTransform(toDevice);
            draw(context, q);
        }
    });
    if (!before.isNull()) {
        QPainter q(&before);
        QRegion clip(before.rect());
        if (found->exactClip) {
            clip = QRegion(*found->exactClip);
        }
        if (found->systemClip) {
            clip = clip.intersected(*found->systemClip);
        }
        if (found->exactClip || found->systemClip) {
            q.setClipRegion(clip);
        }
        q.setRenderHints(hints);
        q.setCompositionMode(mode);
        q.setOpacity(opacity);
        q.setWorldTransform(toDevice);
        draw(context, q);
        q.end();
        for (int y = 0; y < before.height(); ++y) {
            if (std::memcmp(before.constScanLine(y), found->image->constScanLine(y), std::size_t(width) * 4) != 0) {
                qWarning("render bands: a drawing in bands of pieces differs from it drawn whole at row %d", y);
                break;
            }
        }
    }
    return true;
}


namespace {

thread_local CompositeBatch* innermostBatch = nullptr;

} // namespace

struct CompositeBatch::Item {
    QImage image;
    QPointF at;
    QRectF source; // empty: the whole image
    BandableDrawing place;
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    double opacity = 1;
};

bool CompositeBatch::off() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_SERIAL_COMPOSITES");
    return off;
}

CompositeBatch::CompositeBatch(QPainter& painter) : painter_(painter), outer_(innermostBatch) {
    innermostBatch = this;
}

CompositeBatch::~CompositeBatch() {
    flush();
    innermostBatch = outer_;
}

CompositeBatch* CompositeBatch::current() {
    return innermostBatch;
}

void CompositeBatch::flushFor(QPainter& painter) {
    for (CompositeBatch* b = innermostBatch; b; b = b->outer_) {
        if (&b->painter_ == &painter) {
            b->flush();
        }
    }
}

void CompositeBatch::flushAll() {
    for (CompositeBatch* b = innermostBatch; b; b = b->outer_) {
        b->flush();
    }
}

bool CompositeBatch::add(QPainter& painter, const QRectF& target, const QImage& image, QPointF at, const QRectF& source) {
    if (&painter != &painter_ || off() || inBand || renderThreads() <= 1) {
        return false;
    }
    auto found = bandable(painter, target);
    if (!found) {
        return false;
    }
    const std::uint64_t pixels = std::uint64_t(found->covered.width()) * std::uint64_t(found->covered.height());
    if (pixels >= kBandedPixels) {
        return false; // banded on its own
    }
    if (!items_.empty() && found->image != items_.front().place.image) {
        flush();
    }
    items_.push_back(Item{image, at, source, std::move(*found), painter.renderHints(), painter.compositionMode(),
                          painter.opacity()});
    pixels_ += pixels;
    ++rendererCounters().compositesBatched;
    return true;
}

void CompositeBatch::flush() {
    if (items_.empty()) {
        return;
    }
    std::vector<Item> items = std::move(items_);
    items_.clear();
    const std::uint64_t pixels = pixels_;
    pixels_ = 0;
    QImage* const image = items.front().place.image;
    int top = items.front().place.covered.top(), bottom = items.front().place.covered.bottom();
    for (const Item& item : items) {
        top = std::min(top, item.place.covered.top());
        bottom = std::max(bottom, item.place.covered.bottom());
    }
    if (items.size() > 1) {
        ++rendererCounters().compositeBatches;
    }
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    const int width = image->width(), height = image->height();
    const QImage::Format format = image->format();
    // Each band draws, in the order they were made, the part of every composite in its rows,
    // clipped as drawInBands clips one drawing: every pixel is blended in the same order, with
    // the same rounding, as the composites drawn one after the other.
    forBands(bottom - top + 1, pixels, 1, [&](int from, int to) {
        QImage whole(bits, width, height, stride, format);
        QPainter q(&whole);
        const int bandTop = top + from, bandBottom = top + to - 1;
        for (const Item& item : items) {
            const BandableDrawing& place = item.place;
            if (place.covered.bottom() < bandTop || place.covered.top() > bandBottom) {
                continue;
            }
            const QRect band(place.exactClip ? place.exactClip->left() : 0, bandTop,
                             place.exactClip ? place.exactClip->width() : width, bandBottom - bandTop + 1);
            q.resetTransform(); // the clip is in device pixels, not under the last item's transform
            if (place.systemClip) {
                q.setClipRegion(place.systemClip->intersected(band));
            } else {
                q.setClipRect(band);
            }
            q.setRenderHints(item.hints, true);
            q.setRenderHints(~item.hints, false);
            q.setCompositionMode(item.mode);
            q.setOpacity(item.opacity);
            q.setWorldTransform(place.toDevice);
            if (item.source.isEmpty()) {
                q.drawImage(item.at, item.image);
            } else {
                q.drawImage(item.at, item.image, item.source);
            }
        }
    });
}

} // namespace platform::ui::detail
