#include "Platform/ui/WindowSurface.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowSupport.hpp"

#include <QBackingStore>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QUrl>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>

namespace platform::ui {

using windowsupport::nowSeconds;

namespace {

Event mouseEvent(Event::Type type, const QMouseEvent* e) {
    Event ev;
    ev.type = type;
    ev.locationInWindow = {e->position().x(), e->position().y()};
    ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
    ev.clickCount = type == Event::Type::leftMouseDown || type == Event::Type::rightMouseDown ? 1 : 0;
    ev.timestamp = nowSeconds();
    return ev;
}

/// The time of day in UTC to the millisecond, as the system log writes it, so that the paint
/// log's lines can be set beside the log's.
std::string wallClockText() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03dZ", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  int(ms % 1000));
    return text;
}

/// The calling thread's processor time in milliseconds: beside a paint's wall-clock time, what
/// it waited (for its band threads, or taken off its core) shows.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

/// The process's page faults so far (minor ones: memory touched for the first time, on any
/// thread): beside a paint's time, a paint that faulted in new rasters shows.
long processMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/// MARIVOLT_POISON_RASTERS=1: what a paint drew into the backing store (`region`, in points) is
/// scanned for the poison colour new rasters are filled with. Any such pixel is memory a drawing
/// composed over without clearing or drawing it first: counted, and logged with where it lies.
void reportPoison(const QImage& image, const QRegion& region, double dpr, std::uint64_t paint) {
    std::uint64_t found = 0;
    QRect where;
    for (const QRect& r : region) {
        const QRect device(int(std::floor(r.x() * dpr)), int(std::floor(r.y() * dpr)),
                           int(std::ceil((r.x() + r.width()) * dpr)) - int(std::floor(r.x() * dpr)),
                           int(std::ceil((r.y() + r.height()) * dpr)) - int(std::floor(r.y() * dpr)));
        found += detail::poisonedPixels(image, device, &where);
    }
    if (found == 0) {
        return;
    }
    auto& counters = detail::rendererCounters();
    counters.poisonedPixelsShown += found;
    ++counters.poisonedPaints;
    std::fprintf(stderr, "paint %llu at %s showed %llu poisoned pixels (a raster's memory never cleared) within %dx%d+%d+%d\n",
                 static_cast<unsigned long long>(paint), wallClockText().c_str(), static_cast<unsigned long long>(found),
                 where.width(), where.height(), where.x(), where.y());
}

} // namespace

