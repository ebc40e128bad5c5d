#pragma once

#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/WindowFrameHost.hpp"

#include <any>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPointF;
class QWidget;
class QWindow;

namespace platform::ui {

class DropTargetView;
struct DraggingInfo;
class Layer;
class Menu;
class MenuBarView;
class Screen;
class Toolbar;
class View;
class Window;
class WindowFrameView;

/// What a window asks of its owner (the window controller): whether a size the user drags to is
/// acceptable, that it is about to close, and the events that reach the end of its responder chain.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    /// The size to use when the user resizes the window to `proposed`.
    virtual graphics::Size windowWillResize(Window& window, graphics::Size proposed) {
        (void)window;
        return proposed;
    }
    /// Before the window closes (by close() or by the user).
    virtual void windowWillClose(Window& window) { (void)window; }
    /// A swipe that no view took.
    virtual void swipe(const Event& event) { (void)event; }
    /// After the window's size changed (by the user, the window system or setFrame).
    virtual void windowDidResize(Window& window) { (void)window; }
    /// After the window stopped being the key window.
    virtual void windowDidResignKey(Window& window) { (void)window; }
    /// After the window became the key window.
    virtual void windowDidBecomeKey(Window& window) { (void)window; }
};

/// How the title bar shows the window's title, and how a toolbar joins it; kept as the window's
/// flags (the window system here draws its own title bar).
enum class TitleVisibility { visible, hidden };
enum class ToolbarStyle { automatic, expanded, unified, unifiedCompact };

/// Window levels, as the original platform numbers them: higher levels stay above lower ones.
/// Every level up to desktopIcon is a desktop level here (behind every other window).
namespace WindowLevel {
/// The lowest level; five below it are kept for the window system.
constexpr int minimum = INT_MIN + 5;
/// The highest level; sixteen above it are kept for the window system.
constexpr int maximum = INT_MAX - 16;
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int modalPanel = 8;
constexpr int utility = 19;
constexpr int mainMenu = 24;
constexpr int statusBar = 25;
constexpr int popUpMenu = 101;
constexpr int overlay = 102;
constexpr int help = 200;
constexpr int dragging = 500;
constexpr int screenSaver = 1000;
constexpr int assistiveTechHigh = 1500;
constexpr int cursor = maximum - 1;
constexpr int backstopMenu = -20;
/// The level of the desktop picture; desktopIcon is that of the icons above it.
constexpr int desktop = minimum + 20;
constexpr int desktopIcon = desktop + 20;
/// Just below the desktop picture.
constexpr int belowDesktop = desktop - 1;
} // namespace WindowLevel

/// A flag of the window's title bar: assigning it redraws the title bar the window draws itself.
template <class T> class TitlebarFlag {
public:
    TitlebarFlag(Window& owner, T value) : owner_(&owner), value_(value) {}
    TitlebarFlag(const TitlebarFlag&) = delete;
    TitlebarFlag& operator=(const TitlebarFlag&) = delete;
    TitlebarFlag& operator=(T value);
    operator T() const { return value_; }
    T value() const { return value_; }
    friend bool operator==(const TitlebarFlag& flag, T value) { return flag.value_ == value; }

private:
    Window* owner_;
    T value_;
};

/// Style bits of a window.
namespace StyleMask {
constexpr std::uint32_t borderless = 0;
constexpr std::uint32_t titled = 1u << 0;
constexpr std::uint32_t closable = 1u << 1;
constexpr std::uint32_t miniaturizable = 1u << 2;
constexpr std::uint32_t resizable = 1u << 3;
constexpr std::uint32_t utilityWindow = 1u << 4; // panels: a tool window
/// The content reaches under the title bar: a titled window with it has no window-system frame
/// and draws a title bar of its own above the top of its content.
constexpr std::uint32_t fullSizeContentView = 1u << 15;
constexpr std::uint32_t nonactivatingPanel = 1u << 7;
} // namespace StyleMask

