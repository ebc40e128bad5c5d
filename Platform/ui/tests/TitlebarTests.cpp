// The title bar a window draws itself when its content reaches under it: which windows get one
// and how high it is, what it draws over the content in the light and the dark appearance, its buttons,
// moving, resizing and zooming from it on the offscreen platform (where no window manager answers),
// and sheets below it.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;
using graphics::Rgba8;
namespace Style = StyleMask;

constexpr std::uint32_t standardStyle =
    Style::titled | Style::closable | Style::miniaturizable | Style::resizable | Style::fullSizeContentView;

Event mouse(Event::Type type, double x, double y, int clicks = 1) {
    Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = type == Event::Type::leftMouseDown ? clicks : 0;
    return e;
}

void click(Window& w, graphics::Point p, int clicks = 1) {
    w.sendEvent(mouse(Event::Type::leftMouseDown, p.x, p.y, clicks));
    w.sendEvent(mouse(Event::Type::leftMouseUp, p.x, p.y));
}

graphics::Point centre(const View& v) {
    auto r = v.convertRectToWindow(v.bounds());
    return {r.midX(), r.midY()};
}

/// A window of the standard style whose content is one solid colour.
std::shared_ptr<Window> colouredWindow(Color content, std::uint32_t style = standardStyle) {
    auto w = Window::make(Rect{60, 50, 400, 300}, style);
    w->contentView()->layer()->setBackgroundColor(content);
    return w;
}

