#include "Platform/ui/Window.hpp"

#include "Platform/ui/Application.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Dragging.hpp"
#include "Platform/ui/HostedWidgetView.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Titlebar.hpp"
#include "Platform/ui/ToolTip.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/X11Pictures.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {

namespace {

/// The offscreen platform has no stacking order and says so on every raise() and lower().
bool platformStacks() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

/// The offscreen platform shows nothing: its backing store is read only by screenshots.
bool platformIsOffscreen() {
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    return offscreen;
}

double nowSeconds() {
    return std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
}

Event mouseEvent(Event::Type type, const QMouseEvent* e) {
    Event ev;
    ev.type = type;
    ev.locationInWindow = {e->position().x(), e->position().y()};
    ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
    ev.clickCount = type == Event::Type::leftMouseDown || type == Event::Type::rightMouseDown ? 1 : 0;
    ev.timestamp = nowSeconds();
    return ev;
}

void forEachView(View& view, const std::function<void(View&)>& visit) {
    visit(view);
    auto children = view.subviews();
    for (auto& child : children) {
        forEachView(*child, visit);
    }
}

/// Every live window, for the notification objects that name them.
std::vector<Window*>& liveWindows() {
    static std::vector<Window*> windows;
    return windows;
}

std::uint64_t nextWindowSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

/// What changed since the window last redrew.
struct Window::Damage {
    QRegion region;
    bool full = true;
    std::uint64_t round = 1; // layers note the round their old rectangle was taken in
    std::vector<std::weak_ptr<Layer>> changed;
    /// Layers running layer animations, with the rectangle they covered at the last redraw.
    std::vector<std::pair<std::weak_ptr<Layer>, graphics::Rect>> animating;
};

/// The Qt widget a window draws into and takes its input from.
class Window::Surface final : public QWidget {
public:
    explicit Surface(Window& owner) : owner_(owner) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    /// Watches the native window: an exposed window whose pictures went straight to the server has
    /// an older picture in its backing store, which Qt would otherwise copy back as it stands.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && owner_.backingStoreStale_) {
            update();
        }
        return QWidget::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        owner_.backingStoreStale_ = false;
        const QRegion& region = event->region();
        double area = 0;
        for (const QRect& r : region) {
            area += double(r.width()) * r.height();
        }
        auto bounds = region.boundingRect();
        auto& stats = owner_.repaints_;
        ++stats.paints;
        stats.area += area;
        stats.lastArea = area;
        stats.lastBounds = {double(bounds.x()), double(bounds.y()), double(bounds.width()),
                            double(bounds.height())};
        auto now = core::defaultClock().now();
        QPainter p(this);
        // Without a compositor to apply the window's opacity, the content is drawn faded.
        double alpha = 1;
        if (!Window::compositorAppliesOpacity()) {
            alpha = owner_.alphaLayer_->presentation(now).opacity;
            owner_.paintedAlpha_ = alpha;
        }
        if (alpha < 1) {
            const double dpr = devicePixelRatioF();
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
            return;
        }
        paintContent(p, now, &region);
    }

    void paintContent(QPainter& p, core::Clock::TimePoint now, const QRegion* region) {
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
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
            Renderer::renderView(p, *owner_.rootView(), options);
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        // A new size the program did not set: the user resizing through the window system.
        if (!owner_.settingFrame_ && isVisible() && e->oldSize().isValid() && e->oldSize() != e->size()) {
            owner_.noteLiveResize();
        }
        owner_.layoutContent();
        owner_.userResized();
        owner_.didResize();
    }
    void moveEvent(QMoveEvent* e) override {
        owner_.moved({double(e->oldPos().x()), double(e->oldPos().y())},
                     {double(e->pos().x()), double(e->pos().y())});
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowDeactivate) {
            owner_.resignedKey();
        }
        if (e->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(e);
            auto type = gesture->gestureType();
            if (type == Qt::ZoomNativeGesture || type == Qt::BeginNativeGesture ||
                type == Qt::EndNativeGesture) {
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
    void mousePressEvent(QMouseEvent* e) override {
        owner_.sendEvent(mouseEvent(
            e->button() == Qt::RightButton ? Event::Type::rightMouseDown : Event::Type::leftMouseDown, e));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The second press of a double click (Qt sends it in place of a press).
        auto ev = mouseEvent(
            e->button() == Qt::RightButton ? Event::Type::rightMouseDown : Event::Type::leftMouseDown, e);
        ev.clickCount = 2;
        owner_.sendEvent(ev);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        owner_.sendEvent(mouseEvent(
            e->button() == Qt::RightButton ? Event::Type::rightMouseUp : Event::Type::leftMouseUp, e));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        owner_.sendEvent(mouseEvent(
            e->buttons() & Qt::LeftButton ? Event::Type::leftMouseDragged : Event::Type::mouseMoved, e));
    }
    void wheelEvent(QWheelEvent* e) override {
        Event ev;
        ev.type = Event::Type::scrollWheel;
        ev.locationInWindow = {e->position().x(), e->position().y()};
        ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
        ev.hasPreciseScrollingDeltas = !e->pixelDelta().isNull();
        auto delta =
            ev.hasPreciseScrollingDeltas ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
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
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        auto info = draggingInfo(*e);
        if (info.fileURLs.empty() && info.images.empty()) {
            e->ignore();
            return;
        }
        e->acceptProposedAction(); // so the moves come; each says whether a target takes it
        owner_.dragMoved(info);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (owner_.dragMoved(draggingInfo(*e))) {
            e->acceptProposedAction();
        } else {
            e->ignore();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { owner_.dragLeft(); }
    void dropEvent(QDropEvent* e) override {
        if (owner_.dropped(draggingInfo(*e))) {
            e->acceptProposedAction();
        } else {
            e->ignore();
        }
    }
    void keyPressEvent(QKeyEvent* e) override { key(e, Event::Type::keyDown); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, Event::Type::keyUp); }
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        if (auto parent = owner_.sheetParent()) {
            parent->endSheet(owner_);
        }
        if (owner_.delegate_) {
            owner_.delegate_->windowWillClose(owner_);
        }
        if (owner_.onClose) {
            owner_.onClose();
        }
    }

private:
    static DraggingInfo draggingInfo(const QDropEvent& e) {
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

    void key(QKeyEvent* e, Event::Type type) {
        Event ev;
        ev.type = type;
        ev.keyCode = keyCodeForQtKey(e->key());
        ev.modifierFlags = modifierFlagsForQt(int(e->modifiers()));
        ev.characters = e->text().toStdString();
        ev.isARepeat = e->isAutoRepeat();
        ev.timestamp = nowSeconds();
        owner_.sendEvent(ev);
    }

    Window& owner_;
};

std::shared_ptr<Window> Window::make(graphics::Rect contentRect, std::uint32_t styleMask) {
    return std::shared_ptr<Window>(new Window(contentRect, styleMask));
}

Window::Window(graphics::Rect contentRect, std::uint32_t styleMask)
    : surface_(std::make_unique<Surface>(*this)), styleMask_(styleMask), damage_(std::make_unique<Damage>()),
      notificationObject_("window-" + std::to_string(nextWindowSerial())) {
    alphaLayer_ = Layer::make();
    liveWindows().push_back(this);
    applyFlags();
    setFrame(contentRect, false);
    setContentView(std::make_shared<View>());
    // Made before any video plays, so that pipelines make their pictures where the server reads.
    X11Pictures::shared();
    displayTarget_ = DisplayLink::shared().addTarget([this] { redraw(); });
}

void Window::redraw() {
    applyOpacity(presentedAlphaValue());
    if (rootView()) {
        forEachView(*rootView(), [](View& v) {
            if (auto* hosted = dynamic_cast<HostedWidgetView*>(&v)) {
                hosted->syncWidget();
            }
        });
    }
    auto& d = *damage_;
    if (!incremental_) {
        d.full = false;
        d.region = {};
        d.changed.clear();
        d.animating.clear();
        if (!presentPicture()) {
            surface_->update();
        }
        return;
    }
    if (rootView()) {
        rootView()->layoutSubtreeIfNeeded();
    }
    // Where the changed layers are now (where they were went in as they changed).
    auto changed = std::move(d.changed);
    d.changed.clear();
    ++d.round;
    if (!d.full) {
        for (auto& weak : changed) {
            if (auto layer = weak.lock(); layer && layer->window() == this) {
                addDamage(Renderer::windowRect(*layer));
            }
        }
    }
    // Layer animations move without telling anyone: each redraw repaints where they were at the
    // last one and where they are now, until they end.
    for (auto it = d.animating.begin(); it != d.animating.end();) {
        auto layer = it->first.lock();
        addDamage(it->second);
        if (!layer || layer->window() != this) {
            it = d.animating.erase(it);
            continue;
        }
        it->second = Renderer::windowRect(*layer);
        addDamage(it->second);
        if (!layer->hasAnimations()) {
            it = d.animating.erase(it);
        } else {
            ++it;
        }
    }
    if (!d.full && d.region.isEmpty()) {
        return;
    }
    bool full = d.full || backingStoreStale_;
    QRegion region = std::move(d.region);
    d.region = {};
    if (!full) {
        // A backdrop is made of everything beneath its whole rectangle: damage that touches one
        // repaints all of it (and whatever that in turn touches).
        for (bool grew = true; grew;) {
            grew = false;
            for (Layer* layer : Layer::layersWithBackdrops()) {
                if (layer->window() != this) {
                    continue;
                }
                auto r = Renderer::windowRect(*layer);
                QRect box(int(std::floor(r.origin.x)) - 1, int(std::floor(r.origin.y)) - 1, 0, 0);
                box.setRight(int(std::ceil(r.maxX())) + 1);
                box.setBottom(int(std::ceil(r.maxY())) + 1);
                box = box.intersected(QRect(0, 0, surface_->width(), surface_->height()));
                if (region.intersects(box) && !QRegion(box).subtracted(region).isEmpty()) {
                    region += box;
                    grew = true;
                }
            }
        }
    }
    d.full = false;
    if (presentPicture()) {
        return;
    }
    if (full) {
        surface_->update();
    } else {
        surface_->update(region);
    }
}

void Window::setDrawsIncrementally(bool incremental) {
    if (incremental != incremental_) {
        incremental_ = incremental;
        if (rootView()) {
            forEachView(*rootView(), [](View& v) { v.layer()->discardRenderCache(); });
        }
        setNeedsDisplay();
    }
}

void Window::addDamage(const graphics::Rect& rect) {
    if (damage_->full || rect.isEmpty()) {
        return;
    }
    // A point of slack on each side for antialiased edges that reach past a node's rectangle.
    QRect r(int(std::floor(rect.origin.x)) - 1, int(std::floor(rect.origin.y)) - 1, 0, 0);
    r.setRight(int(std::ceil(rect.maxX())) + 1);
    r.setBottom(int(std::ceil(rect.maxY())) + 1);
    r = r.intersected(QRect(0, 0, surface_->width(), surface_->height()));
    if (!r.isEmpty()) {
        damage_->region += r;
    }
}

void Window::layerWillChange(Layer& layer) {
    auto& d = *damage_;
    if (!incremental_ || d.full || layer.damageMark_ == d.round) {
        return;
    }
    layer.damageMark_ = d.round;
    addDamage(Renderer::windowRect(layer));
    d.changed.push_back(layer.weak_from_this());
}

void Window::layerDidChange(Layer& layer) {
    auto& d = *damage_;
    if (incremental_ && !d.full && layer.damageMark_ != d.round) {
        layer.damageMark_ = d.round;
        d.changed.push_back(layer.weak_from_this());
    }
    if (layer.hasAnimations()) {
        layerAnimates(layer); // it may have started before it came into this window
    }
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::setNeedsRedraw() {
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::layerAnimates(Layer& layer) {
    auto& d = *damage_;
    for (auto& [weak, rect] : d.animating) {
        if (weak.lock().get() == &layer) {
            return;
        }
    }
    d.animating.emplace_back(layer.weak_from_this(), Renderer::windowRect(layer));
}

Window::~Window() {
    liveResizeEnd_.cancel();
    // Sheets still waiting go with their parent (nobody is left to hear their end).
    for (auto& pending : sheets_) {
        pending.window->sheetParent_.reset();
        pending.window->surface_->hide();
    }
    auto& live = liveWindows();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    ToolTips::shared().windowClosing(*this);
    DisplayLink::shared().removeTarget(displayTarget_);
    if (presentedWindow_ != 0) {
        X11Pictures::shared()->forgetWindow(presentedWindow_);
    }
    if (rootView()) {
        rootView()->setWindow(nullptr);
    }
    if (toolbar_) {
        toolbar_->window_.reset();
    }
    onClose = nullptr;
}

void Window::setStyleMask(std::uint32_t mask) {
    styleMask_ = mask;
    applyFlags();
}

void Window::setTitle(const std::string& title) {
    title_ = title;
    surface_->setWindowTitle(QString::fromStdString(title));
    updateTitlebar();
}

View* Window::rootView() const {
    return frameView_ ? static_cast<View*>(frameView_.get()) : contentView_.get();
}

void Window::updateTitlebar() {
    const bool panel = (styleMask_ & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) != 0 ||
                       dynamic_cast<const Panel*>(this) != nullptr;
    const bool wanted = (styleMask_ & StyleMask::titled) && (styleMask_ & StyleMask::fullSizeContentView) &&
                        !panel && !isSheet();
    if (wanted && !frameView_) {
        frameView_ = std::make_shared<WindowFrameView>(*this);
        frameView_->setWindow(this); // first, so the content view never leaves the window
        if (contentView_) {
            frameView_->setContent(contentView_);
        }
        layoutContent();
        surface_->update();
    } else if (!wanted && frameView_) {
        auto frame = std::move(frameView_);
        frameView_.reset();
        if (contentView_) {
            contentView_->removeFromSuperview();
            contentView_->viewWillMoveToWindow(this);
            contentView_->setWindow(this);
        }
        frame->setWindow(nullptr);
        layoutContent();
        surface_->update();
    }
    if (!frameView_) {
        return;
    }
    TitlebarLook look;
    look.height = ownTitlebarHeight();
    look.title = title_;
    look.showsTitle = titleVisibility == TitleVisibility::visible;
    look.transparent = titlebarTransparent_;
    look.separator = !toolbar_ || toolbar_->showsBaselineSeparator();
    look.closable = (styleMask_ & StyleMask::closable) != 0;
    look.miniaturizable = (styleMask_ & StyleMask::miniaturizable) != 0;
    look.resizable = (styleMask_ & StyleMask::resizable) != 0;
    frameView_->apply(look);
}

double Window::ownTitlebarHeight() const {
    if (!frameView_) {
        return 0;
    }
    switch (toolbarStyle.value()) {
    case ToolbarStyle::unified:
        return unifiedTitlebarHeight;
    case ToolbarStyle::unifiedCompact:
        return unifiedCompactTitlebarHeight;
    case ToolbarStyle::automatic:
        return toolbar_ ? unifiedTitlebarHeight : titlebarHeight;
    case ToolbarStyle::expanded:
        break;
    }
    return titlebarHeight;
}

View* Window::titlebarView() const {
    return frameView_ ? frameView_->titlebarView() : nullptr;
}

View* Window::standardWindowButton(WindowButton button) const {
    return frameView_ ? frameView_->button(button) : nullptr;
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
    if (titlebarTransparent_ != transparent) {
        titlebarTransparent_ = transparent;
        updateTitlebar();
    }
}

void Window::setToolbar(std::shared_ptr<Toolbar> toolbar) {
    if (toolbar_ == toolbar) {
        return;
    }
    if (toolbar_) {
        toolbar_->window_.reset();
    }
    toolbar_ = std::move(toolbar);
    if (toolbar_) {
        toolbar_->window_ = weak_from_this();
    }
    updateTitlebar();
}

void Toolbar::setShowsBaselineSeparator(bool shows) {
    if (showsBaselineSeparator_ != shows) {
        showsBaselineSeparator_ = shows;
        if (auto window = window_.lock()) {
            window->updateTitlebar();
        }
    }
}

void Window::setAssociatedObject(const void* key, std::any value) {
    auto it = std::find_if(associated_.begin(), associated_.end(), [&](const auto& e) { return e.first == key; });
    if (!value.has_value()) {
        if (it != associated_.end()) {
            auto released = std::move(it->second); // released after the table no longer lists it
            associated_.erase(it);
        }
        return;
    }
    if (it != associated_.end()) {
        std::swap(it->second, value); // the old value goes when `value` does, after the store
        return;
    }
    associated_.emplace_back(key, std::move(value));
}

const std::any* Window::associatedObject(const void* key) const {
    auto it = std::find_if(associated_.begin(), associated_.end(), [&](const auto& e) { return e.first == key; });
    return it == associated_.end() ? nullptr : &it->second;
}

bool Window::isZoomed() const {
    return zoomedFrom_.has_value() && frame() == zoomedTo_;
}

void Window::zoom() {
    if (isZoomed()) {
        auto back = *zoomedFrom_;
        zoomedFrom_.reset();
        setFrame(back);
        return;
    }
    auto s = screen();
    if (!s) {
        return;
    }
    zoomedFrom_ = frame();
    setFrame(s->visibleFrame());
    zoomedTo_ = frame();
}

void Window::miniaturize() {
    surface_->showMinimized();
}

bool Window::isMiniaturized() const {
    return surface_->isMinimized();
}

bool Window::startSystemMove() {
    auto* handle = surface_->windowHandle();
    return handle && handle->startSystemMove();
}

bool Window::startSystemResize(std::uint32_t edges) {
    auto* handle = surface_->windowHandle();
    if (!handle) {
        return false;
    }
    Qt::Edges qt;
    if (edges & WindowFrameView::left) {
        qt |= Qt::LeftEdge;
    }
    if (edges & WindowFrameView::top) {
        qt |= Qt::TopEdge;
    }
    if (edges & WindowFrameView::right) {
        qt |= Qt::RightEdge;
    }
    if (edges & WindowFrameView::bottom) {
        qt |= Qt::BottomEdge;
    }
    return handle->startSystemResize(qt);
}

void Window::setFrameByUser(graphics::Rect frame) {
    noteLiveResize();
    // A resize the user makes here is asked of the delegate as one through the window system is.
    if (delegate_ && frame.size != this->frame().size) {
        frame.size = delegate_->windowWillResize(*this, frame.size);
    }
    setFrame(frame);
}

void Window::applyFlags() {
    bool visible = surface_->isVisible();
    const bool panel = (styleMask_ & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) != 0 ||
                       dynamic_cast<const Panel*>(this) != nullptr;
    Qt::WindowFlags flags = panel ? Qt::Tool : Qt::Window;
    if (isSheet()) {
        // A sheet hangs from its parent's title bar: a dialog of the parent without a frame.
        flags = Qt::Dialog | Qt::FramelessWindowHint;
    } else if (!(styleMask_ & StyleMask::titled) || (styleMask_ & StyleMask::fullSizeContentView)) {
        // Decorations here cannot hold content: a window whose content reaches under the title
        // bar has no frame from the window system and draws its own title bar.
        flags |= Qt::FramelessWindowHint;
    }
    if (level_ > WindowLevel::normal) {
        flags |= Qt::WindowStaysOnTopHint;
    } else if (level_ <= WindowLevel::desktopIcon) {
        flags |= Qt::WindowStaysOnBottomHint;
    }
    if (ignoresMouse_) {
        flags |= Qt::WindowTransparentForInput;
    }
    if (!canBecomeKey()) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    surface_->setWindowFlags(flags);
    surface_->setAttribute(Qt::WA_ShowWithoutActivating,
                           !canBecomeKey() || (styleMask_ & StyleMask::nonactivatingPanel));
    surface_->setAttribute(Qt::WA_TranslucentBackground, !opaque_);
    // An opaque window paints every pixel itself: no system background is filled first.
    surface_->setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    surface_->setAcceptDrops(true);
    updateTitlebar();
    if (visible) {
        applyNativeHints();
        surface_->show();
    }
}

void Window::applyNativeHints() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) {
        return;
    }
    auto* c = x11->connection();
    auto id = xcb_window_t(surface_->winId());
    bool desktopLevel = level_ <= WindowLevel::desktopIcon;
    const char* type = desktopLevel                              ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                       : (styleMask_ & StyleMask::utilityWindow) ? "_NET_WM_WINDOW_TYPE_UTILITY"
                                                                 : "_NET_WM_WINDOW_TYPE_NORMAL";
    xcb_atom_t typeAtom = atom(c, type);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &typeAtom);

    std::vector<xcb_atom_t> states;
    if (desktopLevel)
        states.push_back(atom(c, "_NET_WM_STATE_BELOW"));
    if (level_ > WindowLevel::normal)
        states.push_back(atom(c, "_NET_WM_STATE_ABOVE"));
    if (collectionBehavior_ & CollectionBehavior::canJoinAllSpaces || desktopLevel) {
        states.push_back(atom(c, "_NET_WM_STATE_STICKY"));
    }
    if (collectionBehavior_ & CollectionBehavior::ignoresCycle || desktopLevel) {
        states.push_back(atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
        states.push_back(atom(c, "_NET_WM_STATE_SKIP_PAGER"));
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    if (collectionBehavior_ & CollectionBehavior::canJoinAllSpaces || desktopLevel) {
        std::uint32_t all = 0xFFFFFFFF;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                            1, &all);
    }
    xcb_flush(c);
}

graphics::Rect Window::frame() const {
    auto g = surface_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void Window::setFrame(graphics::Rect frame, bool display) {
    frame = frame.standardized();
    frame.size.width = std::max(frame.size.width, minSize_.width);
    frame.size.height = std::max(frame.size.height, minSize_.height);
    settingFrame_ = true;
    surface_->setGeometry(int(std::lround(frame.origin.x)), int(std::lround(frame.origin.y)),
                          int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
    settingFrame_ = false;
    layoutContent();
    if (display) {
        surface_->update();
    }
}

void Window::setMinSize(graphics::Size size) {
    minSize_ = size;
    applyMinimumSize();
}

void Window::setContentMinSize(graphics::Size size) {
    contentMinSize_ = size;
    applyMinimumSize();
}

void Window::applyMinimumSize() {
    // Frames and content are one rectangle here: the larger of the two minimums holds.
    surface_->setMinimumSize(int(std::lround(std::max(minSize_.width, contentMinSize_.width))),
                             int(std::lround(std::max(minSize_.height, contentMinSize_.height))));
}

void Window::noteLiveResize() {
    liveResize_ = true;
    liveResizeEnd_.cancel();
    std::weak_ptr<Window> weak = weak_from_this();
    liveResizeEnd_ = core::defaultClock().callAfter(std::chrono::milliseconds(300), [weak] {
        core::MainExecutor::shared().post([weak] {
            if (auto self = weak.lock()) {
                self->liveResize_ = false;
            }
        });
    });
}

void Window::userResized() {
    if (settingFrame_ || !delegate_) {
        return;
    }
    const auto proposed = frame().size;
    const auto wanted = delegate_->windowWillResize(*this, proposed);
    if (wanted != proposed) {
        settingFrame_ = true;
        surface_->resize(int(std::lround(wanted.width)), int(std::lround(wanted.height)));
        settingFrame_ = false;
        layoutContent();
    }
}

void Window::center() {
    auto s = screen();
    if (!s) {
        return;
    }
    const auto area = s->visibleFrame();
    auto f = frame();
    f.origin.x = area.origin.x + (area.size.width - f.size.width) / 2;
    f.origin.y = area.origin.y + (area.size.height - f.size.height) / 2;
    setFrame(f, false);
}

std::shared_ptr<Screen> Window::screen() const {
    auto f = frame();
    std::shared_ptr<Screen> best;
    double bestArea = 0;
    for (auto& s : Screen::screens()) {
        double area = s->frame().intersection(f).area();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best ? best : Screen::main();
}

void Window::setScreen(const std::shared_ptr<Screen>& screen, bool fillScreen) {
    if (!screen || !screen->qscreen()) {
        return;
    }
    surface_->winId(); // the native window must exist to carry its screen
    if (auto* handle = surface_->windowHandle()) {
        handle->setScreen(screen->qscreen());
    }
    if (fillScreen) {
        setFrame(screen->frame());
    }
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (contentView_ == view) {
        return;
    }
    if (contentView_ && contentView_->superview()) {
        contentView_->removeFromSuperview(); // out of the frame view
    } else if (contentView_) {
        if (firstResponder_ && firstResponder_->isDescendant(contentView_.get())) {
            firstResponder_ = nullptr;
        }
        contentView_->viewWillMoveToWindow(nullptr);
        contentView_->setWindow(nullptr);
    }
    contentView_ = std::move(view);
    if (contentView_ && frameView_) {
        // Beneath the title bar the window draws itself, reaching the top edge.
        contentView_->setAutoresizingMask(View::widthSizable | View::heightSizable);
        frameView_->setContent(contentView_);
        layoutContent();
    } else if (contentView_) {
        contentView_->removeFromSuperview();
        contentView_->viewWillMoveToWindow(this);
        contentView_->setAutoresizingMask(View::widthSizable | View::heightSizable);
        layoutContent();
        contentView_->setWindow(this);
    }
    surface_->update();
}

void Window::layoutContent() {
    if (auto* root = rootView()) {
        auto g = surface_->geometry();
        root->setFrame({0, 0, double(g.width()), double(g.height())});
        root->layoutSubtreeIfNeeded();
    }
}

void Window::setBackgroundColor(graphics::Color color) {
    backgroundColor_ = color;
    surface_->update();
}

void Window::setOpaque(bool opaque) {
    if (opaque_ != opaque) {
        opaque_ = opaque;
        surface_->setAttribute(Qt::WA_TranslucentBackground, !opaque_);
        surface_->setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
        surface_->update();
    }
}

double Window::alphaValue() const {
    return alphaLayer_->opacity();
}

void Window::setAlphaValue(double alpha) {
    alphaLayer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
    setNeedsRedraw();
}

double Window::presentedAlphaValue() const {
    return alphaLayer_->presentation().opacity;
}

bool Window::compositorAppliesOpacity() {
    // Asked of the server once: a compositing manager that starts later is not noticed.
    static const bool applies = [] {
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
            return false;
        }
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        auto* c = x11 ? x11->connection() : nullptr;
        if (!c) {
            return false;
        }
        // A compositing manager owns the selection _NET_WM_CM_S<screen> of the screen it composites.
        auto selection = atom(c, "_NET_WM_CM_S0");
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }();
    return applies;
}

void Window::applyOpacity(double shown) {
    if (shown == paintedAlpha_) {
        return;
    }
    if (compositorAppliesOpacity()) {
        surface_->setWindowOpacity(shown); // _NET_WM_WINDOW_OPACITY, for the compositor
        paintedAlpha_ = shown;
    } else {
        damage_->full = true; // the content is drawn faded: all of it again
    }
}

void Window::setLevel(int level) {
    if (level_ != level) {
        level_ = level;
        applyFlags();
    }
}

void Window::setCollectionBehavior(std::uint32_t behavior) {
    collectionBehavior_ = behavior;
    if (surface_->testAttribute(Qt::WA_WState_Created)) {
        applyNativeHints();
    }
}

void Window::setIgnoresMouseEvents(bool ignores) {
    if (ignoresMouse_ != ignores) {
        ignoresMouse_ = ignores;
        applyFlags();
    }
}

bool Window::canBecomeKey() const {
    return (styleMask_ & StyleMask::titled) != 0;
}

bool Window::canBecomeMain() const {
    return canBecomeKey();
}

bool Window::isKeyWindow() const {
    // The offscreen platform focuses every window it shows, whatever its hints say.
    return canBecomeKey() && surface_->isActiveWindow();
}

void Window::orderFront() {
    const bool wasVisible = surface_->isVisible();
    const auto wanted = frame();
    if (!wasVisible) {
        applyFlags(); // a subclass's canBecomeKey() is known only now
    }
    surface_->winId();
    applyNativeHints();
    surface_->show();
    // A frame set while hidden is the frame shown: some platforms move a window by its frame
    // margins as it first appears.
    if (!wasVisible && frame() != wanted) {
        setFrame(wanted, false);
    }
    if (!platformStacks()) {
        return;
    }
    if (level_ > WindowLevel::desktopIcon) {
        surface_->raise();
    } else {
        surface_->lower();
    }
}

void Window::orderBack() {
    if (!surface_->isVisible()) {
        applyFlags();
    }
    surface_->winId();
    applyNativeHints();
    surface_->show();
    if (platformStacks()) {
        surface_->lower();
    }
}

void Window::orderOut() {
    surface_->hide();
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    if (canBecomeKey()) {
        surface_->activateWindow();
    }
}

void Window::close() {
    ToolTips::shared().windowClosing(*this);
    bool wasVisible = surface_->isVisible();
    // A sheet that closes ends; a window that closes ends its sheets first.
    if (auto parent = sheetParent()) {
        parent->endSheet(*this);
    }
    while (!sheets_.empty()) {
        endSheet(*sheets_.back().window);
    }
    if (wasVisible && delegate_) {
        delegate_->windowWillClose(*this);
    }
    surface_->hide();
    if (wasVisible && onClose) {
        onClose();
    }
}

bool Window::isVisible() const {
    return surface_->isVisible();
}

bool Window::makeFirstResponder(View* view) {
    if (view == firstResponder_) {
        return true;
    }
    if (view && (!view->acceptsFirstResponder() || view->window() != this)) {
        return false;
    }
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) {
        return false;
    }
    firstResponder_ = nullptr;
    if (view && !view->becomeFirstResponder()) {
        return false;
    }
    firstResponder_ = view;
    return true;
}

void Window::noResponderFor(const Event& event) {
    if (event.type == Event::Type::keyDown && event.keyCode == KeyCode::escape) {
        cancelOperation();
    }
}

void Window::cancelOperation() {}

void Window::swipe(const Event& event) {
    if (delegate_) {
        delegate_->swipe(event);
    }
}

bool Window::blockedBySheet(const Event& event) const {
    // While a sheet is attached the parent takes no input; the pointer merely leaving is kept.
    return !sheets_.empty() && event.type != Event::Type::mouseExited;
}

namespace {
Window* dispatchingWindow = nullptr;
} // namespace

Window* Window::currentEventWindow() {
    return dispatchingWindow;
}

void Window::sendEvent(const Event& event) {
    if (blockedBySheet(event)) {
        return;
    }
    struct Current {
        Window* saved;
        explicit Current(Window* w) : saved(std::exchange(dispatchingWindow, w)) {}
        ~Current() { dispatchingWindow = saved; }
    } current(this);
    if (Application::exists()) {
        auto passed = Application::shared().runLocalMonitors(event);
        if (passed) {
            ToolTips::shared().observe(*this, *passed);
            dispatchEvent(*passed);
        }
        return;
    }
    ToolTips::shared().observe(*this, event);
    dispatchEvent(event);
}

void Window::dispatchEvent(const Event& event) {
    using T = Event::Type;
    switch (event.type) {
    case T::keyDown:
    case T::keyUp:
        if (event.type == T::keyDown && performKeyEquivalent(event)) {
            return;
        }
        if (firstResponder_) {
            event.type == T::keyDown ? firstResponder_->keyDown(event) : firstResponder_->keyUp(event);
        } else {
            noResponderFor(event);
        }
        return;
    case T::mouseMoved:
        updateTracking(event);
        return;
    case T::mouseEntered:
    case T::mouseExited:
        return;
    case T::magnify:
        if (auto* hit = rootView() ? rootView()->hitTest(event.locationInWindow) : nullptr) {
            auto keep = hit->shared_from_this();
            hit->magnify(event);
        }
        return;
    case T::swipe:
        if (auto* hit = rootView() ? rootView()->hitTest(event.locationInWindow) : nullptr) {
            auto keep = hit->shared_from_this();
            hit->swipe(event);
        } else {
            swipe(event);
        }
        return;
    default:
        deliverMouse(event);
    }
}

void Window::deliverMouse(const Event& event) {
    using T = Event::Type;
    if (!rootView()) {
        return;
    }
    if (event.type == T::leftMouseDragged || event.type == T::leftMouseUp) {
        auto held = mouseDownHold_.lock();
        updateTracking(event);
        if (held && held->window() == this) {
            event.type == T::leftMouseUp ? held->mouseUp(event) : held->mouseDragged(event);
        }
        if (event.type == T::leftMouseUp) {
            mouseDownHold_.reset();
        }
        return;
    }
    auto* hit = rootView()->hitTest(event.locationInWindow);
    if (!hit) {
        noResponderFor(event);
        return;
    }
    auto keep = hit->shared_from_this();
    const bool contextClick =
        event.type == T::rightMouseDown ||
        (event.type == T::leftMouseDown && (event.modifierFlags & ModifierFlags::control));
    if (contextClick) {
        // The menu of the view clicked, or of the nearest view around it that has one.
        for (View* v = hit; v; v = v->superview()) {
            if (auto menu = v->menu()) {
                menu->popUp(v->convertPoint(event.locationInWindow, nullptr), v);
                return;
            }
        }
    }
    switch (event.type) {
    case T::leftMouseDown:
        mouseDownHold_ = keep;
        if (hit->acceptsFirstResponder()) {
            makeFirstResponder(hit);
        }
        hit->mouseDown(event);
        break;
    case T::rightMouseDown:
        hit->rightMouseDown(event);
        break;
    case T::rightMouseUp:
        hit->rightMouseUp(event);
        break;
    case T::scrollWheel:
        hit->scrollWheel(event);
        break;
    default:
        break;
    }
}

// ---- Drags ----

bool DropTargetView::accepts(const DraggingInfo& info) const {
    return std::any_of(draggedTypes.begin(), draggedTypes.end(), [&](DragType t) { return info.has(t); });
}

DropTargetView* Window::dropTargetAt(const DraggingInfo& info) const {
    if (!rootView() || blockedBySheet(Event{})) {
        return nullptr;
    }
    for (View* v = rootView()->hitTest(info.locationInWindow); v; v = v->superview()) {
        if (auto* target = dynamic_cast<DropTargetView*>(v); target && target->accepts(info)) {
            return target;
        }
    }
    return nullptr;
}

bool Window::dragMoved(const DraggingInfo& info) {
    auto* target = dropTargetAt(info);
    auto current = dragTarget_.lock();
    if (current.get() != target) {
        dragTarget_.reset();
        if (current) {
            current->draggingExited();
        }
        if (target && target->draggingEntered(info)) {
            dragTarget_ = std::static_pointer_cast<DropTargetView>(target->shared_from_this());
        }
        return !dragTarget_.expired();
    }
    if (current) {
        current->draggingUpdated(info);
    }
    return current != nullptr;
}

void Window::dragLeft() {
    if (auto current = dragTarget_.lock()) {
        dragTarget_.reset();
        current->draggingExited();
    }
}

bool Window::dropped(const DraggingInfo& info) {
    dragMoved(info);
    auto target = dragTarget_.lock();
    dragTarget_.reset();
    if (!target) {
        return false;
    }
    const bool taken = target->performDragOperation(info);
    target->draggingExited();
    return taken;
}

bool Window::performKeyEquivalent(const Event& event) {
    if (!rootView() ||
        !(event.modifierFlags & (ModifierFlags::command | ModifierFlags::control | ModifierFlags::option))) {
        return false;
    }
    std::vector<std::shared_ptr<Menu>> menus;
    forEachView(*rootView(), [&](View& v) {
        if (v.menu() && !v.isHiddenOrHasHiddenAncestor()) {
            menus.push_back(v.menu());
        }
    });
    for (auto& menu : menus) {
        if (menu->performKeyEquivalent(event)) {
            return true;
        }
    }
    return false;
}

void Window::updateTracking(const Event& event) {
    if (!rootView()) {
        return;
    }
    std::vector<std::pair<std::shared_ptr<View>, TrackingArea>> now;
    forEachView(*rootView(), [&](View& v) {
        if (v.trackingAreas().empty() || v.isHiddenOrHasHiddenAncestor()) {
            return;
        }
        for (auto& area : v.trackingAreas()) {
            auto rect = (area.options & TrackingArea::inVisibleRect) ? v.visibleRect() : area.rect;
            if (v.convertRectToWindow(rect).contains(event.locationInWindow)) {
                now.emplace_back(v.shared_from_this(), area);
            }
        }
    });
    auto previous = inside_;
    auto wasInside = [&](const View* v, std::uint64_t id) {
        return std::any_of(previous.begin(), previous.end(),
                           [&](auto& e) { return e.first.lock().get() == v && e.second == id; });
    };
    auto isInside = [&](const View* v, std::uint64_t id) {
        return std::any_of(now.begin(), now.end(),
                           [&](auto& e) { return e.first.get() == v && e.second.id == id; });
    };
    for (auto& [weak, id] : previous) {
        if (auto v = weak.lock(); v && !isInside(v.get(), id)) {
            auto e = event;
            e.type = Event::Type::mouseExited;
            v->mouseExited(e);
        }
    }
    inside_.clear();
    for (auto& [v, area] : now) {
        inside_.emplace_back(v, area.id);
        if ((area.options & TrackingArea::mouseEnteredAndExited) && !wasInside(v.get(), area.id)) {
            auto e = event;
            e.type = Event::Type::mouseEntered;
            v->mouseEntered(e);
        }
        if ((area.options & TrackingArea::mouseMoved) && event.type == Event::Type::mouseMoved) {
            v->mouseMoved(event);
        }
    }
}

bool Window::presentPicture() {
    // Only a window that shows nothing but one opaque picture of its own size: everything else
    // (fades of a layer, bars, a view on top, child widgets) is drawn through the backing store.
    auto* pictures = X11Pictures::shared();
    bool offscreen = !pictures && platformIsOffscreen();
    if ((!pictures && !offscreen) || !opaque_ || !rootView() || !surface_->isVisible() ||
        surface_->devicePixelRatioF() != 1 || (!compositorAppliesOpacity() && presentedAlphaValue() < 1)) {
        return false; // a faded window without a compositor is drawn faded
    }
    for (auto* child : surface_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) {
            return false;
        }
    }
    rootView()->layoutSubtreeIfNeeded();
    auto picture = Renderer::solePicture(*rootView(), core::defaultClock().now(), 1);
    if (!picture || picture->width() != surface_->width() || picture->height() != surface_->height()) {
        return false;
    }
    if (offscreen) {
        // Nothing shows an offscreen window: the picture the tree holds is what it shows, and the
        // backing store is painted from the tree only when a screenshot or an expose asks for it,
        // so a frame costs no copy per window.
        backingStoreStale_ = true;
        ++picturesPresented_;
        return true;
    }
    auto native = std::uint32_t(surface_->winId());
    if (presentedWindow_ != native) {
        if (presentedWindow_ != 0) {
            pictures->forgetWindow(presentedWindow_);
        }
        if (auto* handle = surface_->windowHandle()) {
            handle->installEventFilter(surface_.get());
        }
        presentedWindow_ = native;
    }
    if (!pictures->present(native, picture)) {
        return false;
    }
    backingStoreStale_ = true;
    ++picturesPresented_;
    return true;
}

void Window::setNeedsDisplay() {
    damage_->full = true;
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

graphics::Image Window::renderImage(double scale) const {
    if (scale <= 0) {
        auto s = screen();
        scale = s ? s->backingScaleFactor() : 1;
    }
    if (!rootView()) {
        return {};
    }
    std::optional<graphics::Color> background;
    if (opaque_ || backgroundColor_.alpha > 0) {
        background = backgroundColor_;
    }
    return Renderer::renderToImage(*rootView(), scale, background);
}

graphics::Image Window::grabScreenImage() const {
    if (!surface_->isVisible()) {
        return {};
    }
    auto* qscreen = surface_->screen();
    if (!qscreen) {
        return {};
    }
    if (backingStoreStale_ && platformIsOffscreen()) {
        surface_->repaint(); // the pictures it was handed, never painted yet
    }
    auto pixmap = qscreen->grabWindow(surface_->winId());
    return qt::toImage(pixmap.toImage());
}

std::uint64_t Window::windowNumber() const {
    return std::uint64_t(surface_->winId());
}

QWidget* Window::surface() const {
    return surface_.get();
}

// ---- Sheets and child windows ----

bool Window::beginSheet(std::shared_ptr<Window> sheet, std::function<void(long)> completion) {
    if (!sheet || sheet.get() == this || sheet->isSheet() || !sheet->sheets_.empty()) {
        return false;
    }
    for (auto p = sheetParent(); p; p = p->sheetParent()) {
        if (p == sheet) {
            return false;
        }
    }
    sheet->sheetParent_ = weak_from_this();
    sheets_.push_back(PendingSheet{sheet, std::move(completion)});
    if (sheets_.size() == 1) {
        showSheet(*sheet);
    }
    return true;
}

void Window::showSheet(Window& sheet) {
    sheet.surface_->hide();
    sheet.applyFlags();
    sheet.surface_->setWindowModality(Qt::WindowModal);
    surface_->winId();
    sheet.surface_->winId();
    if (auto* handle = sheet.surface_->windowHandle()) {
        handle->setTransientParent(surface_->windowHandle());
    }
    placeSheet(sheet);
    sheet.makeKeyAndOrderFront();
}

void Window::placeSheet(Window& sheet) {
    const auto parent = frame();
    auto f = sheet.frame();
    f.origin.x = parent.origin.x + std::round((parent.size.width - f.size.width) / 2);
    f.origin.y = parent.origin.y + ownTitlebarHeight();
    sheet.setFrame(f, false);
}

void Window::endSheet(Window& sheet, long returnCode) {
    auto it = std::find_if(sheets_.begin(), sheets_.end(),
                           [&](const PendingSheet& p) { return p.window.get() == &sheet; });
    if (it == sheets_.end()) {
        return;
    }
    const bool wasAttached = it == sheets_.begin();
    auto ended = std::move(*it);
    sheets_.erase(it);
    auto& w = *ended.window;
    w.surface_->hide();
    w.sheetParent_.reset();
    if (auto* handle = w.surface_->windowHandle()) {
        handle->setTransientParent(nullptr);
    }
    w.surface_->setWindowModality(Qt::NonModal);
    w.applyFlags();
    auto keep = shared_from_this();
    if (ended.completion) {
        ended.completion(returnCode);
    }
    foundation::NotificationCenter::defaultCenter().post(didEndSheetNotification, notificationObject_);
    if (wasAttached && !sheets_.empty() && !sheets_.front().window->isVisible()) {
        showSheet(*sheets_.front().window);
    }
}

std::shared_ptr<Window> Window::attachedSheet() const {
    return sheets_.empty() ? nullptr : sheets_.front().window;
}

std::vector<std::shared_ptr<Window>> Window::sheets() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& s : sheets_) {
        out.push_back(s.window);
    }
    return out;
}

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
    if (!child || child.get() == this) {
        return;
    }
    if (auto old = child->parentWindow()) {
        old->removeChildWindow(*child);
    }
    child->parent_ = weak_from_this();
    children_.push_back(child);
    if (level_ > child->level_) {
        child->setLevel(level_);
    }
}