/// How a window takes part in workspaces, as bits.
namespace CollectionBehavior {
constexpr std::uint32_t canJoinAllSpaces = 1u << 0;
constexpr std::uint32_t moveToActiveSpace = 1u << 1;
constexpr std::uint32_t transient = 1u << 3;
constexpr std::uint32_t stationary = 1u << 4;
constexpr std::uint32_t ignoresCycle = 1u << 6;
constexpr std::uint32_t fullScreenNone = 1u << 9;
} // namespace CollectionBehavior

/// Bits of a window's occlusion state.
namespace WindowOcclusionState {
/// Some part of the window can be seen.
constexpr std::uint32_t visible = 1u << 1;
} // namespace WindowOcclusionState

/// A top-level window on Qt: an ordinary, borderless or panel window, or a desktop-level window
/// that stays behind every other window on every workspace. Its content is a View tree drawn with
/// the Renderer; Qt widgets of hosted controls are children of its surface. Frames are in the
/// screens' global space (origin top-left of the primary display). Main thread only.
class Window : public std::enable_shared_from_this<Window> {
public:
    static std::shared_ptr<Window> make(graphics::Rect contentRect,
                                        std::uint32_t styleMask = StyleMask::titled);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::uint32_t styleMask() const { return styleMask_; }
    void setStyleMask(std::uint32_t mask);
    std::string title() const { return title_; }
    void setTitle(const std::string& title);

    // Geometry.
    graphics::Rect frame() const;
    void setFrame(graphics::Rect frame, bool display = true);
    /// The smallest frame and content sizes; a user's resize and setFrame keep to them.
    graphics::Size minSize() const { return minSize_; }
    void setMinSize(graphics::Size size);
    graphics::Size contentMinSize() const { return contentMinSize_; }
    void setContentMinSize(graphics::Size size);
    /// Moves the window to the middle of its screen's visible frame (the size unchanged).
    void center();
    /// The screen the window's frame mostly lies on.
    std::shared_ptr<Screen> screen() const;
    /// Puts the window on `screen` (frame unchanged when `fillScreen` is false).
    void setScreen(const std::shared_ptr<Screen>& screen, bool fillScreen);