bool near(Rgba8 a, Rgba8 b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

TEST(Titlebar, WhichWindowsDrawOneAndItsHeight) {
    auto toolbar = std::make_shared<Toolbar>("T");
    struct Case {
        const char* name;
        std::uint32_t style;
        ToolbarStyle toolbarStyle;
        bool withToolbar;
        double height; // 0: the window draws no title bar
    } cases[] = {
        {"plain", standardStyle, ToolbarStyle::automatic, false, 28},
        {"expanded", standardStyle, ToolbarStyle::expanded, true, 28},
        {"unified", standardStyle, ToolbarStyle::unified, false, 52},
        {"automatic with a toolbar", standardStyle, ToolbarStyle::automatic, true, 52},
        {"compact", standardStyle, ToolbarStyle::unifiedCompact, false, 38},
        {"framed by the window system", Style::titled | Style::closable, ToolbarStyle::unified, false, 0},
        {"borderless", Style::borderless | Style::fullSizeContentView, ToolbarStyle::unified, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Window::make(Rect{0, 0, 300, 200}, c.style);
        w->toolbarStyle = c.toolbarStyle;
        if (c.withToolbar) {
            w->setToolbar(toolbar);
        }
        EXPECT_EQ(w->ownTitlebarHeight(), c.height);
        EXPECT_EQ(w->drawsOwnTitlebar(), c.height > 0);
        EXPECT_EQ(w->titlebarView() != nullptr, c.height > 0);
        EXPECT_EQ(bool(w->surface()->windowFlags() & Qt::FramelessWindowHint),
                  c.height > 0 || !(c.style & Style::titled));
        if (c.height > 0) {
            EXPECT_EQ(w->titlebarView()->convertRectToWindow(w->titlebarView()->bounds()),
                      (Rect{0, 0, 300, c.height}));
            // The content still fills the window, reaching its top edge.
            EXPECT_EQ(w->contentView()->frame(), (Rect{0, 0, 300, 200}));
            EXPECT_EQ(w->contentView()->window(), w.get());
        }
    }
    // Panels keep their own frameless look without a title bar.
    auto panel = Panel::make(Rect{0, 0, 200, 100}, Style::titled | Style::fullSizeContentView);
    EXPECT_FALSE(panel->drawsOwnTitlebar());
    EXPECT_EQ(panel->ownTitlebarHeight(), 0);
}

TEST(Titlebar, DrawsOverTheContentWithToolbarContentBeneathTheButtons) {
    const Color blue = Color::sRGB(0.2, 0.2, 0.8);
    auto w = colouredWindow(blue);
    w->setTitle("Title");
    auto item = std::make_shared<View>();
    item->layer()->setBackgroundColor(Color::sRGB(1, 0, 1));
    item->setFrame(w->titlebarView()->bounds());
    w->titlebarView()->addSubview(item);

    auto image = w->renderImage(1);
    const Rgba8 contentPx{51, 51, 204, 255};
    EXPECT_TRUE(near(test::px(image, 200, 150), contentPx));
    EXPECT_TRUE(near(test::px(image, 200, 40), contentPx)); // the content reaches up to the bar
    EXPECT_TRUE(near(test::px(image, 300, 14), Rgba8{255, 0, 255, 255}));
    // The close button sits above the toolbar content and takes the clicks there.
    auto* close = w->standardWindowButton(WindowButton::close);
    ASSERT_NE(close, nullptr);
    auto c = centre(*close);
    EXPECT_TRUE(near(test::px(image, int(c.x), int(c.y)), Rgba8{255, 95, 87, 255}, 12));
    View* root = w->titlebarView();
    while (root->superview()) {
        root = root->superview();
    }
    EXPECT_EQ(root->hitTest(c), close);

    // Without toolbar content: the titlebar material, then the hairline at its bottom.
    item->removeFromSuperview();
    image = w->renderImage(1);
    auto bar = test::px(image, 300, 14);
    EXPECT_FALSE(near(bar, contentPx, 40));
    auto hairline = test::px(image, 300, 27);
    EXPECT_LT(hairline.r, bar.r);

    // A toolbar without a separator: no hairline.
    auto toolbar = std::make_shared<Toolbar>("T");
    toolbar->setShowsBaselineSeparator(false);
    w->toolbarStyle = ToolbarStyle::expanded;
    w->setToolbar(toolbar);
    image = w->renderImage(1);
    EXPECT_TRUE(near(test::px(image, 300, 27), test::px(image, 300, 14), 2));

    // Transparent: the content shows through the whole bar.
    w->setTitlebarAppearsTransparent(true);
    image = w->renderImage(1);
    EXPECT_TRUE(near(test::px(image, 300, 14), contentPx));
    EXPECT_TRUE(near(test::px(image, 300, 27), contentPx));
    EXPECT_TRUE(near(test::px(image, int(c.x), int(c.y)), Rgba8{255, 95, 87, 255}, 12)); // buttons stay
}

TEST(Titlebar, TitleFollowsTheVisibilityFlag) {
    auto w = colouredWindow(Color::sRGB(1, 1, 1));
    w->setTitle("WWWWWWWWWWWW");
    auto shown = w->renderImage(1);
    w->titleVisibility = TitleVisibility::hidden;
    auto hidden = w->renderImage(1);
    w->titleVisibility = TitleVisibility::visible;
    auto again = w->renderImage(1);
    int differing = 0;
    for (int x = 120; x < 280; ++x) {
        for (int y = 4; y < 24; ++y) {
            differing += test::px(shown, x, y) == test::px(hidden, x, y) ? 0 : 1;
            EXPECT_EQ(test::px(shown, x, y), test::px(again, x, y));
        }
    }
    EXPECT_GT(differing, 50); // the title's glyphs
}

/// Sets the system's appearance for one test and back to light at its end.
class SystemAppearance {
public:
    explicit SystemAppearance(bool dark) { set(dark); }
    ~SystemAppearance() { set(false); }
    static void set(bool dark) {
        system::AppearanceSettings settings;
        settings.dark = dark;
        test::appearance().set(settings);
    }
};

/// The titlebar material's tint over plain white content (blurred white stays white).
int materialOverWhite(bool dark) {
    const auto& look = materialLook(MaterialKind::titlebar);
    const auto tint = dark ? look.darkTint : look.lightTint;
    return int(std::lround(255 * (tint.red * tint.alpha + (1 - tint.alpha))));
}

/// Pixels of the title's area clearly lighter and clearly darker than `bar`.
struct TitleInk {
    int lighter = 0;
    int darker = 0;
};
TitleInk titleInk(const graphics::Image& image, Rgba8 bar) {
    TitleInk ink;
    for (int x = 120; x < 280; ++x) {
        for (int y = 4; y < 24; ++y) {
            const int d = int(test::px(image, x, y).g) - int(bar.g);
            ink.lighter += d > 60 ? 1 : 0;
            ink.darker += d < -60 ? 1 : 0;
        }
    }
    return ink;
}

TEST(Titlebar, FollowsTheSystemAppearanceAtCreation) {
    const Rgba8 closeRed{255, 95, 87, 255};
    struct Case {
        const char* name;
        bool dark;
        bool transparent;
        double content; // grey of the content
    } cases[] = {
        {"light", false, false, 1.0},
        {"dark", true, false, 1.0},
        // No material and no hairline: the content shows through, under a light title.
        {"dark and transparent", true, true, 0.1},
        {"light and transparent", false, true, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemAppearance appearance(c.dark);
        auto w = colouredWindow(Color::sRGB(c.content, c.content, c.content));
        w->setTitle("WWWWWWWWWWWW");
        w->setTitlebarAppearsTransparent(c.transparent);
        auto image = w->renderImage(1);
        const auto bar = test::px(image, 350, 8);
        const auto hairline = test::px(image, 350, 27);
        if (c.transparent) {
            const int g = int(std::lround(255 * c.content));
            EXPECT_TRUE(near(bar, Rgba8{std::uint8_t(g), std::uint8_t(g), std::uint8_t(g), 255}));
            EXPECT_TRUE(near(hairline, bar, 1));
        } else {
            const auto m = std::uint8_t(materialOverWhite(c.dark));
            EXPECT_TRUE(near(bar, Rgba8{m, m, m, 255}, 8)) << int(bar.r) << " against " << int(m);
            // Black at 0.1 on the light material, white at about 0.12 on the dark one.
            if (c.dark) {
                EXPECT_GE(int(hairline.g) - int(bar.g), 15);
                EXPECT_LE(int(hairline.g) - int(bar.g), 45);
            } else {
                EXPECT_GE(int(bar.g) - int(hairline.g), 15);
                EXPECT_LE(int(bar.g) - int(hairline.g), 40);
            }
        }
        const auto ink = titleInk(image, bar);
        EXPECT_GT(c.dark ? ink.lighter : ink.darker, 50) << "the title's glyphs";
        EXPECT_EQ(c.dark ? ink.darker : ink.lighter, 0) << "no glyph of the other appearance's colour";
        // The window buttons keep their colours.
        auto p = centre(*w->standardWindowButton(WindowButton::close));
        EXPECT_TRUE(near(test::px(image, int(p.x), int(p.y)), closeRed, 12));
    }
}

TEST(Titlebar, RedrawsWhenTheSystemAppearanceChangesWhileOpen) {
    auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    SystemAppearance appearance(false);
    // No miniaturize button: its grey darkens with the bar.
    auto w = colouredWindow(Color::sRGB(1, 1, 1),
                            Style::titled | Style::closable | Style::resizable | Style::fullSizeContentView);
    w->setTitle("WWWWWWWWWWWW");
    w->orderFront();
    settle();
    const auto light = w->grabScreenImage();
    ASSERT_GT(light.width(), 0);
    auto grey = centre(*w->standardWindowButton(WindowButton::miniaturize));
    auto red = centre(*w->standardWindowButton(WindowButton::close));

    w->resetRepaintStatistics();
    SystemAppearance::set(true);
    settle();
    EXPECT_GE(w->repaintStatistics().paints, 1u);
    const auto dark = w->grabScreenImage();
    const auto bar = test::px(dark, 350, 8);
    const auto m = std::uint8_t(materialOverWhite(true));
    EXPECT_TRUE(near(bar, Rgba8{m, m, m, 255}, 8)) << int(bar.r) << " against " << int(m);
    EXPECT_GT(titleInk(dark, bar).lighter, 50);
    EXPECT_EQ(titleInk(dark, bar).darker, 0);
    EXPECT_LT(int(test::px(dark, int(grey.x), int(grey.y)).g),
              int(test::px(light, int(grey.x), int(grey.y)).g) - 60);
    EXPECT_EQ(test::px(dark, int(red.x), int(red.y)), test::px(light, int(red.x), int(red.y)));
    // The content below the bar is not touched.
    EXPECT_EQ(test::px(dark, 200, 150), test::px(light, 200, 150));

    // And back: the picture the window had in light.
    SystemAppearance::set(false);
    settle();
    const auto again = w->grabScreenImage();
    int differing = 0;
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 40; ++y) {
            differing += near(test::px(again, x, y), test::px(light, x, y), 2) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    w->close();
}

TEST(Titlebar, ButtonsCloseMiniaturizeAndZoom) {
    auto w = colouredWindow(Color::sRGB(1, 1, 1));
    w->makeKeyAndOrderFront();
    QApplication::processEvents();
    const auto before = w->frame();

    click(*w, centre(*w->standardWindowButton(WindowButton::zoom)));
    const auto visible = w->screen()->visibleFrame();
    EXPECT_TRUE(w->isZoomed());
    EXPECT_EQ(w->frame(), visible);
    click(*w, centre(*w->standardWindowButton(WindowButton::zoom)));
    EXPECT_FALSE(w->isZoomed());
    EXPECT_EQ(w->frame(), before);

    // A double click on the bar zooms too; a press that ends away from a button does nothing.
    click(*w, {250, 10});
    click(*w, {250, 10}, 2);
    EXPECT_TRUE(w->isZoomed());
    w->zoom();
    auto closeCentre = centre(*w->standardWindowButton(WindowButton::close));
    w->sendEvent(mouse(Event::Type::leftMouseDown, closeCentre.x, closeCentre.y));
    w->sendEvent(mouse(Event::Type::leftMouseUp, closeCentre.x + 40, closeCentre.y));
    EXPECT_TRUE(w->isVisible());

    int closes = 0;
    w->onClose = [&] { ++closes; };
    click(*w, closeCentre);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closes, 1);

    // A style without the close and zoom bits shows the buttons disabled.
    auto fixed = colouredWindow(Color::sRGB(1, 1, 1), Style::titled | Style::fullSizeContentView);
    fixed->makeKeyAndOrderFront();
    QApplication::processEvents();
    click(*fixed, centre(*fixed->standardWindowButton(WindowButton::close)));
    click(*fixed, centre(*fixed->standardWindowButton(WindowButton::zoom)));
    click(*fixed, {250, 10}, 2);
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_FALSE(fixed->isZoomed());
    fixed->close();
}

TEST(Titlebar, DragsMoveAndEdgesResizeByThePointerWithoutAWindowManager) {
    auto w = colouredWindow(Color::sRGB(1, 1, 1));
    w->setMinSize({300, 200});
    w->makeKeyAndOrderFront();
    QApplication::processEvents();
    const auto start = w->frame();

    // The pointer moves 15 right and 10 down; the window follows it, and a drag event with the
    // pointer still there (at the same place in the moved window) moves it no further.
    w->sendEvent(mouse(Event::Type::leftMouseDown, 200, 12));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 215, 22));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 200, 12));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 200, 12));
    EXPECT_EQ(w->frame(), (Rect{start.origin.x + 15, start.origin.y + 10, 400, 300}));
    const auto moved = w->frame();
    w->sendEvent(mouse(Event::Type::leftMouseDown, 200, 12));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 230, 32));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 230, 32));
    EXPECT_EQ(w->frame(), (Rect{moved.origin.x + 30, moved.origin.y + 20, 400, 300}));

    // Toolbar content that lets a press pass to the bar (keeping the drags for itself, as a
    // hosting view does) moves the window too.
    struct PassingItem : View {
        void mouseDragged(const Event&) override { ++drags; }
        int drags = 0;
    };
    auto item = std::make_shared<PassingItem>();
    item->setFrame(w->titlebarView()->bounds());
    w->titlebarView()->addSubview(item);
    const auto beforeItem = w->frame();
    w->sendEvent(mouse(Event::Type::leftMouseDown, 200, 12));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 210, 12));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 200, 12));
    EXPECT_EQ(w->frame().origin.x, beforeItem.origin.x + 10);
    EXPECT_EQ(item->drags, 0);
    item->removeFromSuperview();

    // Content below the bar never moves the window.
    const auto here = w->frame();
    w->sendEvent(mouse(Event::Type::leftMouseDown, 200, 150));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 260, 190));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 260, 190));
    EXPECT_EQ(w->frame(), here);

    // The bottom-right corner grows the window; the left edge keeps the right edge in place and
    // stops at the minimum size.
    w->sendEvent(mouse(Event::Type::leftMouseDown, 398, 298));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 448, 318));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 448, 318));
    EXPECT_EQ(w->frame(), (Rect{here.origin.x, here.origin.y, 450, 320}));
    const auto right = w->frame().maxX();
    w->sendEvent(mouse(Event::Type::leftMouseDown, 1, 150));
    w->sendEvent(mouse(Event::Type::leftMouseDragged, 301, 150));
    w->sendEvent(mouse(Event::Type::leftMouseUp, 301, 150));
    EXPECT_EQ(w->frame().size.width, 300);
    EXPECT_EQ(w->frame().maxX(), right);
    EXPECT_EQ(w->contentView()->frame().size, w->frame().size);
    w->close();
}