Window::Surface::Surface(Window& owner) : owner_(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool Window::Surface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && owner_.backingStoreStale_) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void Window::Surface::paintEvent(QPaintEvent* event) {
    const auto eventStart = std::chrono::steady_clock::now();
    const bool stale = std::exchange(owner_.backingStoreStale_, false);
    auto& damage = *owner_.damage_;
    if (owner_.rootView()) {
        owner_.rootView()->layoutSubtreeIfNeeded();
    }
    const auto laidOut = std::chrono::steady_clock::now();
    // Moves since the last redraw are drawn as they stand now: the next redraw repaints where
    // they were, as for any change, and shifts nothing for them.
    owner_.forgetMoves();
    auto shift = std::exchange(damage.shift, std::nullopt);
    damage.unpainted = {};
    // What a turning wheel held is painted now when this paint covers it (else at its release).
    if (!damage.heldLive.isEmpty() && damage.heldLive.subtracted(event->region()).isEmpty()) {
        damage.heldLive = {};
    }
    // The materials the redraws since the last paint touched only from above keep their
    // backdrops; one also touched from beneath makes them again. So does a paint of the whole
    // window that takes the changes waiting for the next redraw (takeWaitingDamage: they count
    // as drawn). A paint of part of the window leaves those changes (a video's next frame, or a
    // layout, that came after the redraw) to the next redraw, which weighs them against the
    // materials as it does any change, so they keep their backdrops here: made again now, a
    // backdrop would read the last paint's finished pixels outside this paint, and would have to
    // be captured whole at the next change beneath it (a page-wide material drawn again whole at
    // the clip's next frame). MARIVOLT_BACKDROPS_REMADE_WHILE_CHANGES_WAIT=1 makes them again, as
    // before.
    static const bool remadeWhileWaiting =
        foundation::environmentSwitch("MARIVOLT_BACKDROPS_REMADE_WHILE_CHANGES_WAIT");
    const bool waiting = damage.changesWait();
    const bool takesWaiting = remadeWhileWaiting || QRegion(rect()).subtracted(event->region()).isEmpty();
    std::vector<const Layer*> standing;
    if (!stale && !damage.full && !(waiting && takesWaiting)) {
        for (auto& weak : damage.backdropsAbove) {
            auto layer = weak.lock();
            if (!layer) {
                continue;
            }
            bool beneath = false;
            for (auto& other : damage.backdropsBeneath) {
                beneath = beneath || other.lock() == layer;
            }
            if (!beneath) {
                standing.push_back(layer.get());
            }
        }
    }
    // Those drawn again only around what changed beneath them read the rest of the window from
    // their kept sources; one also drawn again whole in any of the redraws is captured whole.
    std::vector<const Layer*> inPart;
    for (auto& weak : damage.backdropsInPart) {
        auto layer = weak.lock();
        if (!layer) {
            continue;
        }
        bool whole = false;
        for (auto& other : damage.backdropsWhole) {
            whole = whole || other.lock() == layer;
        }
        if (!whole) {
            inPart.push_back(layer.get());
        }
    }
    damage.backdropsAbove.clear();
    damage.backdropsBeneath.clear();
    damage.backdropsInPart.clear();
    damage.backdropsWhole.clear();
    owner_.standingBackdrops_ = std::move(standing);
    owner_.partlyRedrawnBackdrops_ = std::move(inPart);
    // The backing store still holds the last paint's pixels (an opaque window's paint does not
    // clear them): a clip whose content only moved has its pixels shifted, and only what the
    // redraws asked for inside it is drawn.
    QImage* image = nullptr;
    if (auto* store = backingStore(); store && store->paintDevice() &&
                                      store->paintDevice()->devType() == QInternal::Image) {
        image = static_cast<QImage*>(store->paintDevice());
    }
    const double dpr = devicePixelRatioF();
    QRegion region = event->region();
    double shiftedArea = 0;
    std::optional<Renderer::Options::DeviceShift> deviceShift;
    ++damage.paints;
    if (shift && !stale && owner_.opaque_ && image && image->depth() == 32 && !image->size().isEmpty() &&
        image->size() == damage.paintedSize && image->cacheKey() == damage.paintedKey &&
        QRegion(shift->rect).subtracted(region).isEmpty() &&
        (Window::compositorAppliesOpacity() || owner_.alphaLayer_->presentation().opacity >= 1)) {
        const QRect device(int(std::lround(shift->rect.x() * dpr)), int(std::lround(shift->rect.y() * dpr)),
                           int(std::lround(shift->rect.width() * dpr)), int(std::lround(shift->rect.height() * dpr)));
        const QPoint deviceDelta(int(std::lround(shift->delta.x() * dpr)), int(std::lround(shift->delta.y() * dpr)));
        detail::shiftPixels(*image, device, deviceDelta);
        if (auto clip = shift->clip.lock()) {
            deviceShift = Renderer::Options::DeviceShift{device.x(),      device.y(),      device.width(),
                                                         device.height(), deviceDelta.x(), deviceDelta.y(),
                                                         clip.get()};
        }
        const QRegion kept = QRegion(shift->rect).subtracted(shift->paint);
        for (const QRect& r : kept) {
            shiftedArea += double(r.width()) * r.height();
        }
        region = region.subtracted(kept);
        ++owner_.repaints_.shifts;
        owner_.repaints_.shiftedArea += shiftedArea;
    }
    changesWaiting_ = damage.full || damage.changesWait();
    takeWaitingDamage(region);
    double area = 0;
    for (const QRect& r : region) {
        area += double(r.width()) * r.height();
    }
    auto bounds = region.boundingRect();
    // MARIVOLT_PAINT_DEBUG: the paint's line is written once it is drawn, with how long it took.
    std::string debugLine;
    const auto debugStart = std::chrono::steady_clock::now();
    const double debugCpuStart = windowsupport::paintDebug() ? threadCpuMs() : 0;
    const long debugFaultsStart = windowsupport::paintDebug() ? processMinorFaults() : 0;
    if (windowsupport::paintDebug()) {
        char text[200];
        std::snprintf(text, sizeof text, "paint %llu at %s: %.0f points (%d rectangles) in %dx%d+%d+%d",
                      static_cast<unsigned long long>(damage.paints), wallClockText().c_str(), area,
                      int(region.rectCount()), bounds.width(), bounds.height(), bounds.x(), bounds.y());
        debugLine = text;
        if (shiftedArea > 0) {
            debugLine += ", shifted " + std::to_string(std::lround(shiftedArea));
        }
        debugLine += "; damage: ";
        debugLine += damage.note.empty()
                         ? (stale ? "the stale backing store" : "the window system's (expose, resize)")
                         : damage.note;
    }
    damage.note.clear();
    auto& stats = owner_.repaints_;
    ++stats.paints;
    stats.area += area;
    stats.lastArea = area;
    stats.lastBounds = {double(bounds.x()), double(bounds.y()), double(bounds.width()),
                        double(bounds.height())};
    auto now = core::defaultClock().now();
    const auto bandsBefore = detail::rendererCounters();
    const auto handOffsBefore = detail::bandHandOffs();
    QPainter p(this);
    // Without a compositor to apply the window's opacity, the content is drawn faded.
    double alpha = 1;
    if (!Window::compositorAppliesOpacity()) {
        alpha = owner_.alphaLayer_->presentation(now).opacity;
        owner_.paintedAlpha_ = alpha;
    }
    if (alpha < 1) {
        QImage faded(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        faded.setDevicePixelRatio(dpr);
        faded.fill(Qt::transparent);
        {
            QPainter inner(&faded);
            paintContent(inner, now, nullptr);
        }
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(alpha);
        p.drawImage(QPointF(0, 0), faded);
        damage.paintedSize = {};
        return;
    }
    if (shiftedArea > 0) {
        p.setClipRegion(region);
    }
    paintContent(p, now, &region, deviceShift ? &*deviceShift : nullptr);
    p.end();
    if (image && detail::poisonsRasters()) {
        reportPoison(*image, region, dpr, damage.paints);
    }
    if (image) {
        damage.paintedSize = image->size();
        damage.paintedKey = image->cacheKey();
    }
    if (!debugLine.empty()) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debugStart).count();
        const auto& bands = detail::rendererCounters();
        const double layoutMs = std::chrono::duration<double, std::milli>(laidOut - eventStart).count();
        std::fprintf(stderr,
                     "%s; laid out in %.1f ms, drawn in %.1f ms (%.1f ms of this thread's time), %llu drawings in bands "
                     "(%llu under the paint's clip), %llu hand-offs to the band threads (%.1f ms waited for them, %.1f ms "
                     "waking them), %ld page faults\n",
                     debugLine.c_str(), layoutMs, ms, threadCpuMs() - debugCpuStart,
                     static_cast<unsigned long long>(bands.drawingsInBands - bandsBefore.drawingsInBands),
                     static_cast<unsigned long long>(bands.drawingsInBandsUnderSystemClip -
                                                     bandsBefore.drawingsInBandsUnderSystemClip),
                     static_cast<unsigned long long>(detail::bandHandOffs().operations - handOffsBefore.operations),
                     double(detail::bandHandOffs().waitNanoseconds - handOffsBefore.waitNanoseconds) / 1e6,
                     double(detail::bandHandOffs().postNanoseconds - handOffsBefore.postNanoseconds) / 1e6,
                     processMinorFaults() - debugFaultsStart);
    }
    owner_.prepareAheadSoon();
}