void Window::removeChildWindow(Window& child) {
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [&](const std::weak_ptr<Window>& w) {
                                       auto c = w.lock();
                                       return !c || c.get() == &child;
                                   }),
                    children_.end());
    if (child.parent_.lock().get() == this) {
        child.parent_.reset();
    }
}

std::vector<std::shared_ptr<Window>> Window::childWindows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : children_) {
        if (auto c = w.lock()) {
            out.push_back(c);
        }
    }
    return out;
}

void Window::moved(graphics::Point from, graphics::Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    if (dx == 0 && dy == 0) {
        return;
    }
    for (auto& child : childWindows()) {
        auto f = child->frame();
        f.origin.x += dx;
        f.origin.y += dy;
        child->setFrame(f, false);
    }
    if (auto sheet = attachedSheet()) {
        placeSheet(*sheet);
    }
}

void Window::didResize() {
    if (auto sheet = attachedSheet()) {
        placeSheet(*sheet);
    }
    if (delegate_) {
        delegate_->windowDidResize(*this);
    }
}

void Window::resignedKey() {
    if (delegate_) {
        delegate_->windowDidResignKey(*this);
    }
}

Window* Window::windowForQWindow(const QWindow* window) {
    if (!window) {
        return nullptr;
    }
    for (auto* w : liveWindows()) {
        if (w->surface_->windowHandle() == window) {
            return w;
        }
    }
    return nullptr;
}

// ---- Panels ----

std::shared_ptr<Panel> Panel::make(graphics::Rect contentRect, std::uint32_t styleMask) {
    return std::shared_ptr<Panel>(new Panel(contentRect, styleMask));
}

Panel::Panel(graphics::Rect contentRect, std::uint32_t styleMask) : Window(contentRect, styleMask) {
    setOpaque(false);
    setBackgroundColor(graphics::Color::sRGB(0, 0, 0, 0));
    setHasShadow(true);
    applyFlags(); // the panel's own key rules, now that they are known
}

void Panel::setBecomesKey(bool becomesKey) {
    if (becomesKey_ != becomesKey) {
        becomesKey_ = becomesKey;
        applyFlags();
    }
}

void Panel::setFloatingPanel(bool floating) {
    setLevel(floating ? WindowLevel::floating : WindowLevel::normal);
}

void Panel::cancelOperation() {
    if (onCancel) {
        auto cancel = onCancel;
        cancel();
    }
}

std::shared_ptr<Window> Window::windowForNotificationObject(const std::string& object) {
    for (auto* w : liveWindows()) {
        if (w->notificationObject_ == object) {
            return w->weak_from_this().lock();
        }
    }
    return nullptr;
}

} // namespace platform::ui