TEST(Titlebar, SheetsHangBelowItAndStyleChangesKeepTheContent) {
    auto parent = colouredWindow(Color::sRGB(1, 1, 1));
    parent->toolbarStyle = ToolbarStyle::unified;
    parent->makeKeyAndOrderFront();
    QApplication::processEvents();
    auto sheet = Window::make(Rect{0, 0, 200, 100}, standardStyle);
    ASSERT_TRUE(parent->beginSheet(sheet));
    EXPECT_FALSE(sheet->drawsOwnTitlebar());
    EXPECT_EQ(sheet->frame().origin.y, parent->frame().origin.y + 52);
    parent->endSheet(*sheet);
    EXPECT_TRUE(sheet->drawsOwnTitlebar()); // a window of its own again

    // Leaving the full-size style gives the frame back to the window system; the content view,
    // its subviews and the first responder stay.
    auto content = parent->contentView();
    parent->setStyleMask(Style::titled | Style::closable);
    EXPECT_FALSE(parent->drawsOwnTitlebar());
    EXPECT_EQ(parent->contentView(), content);
    EXPECT_EQ(content->superview(), nullptr);
    EXPECT_EQ(content->window(), parent.get());
    parent->setStyleMask(standardStyle);
    EXPECT_TRUE(parent->drawsOwnTitlebar());
    EXPECT_EQ(content->window(), parent.get());
    auto replacement = std::make_shared<View>();
    parent->setContentView(replacement);
    EXPECT_EQ(content->window(), nullptr);
    EXPECT_EQ(replacement->window(), parent.get());
    EXPECT_EQ(replacement->frame(), (Rect{0, 0, 400, 300}));
    parent->close();
}