void Window::Surface::paintContent(QPainter& p, core::Clock::TimePoint now, const QRegion* region,
                                   const Renderer::Options::DeviceShift* shift) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // An opaque window whose content paints every pixel needs no background under it.
    bool covered = owner_.opaque_ && owner_.rootView() &&
                   owner_.rootView()->frame().size == graphics::Size{double(width()), double(height())} &&
                   Renderer::coversOpaquely(*owner_.rootView(), now);
    if (!covered && (owner_.opaque_ || owner_.backgroundColor_.alpha > 0)) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), qt::toQColor(owner_.backgroundColor_));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (owner_.rootView()) {
        owner_.rootView()->layoutSubtreeIfNeeded();
        Renderer::Options options;
        options.now = now;
        options.drawsHostedWidgets = false;
        options.usesCaches = owner_.incremental_;
        options.damage = owner_.incremental_ ? region : nullptr;
        if (options.damage && !owner_.standingBackdrops_.empty()) {
            options.standingBackdrops = &owner_.standingBackdrops_;
        }
        if (options.damage && !owner_.partlyRedrawnBackdrops_.empty()) {
            options.partlyRedrawnBackdrops = &owner_.partlyRedrawnBackdrops_;
        }
        // A paint into the backing store that keeps what the last one drew, with no change
        // waiting for a redraw (a layout made by this paint has not reported its damage yet):
        // the group rasters that were whole at the last paint are brought up to date where the
        // damage (and the shift) says.
        const auto& d = *owner_.damage_;
        Renderer::Options::Paint paint;
        if (options.damage && !changesWaiting_ && !d.full && !d.changesWait()) {
            const double dpr = devicePixelRatioF();
            paint = {&owner_, d.paints, int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)), shift};
            options.paint = &paint;
        }
        // A group drawn from its raster resampled while its scale moves is drawn again at the
        // next frame: its raster is made sharp there if the scale held.
        options.sharpensLater = owner_.incremental_;
        Renderer::renderView(p, *owner_.rootView(), options);
        for (const auto& weak : Renderer::takeResampledLayers()) {
            if (auto layer = weak.lock(); layer && layer->window() == &owner_) {
                owner_.sharpenAtNextFrame(*layer);
            }
        }
        // A material that could not be brought up to date in part (its place or size changed
        // under it) read the last paint's pixels outside the damage: it is drawn again whole.
        for (const auto& weak : Renderer::takeMissedPartialBackdrops()) {
            if (auto layer = weak.lock(); layer && layer->window() == &owner_) {
                owner_.redrawAtNextFrame(*layer);
            }
        }
        owner_.partlyRedrawnBackdrops_.clear();
    }
}