    // Content.
    std::shared_ptr<View> contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);
    graphics::Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(graphics::Color color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    /// The window's opacity. Set inside an animation group it animates like a layer's opacity
    /// (and joins the group); where a compositor runs it goes to it as the window's opacity,
    /// elsewhere (the offscreen platform, a bare X server) the window draws its content faded.
    double alphaValue() const;
    void setAlphaValue(double alpha);
    /// The opacity shown at this moment (between the values while an animation runs).
    double presentedAlphaValue() const;
    /// Whether a compositor applies the window's opacity (X11 with a compositing manager).
    static bool compositorAppliesOpacity();
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool shadow) { hasShadow_ = shadow; }

    // Level, workspaces and input.
    int level() const { return level_; }
    void setLevel(int level);
    std::uint32_t collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(std::uint32_t behavior);
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores);
    virtual bool canBecomeKey() const;
    virtual bool canBecomeMain() const;
    bool isKeyWindow() const;

    // Ordering.
    void orderFront();
    void orderBack();
    void orderOut();
    void makeKeyAndOrderFront();
    void close();
    bool isVisible() const;
    /// True from close() (or the user's close) until the window is ordered in again. A view put
    /// into a closed window waits for that to count as shown.
    bool isClosed() const { return closed_; }
    /// Called when the window closes (by close() or by the user).
    std::function<void()> onClose;

    // Sheets: window-modal child windows placed under the parent's title bar. The first sheet
    // begun is attached (shown, taking the parent's input); later ones wait for it to end.
    /// Posted on the default notification centre when a sheet of a window ended; its object is
    /// the parent's `notificationObject()`.
    static constexpr const char* didEndSheetNotification = "NSWindowDidEndSheetNotification";
    /// What endSheet's completion gets when no other code is given.
    static constexpr long sheetResponseStop = -1000;
    /// Begins `sheet` as a sheet of this window; `completion` gets the code endSheet is given.
    /// A window that is a sheet already (here or elsewhere) or this window itself is refused.
    bool beginSheet(std::shared_ptr<Window> sheet, std::function<void(long returnCode)> completion = {});
    /// Ends `sheet` (attached or waiting): it is ordered out, its completion runs, the did-end
    /// notification is posted and the next waiting sheet is attached. Nothing for other windows.
    void endSheet(Window& sheet, long returnCode = sheetResponseStop);
    /// The sheet shown, or null.
    std::shared_ptr<Window> attachedSheet() const;
    /// Every sheet begun and not ended, the attached one first.
    std::vector<std::shared_ptr<Window>> sheets() const;
    /// The window this one is a sheet of, or null.
    std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
    bool isSheet() const { return !sheetParent_.expired(); }

    // Child windows: they keep their place against this window when it moves.
    void addChildWindow(const std::shared_ptr<Window>& child);
    void removeChildWindow(Window& child);
    std::vector<std::shared_ptr<Window>> childWindows() const;
    std::shared_ptr<Window> parentWindow() const { return parent_.lock(); }

    /// Values kept per key for the window's owners, released with the window (or when an empty
    /// value replaces them); null for a key without one.
    void setAssociatedObject(const void* key, std::any value);
    const std::any* associatedObject(const void* key) const;

    /// Names the window in the notifications it posts (unique in the process, never reused).
    const std::string& notificationObject() const { return notificationObject_; }
    /// The live window a notification's object names, or null.
    static std::shared_ptr<Window> windowForNotificationObject(const std::string& object);
    /// The window dispatching the event in progress (sendEvent), or null outside one.
    static Window* currentEventWindow();
    /// The event in progress (sendEvent), or null outside one: hit tests that depend on the
    /// kind of event ask it.
    static const Event* currentEvent();
    /// Where the pointer is now, in the window's coordinates, asked outside the event stream
    /// (WindowPointer.cpp): on X11 where the window system's last pointer event to the window put
    /// it while it is still inside, else the server's answer; elsewhere the last pointer position
    /// an event to this window had (synthesised events included), and before any a point outside
    /// every view (minus infinity on both axes).
    graphics::Point mouseLocationOutsideOfEventStream() const;
    /// The window whose surface is `window`, or null.
    static Window* windowForQWindow(const QWindow* window);

    // The owner asked about resizes and told of closing; not owned.
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }

    TitlebarFlag<TitleVisibility> titleVisibility{*this, TitleVisibility::visible};
    TitlebarFlag<ToolbarStyle> toolbarStyle{*this, ToolbarStyle::automatic};

    // The title bar a titled window with the full-size content view draws itself: window
    // buttons at the leading edge, the title, a toolbar area, the titlebar material and a
    // hairline at the bottom; the content reaches the window's top edge beneath it.
    /// The title bar's heights: plain, with the unified toolbar style (or the automatic style
    /// with a toolbar), and with the compact unified style.
    static constexpr double titlebarHeight = 28;
    static constexpr double unifiedTitlebarHeight = 52;
    static constexpr double unifiedCompactTitlebarHeight = 38;
    /// Whether the window draws its own title bar (titled, full-size content view, no sheet).
    bool drawsOwnTitlebar() const { return frameView_ != nullptr; }
    /// The title area beneath the window buttons, as wide and high as the title bar, for toolbar
    /// content; null when the window draws no title bar of its own.
    View* titlebarView() const;
    /// A window button of the own title bar, or null.
    View* standardWindowButton(WindowButton button) const;
    /// The rectangle around the own title bar's window buttons in the window's points (origin
    /// top-left), at the leading or trailing edge as the system's button layout says; empty when
    /// the window draws no title bar of its own. Content in the title area keeps clear of it.
    graphics::Rect windowButtonsFrame() const;
    /// `observer` runs after the window buttons moved (another layout, another bar height, the
    /// title bar made or removed); the id removes it.
    std::uint64_t addWindowButtonsObserver(std::function<void()> observer);
    void removeWindowButtonsObserver(std::uint64_t id);
    /// On, the title bar draws neither material nor hairline: the content shows through it.
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool transparent);
    /// The toolbar set on the window (its identifier and separator flag), or null.
    std::shared_ptr<Toolbar> toolbar() const { return toolbar_; }
    void setToolbar(std::shared_ptr<Toolbar> toolbar);
    /// Zooming fills the screen's visible frame; zooming again puts the frame back.
    void zoom();
    bool isZoomed() const;
    void miniaturize();
    bool isMiniaturized() const;
    /// Brings a miniaturized window back.
    void deminiaturize();
    /// The window's full-screen state, through the window manager (_NET_WM_STATE_FULLSCREEN on
    /// X11): on, the window covers its screen; toggled again, it comes back as it was.
    void toggleFullScreen();
    bool isFullScreen() const;

    /// Whether the window shows the application's main menu (Application::setMainMenu) as a
    /// menu bar in the title bar it draws itself, beside the window buttons; off by default. A
    /// window without a title bar of its own shows none.
    bool showsMainMenu() const { return showsMainMenu_; }
    void setShowsMainMenu(bool shows);
    /// The menu bar shown, or null.
    MenuBarView* menuBarView() const;
    /// Shows the application's main menu as it is now (Application::setMainMenu calls it).
    void mainMenuDidChange();

    // Visibility as the window system reports it, posted on the default notification centre
    // (object: notificationObject()) on the main thread.
    static constexpr const char* willCloseNotification = "NSWindowWillCloseNotification";
    /// The window became, or stopped being, the key window (isKeyWindow() says which now).
    static constexpr const char* didBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr const char* didResignKeyNotification = "NSWindowDidResignKeyNotification";
    static constexpr const char* didMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
    static constexpr const char* didDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
    static constexpr const char* didChangeOcclusionStateNotification =
        "NSWindowDidChangeOcclusionStateNotification";
    /// WindowOcclusionState bits. Visible while the window is shown, not miniaturized and not
    /// covered by the fully opaque windows above it (Platform/system's isWindowCovered; a
    /// translucent window above it leaves it visible). The first call starts following the
    /// window server's changes (on X11), so the state and its notification are kept up to date
    /// from then on without polling; before it, the window stack is not read.
    std::uint32_t occlusionState() const;
    /// True while the user resizes the window through the window system (or its own edges):
    /// from a resize the program did not make until 0.3 s pass without another.
    bool inLiveResize() const { return liveResize_; }

    // Flags kept for callers that set them; the window system here has no use for them.
    bool isReleasedWhenClosed = true;
    bool isRestorable = true;
    bool canHide = true;
    bool canBecomeVisibleWithoutLogin = false;
    void disableSnapshotRestoration() { snapshotRestorationDisabled_ = true; }
    bool isSnapshotRestorationDisabled() const { return snapshotRestorationDisabled_; }

    // Responders.
    View* firstResponder() const { return firstResponder_; }
    bool makeFirstResponder(View* view);
    /// Events no view took; Escape's keyDown that no view took calls cancelOperation().
    virtual void noResponderFor(const Event& event);
    /// Escape that nothing else took (panels close themselves here).
    virtual void cancelOperation();
    /// The height of the title bar the window draws itself (0 when the window system draws it).
    double ownTitlebarHeight() const;
    /// The part of the content that no title bar covers, in the window's points: the content
    /// view's area below the title bar the window draws itself (all of it otherwise).
    graphics::Rect contentLayoutRect() const;
    /// The end of a swipe's responder chain: the delegate's.
    virtual void swipe(const Event& event);
    /// Delivers an event as if it came from the window system (tests and the surface use it).
    /// Dispatches an event (after the application's local monitors, which may swallow it).
    void sendEvent(const Event& event);

    /// Redraws the window's content once, soon (coalesced with other redraws), all of it.
    void setNeedsDisplay();

    /// On (the default), a redraw repaints only where layers changed: the rectangles each
    /// changed layer covered before and covers after, joined; nodes outside them are skipped and
    /// layers keep their rasters. Off, every redraw repaints the whole window from scratch.
    bool drawsIncrementally() const { return incremental_; }
    void setDrawsIncrementally(bool incremental);
    /// What the window's paints covered, in square points.
    struct RepaintStatistics {
        std::uint64_t paints = 0;
        double area = 0;           // all paints together
        double lastArea = 0;       // the last paint
        graphics::Rect lastBounds; // the rectangle around the last paint's region
        std::uint64_t shifts = 0;  // paints that moved the pixels of a scrolled clip view
        double shiftedArea = 0;    // the area those shifts moved, not drawn again
        // Moves of a view inside a clip view whose old rectangle was carried from its last move
        // rather than found by a walk of the views beneath it.
        std::uint64_t carriedMoves = 0;
    };
    const RepaintStatistics& repaintStatistics() const { return repaints_; }
    void resetRepaintStatistics() { repaints_ = {}; }

    /// The content drawn into an image, at the window's pixel density unless `scale` is given.
    graphics::Image renderImage(double scale = 0) const;
    /// What the window system shows for the window (a screenshot of it); empty when it is not on
    /// screen or the platform cannot read it back.
    graphics::Image grabScreenImage() const;

    /// The window's identifier in the window system (the X11 window id on X11).
    std::uint64_t windowNumber() const;
    QWidget* surface() const;
    /// Redraws that handed the window system one picture to show as it is (an opaque window
    /// showing nothing but a video picture of its size: on X11 sent to the server, offscreen kept
    /// until a screenshot paints it) instead of drawing the tree.
    std::uint64_t picturesPresented() const { return picturesPresented_; }