/// The exposed element named `name` below `root`, or null.
QAccessibleInterface* findAccessible(QAccessibleInterface* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (auto* found = findAccessible(root->child(i), name))
            return found;
    return nullptr;
}

TEST(Titlebar, TheWindowButtonsAreExposedAsButtonsThatPress) {
    const std::uint32_t notClosable = standardStyle & ~Style::closable;
    auto w = colouredWindow(Color::sRGB(1, 1, 1), notClosable);
    exposeAccessibility(*w);
    w->orderFront();
    auto* root = accessibleInterface(*w);
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        WindowButton which;
        bool enabled;
    } cases[] = {{"Close", WindowButton::close, false},
                 {"Minimize", WindowButton::miniaturize, true},
                 {"Zoom", WindowButton::zoom, true}};
    for (const auto& c : cases) {
        auto* button = findAccessible(root, c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->role(), QAccessible::Button) << c.name;
        const auto* element = accessibilityElement(*w->standardWindowButton(c.which));
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(bool(element->activate), c.enabled) << c.name;
        ASSERT_NE(button->actionInterface(), nullptr) << c.name;
    }
    // Pressing zoom through accessibility zooms, as a click does; the disabled close does nothing.
    findAccessible(root, "Zoom")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(w->isZoomed());
    findAccessible(root, "Close")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(w->isVisible());
    // A style that makes close available enables its element.
    w->setStyleMask(standardStyle);
    EXPECT_TRUE(bool(accessibilityElement(*w->standardWindowButton(WindowButton::close))->activate));
    findAccessible(accessibleInterface(*w), "Close")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(w->isVisible());
}