void Window::Surface::takeWaitingDamage(const QRegion& region) {
    // MARIVOLT_REPAINT_AFTER_EXPOSE=1 leaves the waiting damage to the next redraw, which then
    // paints it again (a resized window painted whole twice), to measure it.
    static const bool keep = foundation::environmentSwitch("MARIVOLT_REPAINT_AFTER_EXPOSE");
    auto& damage = *owner_.damage_;
    if (keep || !owner_.incremental_ || !changesWaiting_ || !QRegion(rect()).subtracted(region).isEmpty()) {
        return;
    }
    // The layout is done and the moves are damage already: every change noted so far, where it
    // was and where it is, lies inside this paint. A layer that changes again from here on is
    // noted afresh (a new round), and the animations keep their rectangles for the next redraw.
    damage.full = false;
    damage.clearRegion();
    damage.sourced.clear();
    damage.unsourced = {};
    damage.changed.clear();
    damage.deferredLive.clear(); // the pictures that waited are drawn too
    ++damage.round;
}

void Window::Surface::resizeEvent(QResizeEvent* e) {
    // A new size the program did not set: the user resizing through the window system.
    if (!owner_.settingFrame_ && isVisible() && e->oldSize().isValid() && e->oldSize() != e->size()) {
        owner_.noteLiveResize();
    }
    owner_.layoutContent();
    owner_.userResized();
    owner_.didResize();
}

void Window::Surface::moveEvent(QMoveEvent* e) {
    owner_.moved({double(e->oldPos().x()), double(e->oldPos().y())},
                 {double(e->pos().x()), double(e->pos().y())});
}