protected:
    explicit Window(graphics::Rect contentRect, std::uint32_t styleMask);
    /// Applies the style, level and key rules to the window system's flags.
    void applyFlags();

private:
    template <class> friend class TitlebarFlag;
    friend class Toolbar;
    class FrameHost;
    void dispatchEvent(const Event& event);
    /// The top of the drawn tree: the frame view when the window draws its title bar, else the
    /// content view.
    View* rootView() const;
    void updateTitlebar();
    /// Moving and resizing by the user from the own title bar and edges: through the window
    /// manager where it answers, else from the pointer's movement (frames in screen points).
    bool startSystemMove();
    bool startSystemResize(std::uint32_t edges);
    void setFrameByUser(graphics::Rect frame);
    class Surface;
    friend class Surface;
    friend class Layer;
    struct Damage;
    // Layers report their changes: before one, the rectangle they cover then; after one, the
    // layer, whose rectangle is taken again when the window redraws.
    void layerWillChange(Layer& layer);
    /// Before `layer` leaves the tree: every layer of its subtree stands, once gone, for the place
    /// of what leaves (its drawn parent) when this round's damage is weighed against the
    /// materials (the damage of a layer gone is placed by the layer it was drawn in).
    void layerLeaves(Layer& layer);
    /// Where `layer` (of `view`, inside a clip view) and its subtree draw now, before it moves.
    graphics::Rect movedViewRect(Layer& layer, View& view);
    /// Whether a change of the layer keeps the coverage of every pixel it draws while it stays
    /// where it is (a live view that fills its bounds opaquely).
    static bool keepsCoverage(Layer& layer);
    /// Such a layer's damage at the redraw: without its shadows' spread when it showed its next
    /// frame in the same place, with it for where it was and is when it moved.
    void addOpaqueLiveDamage(Layer& layer);
    void layerDidChange(Layer& layer);
    void layerAnimates(Layer& layer);
    /// Draws `layer` again where it lies at the next frame, its drawing unchanged (a material
    /// the paint could not bring up to date in part).
    void redrawAtNextFrame(Layer& layer);
    // A group drawn from a raster of another scale (its scale moving) is drawn again a display
    // frame later: an animation that moves its scale on draws it again before then anyway, and
    // once the scale holds that paint makes its raster at it, sharp.
    void sharpenAtNextFrame(Layer& layer);
    void armSharpening();
    void setNeedsRedraw(); // of what the damage holds
    /// `source`: the layer whose change it is, when known (damage of no layer counts as
    /// beneath every material).
    /// Adds `rect` (window points) to the damage, with what the layers around `source` spread of
    /// it past themselves (their shadows, mirrored edges); `throughShadows` false when the change
    /// kept the coverage of every pixel.
    void addDamage(const graphics::Rect& rect, Layer* source = nullptr, bool throughShadows = true);
    void redraw();
    /// Of the views that moved inside a clip view since the last redraw, the one whose clip can
    /// be shifted (see WindowDrawing.cpp); the others' old rectangles join the damage.
    void planShift();
    /// Before a paint: the moves noted since the last redraw are damage as any other change.
    void forgetMoves();
    /// After a paint: makes the rasters about to come into the clip views with a prefetch
    /// margin, within the budget of one frame (posted, so the paint is shown first), and waits
    /// for the window to rest (prepareHiddenWhenIdle).
    void prepareAheadSoon();
    // One pass of it, posted; each pass that made something posts the next, up to
    // Renderer::kPreparationPassesPerPaint after a paint (preparationPassesLeft_).
    void postPreparationPass();
    bool preparationPosted_ = false;
    int preparationPassesLeft_ = 0;
    int hiddenPassesLeft_ = 0; // likewise for prepareHiddenNow, at rest
    /// Once no paint followed for a while: makes the rasters of the views hidden by opacity
    /// that a fade or a reveal is about to show, pass after pass until one makes nothing.
    void prepareHiddenWhenIdle();
    void prepareHiddenNow();
    std::uint64_t paintsBeforeIdle_ = 0; // the paints so far: an idle wait started before the last is void
    // Since the last paint: redraws whose every change was live content (a video's next
    // picture), and redraws of anything else. A paint of live content alone leaves the window
    // at rest: a playing video would otherwise keep the hidden views from ever being made.
    bool liveRedrawsSincePaint_ = false;
    bool otherRedrawsSincePaint_ = false;
    void applyNativeHints();
    // Sends what Qt has queued for the server (a restacking, say) now: Qt writes its requests
    // out only when something else flushes them, which may be long after.
    static void flushNativeRequests();
    void layoutContent();
    bool presentPicture();
    void deliverMouse(const Event& event);
    bool performKeyEquivalent(const Event& event);
    DropTargetView* dropTargetAt(const DraggingInfo& info) const;
    bool dragMoved(const DraggingInfo& info); // true while a target takes the drag
    void dragLeft();
    bool dropped(const DraggingInfo& info);
    void updateTracking(const Event& event);
    void applyMinimumSize();
    void userResized();
    void placeSheet(Window& sheet);
    // Marks the window closed or open again and tells every view of its tree.
    void setClosed(bool closed);
    void showSheet(Window& sheet);
    void moved(graphics::Point from, graphics::Point to);
    void didResize();
    void resignedKey();
    void becameKey();
    bool blockedBySheet(const Event& event) const;

    std::unique_ptr<Surface> surface_;
    // Occlusion (WindowOcclusion.cpp): the last state, whether it follows the window server.
    void windowStateChanged();
    void updateOcclusionState();
    std::uint32_t computeOcclusionState() const;
    std::uint32_t occlusionState_ = 0;
    bool wasMiniaturized_ = false;
    bool followsWindowServer_ = false;
    std::shared_ptr<void> windowServerChanges_; // the subscription, while followed
    std::uint32_t styleMask_;
    std::string title_;
    std::shared_ptr<View> contentView_;
    graphics::Color backgroundColor_ = graphics::Color::sRGB(0.93, 0.93, 0.93);
    bool opaque_ = true;
    bool closed_ = false;
    std::shared_ptr<Layer> alphaLayer_; // its opacity is the window's alpha (animated as a layer's)
    double paintedAlpha_ = 1;           // the alpha the last paint drew with
    void applyOpacity(double shown);
    bool hasShadow_ = true;
    int level_ = WindowLevel::normal;
    std::uint32_t collectionBehavior_ = 0;
    // The X11 hints last set on the native window (its id, then the type, states and workspace
    // atoms and values): set again only when they change, since every change wakes every client
    // that follows the window list.
    std::vector<std::uint32_t> appliedNativeHints_;
    bool ignoresMouse_ = false;
    bool snapshotRestorationDisabled_ = false;
    View* firstResponder_ = nullptr;
    WindowDelegate* delegate_ = nullptr;
    graphics::Size minSize_{0, 0};
    graphics::Size contentMinSize_{0, 0};
    bool settingFrame_ = false;
    bool liveResize_ = false;
    core::WorkHandle liveResizeEnd_;
    void noteLiveResize();
    View* mouseDownView_ = nullptr;
    std::weak_ptr<View> mouseDownHold_;
    std::uint64_t displayTarget_ = 0;
    std::uint64_t picturesPresented_ = 0;
    std::uint32_t presentedWindow_ = 0; // the native window pictures went to
    bool backingStoreStale_ = false;
    std::vector<const Layer*> standingBackdrops_; // of the paint being made (see WindowSurface.cpp)    // a picture went to the server since Qt last painted
    std::vector<const Layer*> partlyRedrawnBackdrops_; // of the paint being made, drawn again in part
    bool incremental_ = true;
    std::unique_ptr<Damage> damage_;
    RepaintStatistics repaints_;
    /// Tracking areas the mouse is inside: (view, area id).
    std::vector<std::pair<std::weak_ptr<View>, std::uint64_t>> inside_;
    // Of the last pointer event sent to the window; none yet: outside every view.
    graphics::Point lastPointerLocation_{-std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
    void notePointer(const Event& event);
    // Where the pointer was on the screen at the last pointer event the surface had from the
    // window system (not a synthesised one), until it leaves the window; see WindowPointer.cpp.
    std::optional<graphics::Point> pointerOnScreen_;
    void notePointerOnScreen(const QPointF& global);
    bool pointerIsTheSurfaces() const;
    struct PendingSheet {
        std::shared_ptr<Window> window;
        std::function<void(long)> completion;
    };
    std::vector<PendingSheet> sheets_;
    std::weak_ptr<Window> sheetParent_;
    std::vector<std::weak_ptr<Window>> children_;
    std::weak_ptr<Window> parent_;
    std::weak_ptr<DropTargetView> dragTarget_;
    std::string notificationObject_;
    graphics::Point lastOrigin_{0, 0};
    graphics::Size lastSize_{0, 0};
    std::shared_ptr<FrameHost> frameHost_; // what frameView_ knows of the window; outlives it
    std::shared_ptr<WindowFrameView> frameView_;
    std::shared_ptr<Toolbar> toolbar_;
    bool titlebarTransparent_ = false;
    bool showsMainMenu_ = false;
    const Menu* shownMainMenu_ = nullptr;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> buttonsObservers_;
    std::uint64_t nextButtonsObserver_ = 0;
    void windowButtonsMoved();
    std::vector<std::pair<const void*, std::any>> associated_;
    std::optional<graphics::Rect> zoomedFrom_;
    graphics::Rect zoomedTo_;
};

template <class T> TitlebarFlag<T>& TitlebarFlag<T>::operator=(T value) {
    if (value_ != value) {
        value_ = value;
        owner_->updateTitlebar();
    }
    return *this;
}

/// A panel: a borderless, translucent window with a shadow that is never the main window. A
/// non-activating panel (the style's `nonactivatingPanel`) becomes key without making the
/// application active; with `becomesKey` off it never takes the keyboard. Escape that nothing
/// takes calls `onCancel`.
class Panel : public Window {
public:
    static std::shared_ptr<Panel> make(graphics::Rect contentRect,
                                       std::uint32_t styleMask = StyleMask::nonactivatingPanel |
                                                                 StyleMask::fullSizeContentView);
    bool canBecomeKey() const override { return becomesKey_; }
    bool canBecomeMain() const override { return false; }
    void setBecomesKey(bool becomesKey);
    /// A floating panel stays above ordinary windows.
    bool isFloatingPanel() const { return level() >= WindowLevel::floating; }
    void setFloatingPanel(bool floating);
    std::function<void()> onCancel;
    void cancelOperation() override;

protected:
    Panel(graphics::Rect contentRect, std::uint32_t styleMask);

private:
    bool becomesKey_ = true;
};

} // namespace platform::ui