TEST(Titlebar, TheButtonsFollowTheSystemsLayoutToEitherEdge) {
    auto w = colouredWindow(Color::sRGB(1, 1, 1));
    std::vector<Rect> reported;
    w->addWindowButtonsObserver([&] { reported.push_back(w->windowButtonsFrame()); });
    const auto leading = w->windowButtonsFrame();
    EXPECT_EQ(leading, (Rect{8, 8, 52, 12})) << "close, minimize and zoom from the left edge";

    system::AppearanceSettings settings;
    settings.windowButtonsTrailing = true;
    test::appearance().set(settings);
    const auto trailing = w->windowButtonsFrame();
    EXPECT_EQ(trailing, (Rect{400 - 8 - 52, 8, 52, 12}));
    EXPECT_EQ(reported, std::vector<Rect>{trailing}) << "observers hear of the move";
    // Right to left: close nearest the edge, then zoom, then minimize.
    EXPECT_GT(centre(*w->standardWindowButton(WindowButton::close)).x,
              centre(*w->standardWindowButton(WindowButton::zoom)).x);
    EXPECT_GT(centre(*w->standardWindowButton(WindowButton::zoom)).x,
              centre(*w->standardWindowButton(WindowButton::miniaturize)).x);
    // They keep to the right edge as the window grows, and the drawn picture has them there.
    w->setFrame(Rect{60, 50, 500, 300});
    EXPECT_EQ(w->windowButtonsFrame(), (Rect{500 - 8 - 52, 8, 52, 12}));
    auto image = w->renderImage(1);
    const auto close = centre(*w->standardWindowButton(WindowButton::close));
    EXPECT_GT(int(test::px(image, int(close.x), int(close.y)).r), 200);
    EXPECT_TRUE(near(test::px(image, 14, 14), test::px(image, 200, 14))) << "nothing left at the left";

    settings.windowButtonsTrailing = false;
    test::appearance().set(settings);
    EXPECT_EQ(w->windowButtonsFrame(), leading);
    const struct {
        const char* layout;
        bool trailing;
    } layouts[] = {{"appmenu:minimize,maximize,close", true},
                   {"close,minimize,maximize:", false},
                   {"close:appmenu", false},
                   {":close", true},
                   {"menu:minimize, close", true},
                   {"closed:minimize", false},
                   {"", false}};
    for (const auto& c : layouts) {
        EXPECT_EQ(system::windowButtonsTrailingInLayout(c.layout), c.trailing) << c.layout;
    }
    auto plain = Window::make(Rect{0, 0, 200, 100}, Style::titled);
    EXPECT_EQ(plain->windowButtonsFrame(), Rect{}) << "no title bar of its own";
}

} // namespace
} // namespace platform::ui