bool Window::Surface::event(QEvent* e) {
    // The offscreen platform has no pointer of its own: its windows only get the events sent to
    // them.
    const bool pointerOfItsOwn = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (e->type() == QEvent::Enter && pointerOfItsOwn) {
        // The pointer came into the window, perhaps in one jump with no motion after it: the
        // views under it are entered now.
        const auto* enter = static_cast<QEnterEvent*>(e);
        owner_.notePointerOnScreen(enter->globalPosition());
        Event ev;
        ev.type = Event::Type::mouseMoved;
        ev.locationInWindow = {enter->position().x(), enter->position().y()};
        ev.modifierFlags = modifierFlagsForQt(int(enter->modifiers()));
        ev.timestamp = nowSeconds();
        owner_.sendEvent(ev);
    } else if (e->type() == QEvent::Leave && pointerOfItsOwn) {
        owner_.pointerOnScreen_.reset();
        // The pointer left the window for another one or for none (not for a child of its own),
        // even in one jump with no motion near the edge: the views it hovered are left too.
        const QPoint global = QCursor::pos();
        QWidget* under = QApplication::widgetAt(global);
        if (!under || (under != this && !isAncestorOf(under))) {
            const QPoint local = mapFromGlobal(global);
            Event ev;
            ev.type = Event::Type::mouseExited;
            ev.locationInWindow = {double(local.x()), double(local.y())};
            ev.timestamp = nowSeconds();
            owner_.sendEvent(ev);
        }
    }
    if (e->type() == QEvent::WindowDeactivate) {
        owner_.resignedKey();
    } else if (e->type() == QEvent::WindowActivate) {
        owner_.becameKey();
    }
    if (e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show || e->type() == QEvent::Hide) {
        const bool handled = QWidget::event(e);
        owner_.windowStateChanged();
        return handled;
    }
    if (e->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(e);
        auto type = gesture->gestureType();
        if (type == Qt::ZoomNativeGesture || type == Qt::BeginNativeGesture || type == Qt::EndNativeGesture) {
            // A pinch: Qt brackets the zoom steps with begin and end (they come for other
            // gestures too; a pinch view ignores an end without a beginning).
            Event ev;
            ev.type = Event::Type::magnify;
            ev.locationInWindow = {gesture->position().x(), gesture->position().y()};
            ev.modifierFlags = modifierFlagsForQt(int(gesture->modifiers()));
            ev.phase = type == Qt::BeginNativeGesture ? Event::Phase::began
                       : type == Qt::EndNativeGesture ? Event::Phase::ended
                                                      : Event::Phase::changed;
            ev.magnification = type == Qt::ZoomNativeGesture ? gesture->value() : 0;
            ev.timestamp = nowSeconds();
            owner_.sendEvent(ev);
            return true;
        }
        if (type == Qt::SwipeNativeGesture) {
            // Qt gives the fingers' movement; the original platform's deltas point the other
            // way (a swipe to the right is -1).
            const QPointF delta = gesture->delta();
            Event ev;
            ev.type = Event::Type::swipe;
            ev.locationInWindow = {gesture->position().x(), gesture->position().y()};
            ev.modifierFlags = modifierFlagsForQt(int(gesture->modifiers()));
            ev.deltaX = delta.x() > 0 ? -1 : delta.x() < 0 ? 1 : 0;
            ev.deltaY = delta.y() > 0 ? -1 : delta.y() < 0 ? 1 : 0;
            ev.timestamp = nowSeconds();
            owner_.sendEvent(ev);
            return true;
        }
    }
    return QWidget::event(e);
}

void Window::Surface::mousePressEvent(QMouseEvent* e) {
    owner_.notePointerOnScreen(e->globalPosition());
    pressClickCount_ = 1;
    owner_.sendEvent(mouseEvent(
        e->button() == Qt::RightButton ? Event::Type::rightMouseDown : Event::Type::leftMouseDown, e));
}

void Window::Surface::mouseDoubleClickEvent(QMouseEvent* e) {
    owner_.notePointerOnScreen(e->globalPosition());
    // The second press of a double click (Qt sends it in place of a press).
    auto ev = mouseEvent(
        e->button() == Qt::RightButton ? Event::Type::rightMouseDown : Event::Type::leftMouseDown, e);
    ev.clickCount = 2;
    pressClickCount_ = 2;
    owner_.sendEvent(ev);
}

void Window::Surface::mouseReleaseEvent(QMouseEvent* e) {
    owner_.notePointerOnScreen(e->globalPosition());
    auto ev =
        mouseEvent(e->button() == Qt::RightButton ? Event::Type::rightMouseUp : Event::Type::leftMouseUp, e);
    // A release ends the click its press began and counts as that click.
    ev.clickCount = std::exchange(pressClickCount_, 0);
    owner_.sendEvent(ev);
}

void Window::Surface::mouseMoveEvent(QMouseEvent* e) {
    owner_.notePointerOnScreen(e->globalPosition());
    const auto buttons = e->buttons();
    const auto type = buttons & Qt::LeftButton    ? Event::Type::leftMouseDragged
                      : buttons & Qt::RightButton ? Event::Type::rightMouseDragged
                      : buttons != Qt::NoButton   ? Event::Type::otherMouseDragged
                                                  : Event::Type::mouseMoved;
    owner_.sendEvent(mouseEvent(type, e));
}

void Window::Surface::wheelEvent(QWheelEvent* e) {
    owner_.notePointerOnScreen(e->globalPosition());
    const auto received = std::chrono::steady_clock::now();
    owner_.damage_->wheelTurnedAt = received;
    // MARIVOLT_PAINT_DEBUG: when the wheel's event reached the window and how long its handling
    // took, to set beside the paint lines (what a notch waited for before its paint began).
    const std::string receivedText = windowsupport::paintDebug() ? wallClockText() : std::string();
    Event ev;
    ev.type = Event::Type::scrollWheel;
    ev.locationInWindow = {e->position().x(), e->position().y()};
    ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
    // A touchpad's deltas are points; its gesture's begin and end (phased, moving nothing) are
    // its own too, not a mouse wheel's notch.
    ev.hasPreciseScrollingDeltas =
        !e->pixelDelta().isNull() || (e->phase() != Qt::NoScrollPhase && e->angleDelta().isNull());
    auto delta = ev.hasPreciseScrollingDeltas ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
    ev.scrollingDeltaX = delta.x();
    ev.scrollingDeltaY = delta.y();
    switch (e->phase()) {
    case Qt::ScrollBegin:
        ev.phase = Event::Phase::began;
        break;
    case Qt::ScrollUpdate:
        ev.phase = Event::Phase::changed;
        break;
    case Qt::ScrollEnd:
        ev.phase = Event::Phase::ended;
        break;
    case Qt::ScrollMomentum:
        ev.momentumPhase = Event::Phase::changed;
        break;
    default:
        break;
    }
    ev.isDirectionInvertedFromDevice = e->inverted();
    ev.timestamp = nowSeconds();
    owner_.sendEvent(ev);
    if (!receivedText.empty()) {
        const double handled =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - received).count();
        std::fprintf(stderr, "wheel at %s: handled in %.1f ms\n", receivedText.c_str(), handled);
    }
}

void Window::Surface::dragEnterEvent(QDragEnterEvent* e) {
    auto info = draggingInfo(*e);
    if (info.fileURLs.empty() && info.images.empty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction(); // so the moves come; each says whether a target takes it
    owner_.dragMoved(info);
}

void Window::Surface::dragMoveEvent(QDragMoveEvent* e) {
    if (owner_.dragMoved(draggingInfo(*e))) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void Window::Surface::dragLeaveEvent(QDragLeaveEvent*) {
    owner_.dragLeft();
}

void Window::Surface::dropEvent(QDropEvent* e) {
    if (owner_.dropped(draggingInfo(*e))) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void Window::Surface::keyPressEvent(QKeyEvent* e) {
    key(e, Event::Type::keyDown);
}

void Window::Surface::keyReleaseEvent(QKeyEvent* e) {
    key(e, Event::Type::keyUp);
}

void Window::Surface::closeEvent(QCloseEvent* e) {
    e->accept();
    if (auto parent = owner_.sheetParent()) {
        parent->endSheet(owner_);
    }
    foundation::NotificationCenter::defaultCenter().post(Window::willCloseNotification,
                                                         owner_.notificationObject_);
    if (owner_.delegate_) {
        owner_.delegate_->windowWillClose(owner_);
    }
    auto keep = owner_.weak_from_this().lock(); // a view's disappear handler may release the window
    owner_.setClosed(true);
    if (owner_.onClose) {
        owner_.onClose();
    }
}

DraggingInfo Window::Surface::draggingInfo(const QDropEvent& e) {
    DraggingInfo info;
    info.locationInWindow = {e.position().x(), e.position().y()};
    if (const QMimeData* data = e.mimeData()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                info.fileURLs.emplace_back(url.toLocalFile().toStdString());
            }
        }
        if (data->hasImage()) {
            auto image = qvariant_cast<QImage>(data->imageData());
            if (!image.isNull()) {
                info.images.push_back(qt::toImage(image));
            }
        }
    }
    return info;
}

void Window::Surface::key(QKeyEvent* e, Event::Type type) {
    Event ev;
    ev.type = type;
    ev.keyCode = keyCodeForQtKey(e->key());
    ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
    ev.characters = e->text().toStdString();
    ev.isARepeat = e->isAutoRepeat();
    ev.timestamp = nowSeconds();
    owner_.sendEvent(ev);
}

} // namespace platform::ui
