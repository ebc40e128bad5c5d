// Toolbar items in a window's own title bar and the window's key state in the environment, on
// the offscreen platform: a segment of a principal picker takes its click (the bar below it
// neither moves nor zooms the window for it), principal items sit centred (ending before the
// trailing row in a narrow bar), and a hosting view
// sees its window become and stop being the key window.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/declarative/WindowChromeExtras.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/TitlebarAccessoryViewController.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"
#include "Platform/ui/WindowSubtitle.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace platform::declarative::test {
namespace {

void settle(HostingView& hosting) {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        core::MainExecutor::shared().runUntilIdle();
        hosting.updateNow();
    }
}

ui::Event mouse(ui::Event::Type type, graphics::Point at, int clicks = 1) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = at;
    e.clickCount = clicks;
    return e;
}

enum class Pane { one, two, three };

struct PickerPage : View<PickerPage> {
    State<Pane> pane{Pane::one, "pane"};
    std::shared_ptr<Pane> seen;
    std::shared_ptr<ControlActiveState> activeState;
    Environment<ControlActiveStateKey> active;
    AnyView body() const {
        *seen = pane.get();
        *activeState = active.get();
        std::vector<Picker<Pane>::Option> options{{Pane::one, LocalizedStringKey::verbatim("One")},
                                                  {Pane::two, LocalizedStringKey::verbatim("Two")},
                                                  {Pane::three, LocalizedStringKey::verbatim("Three")}};
        AnyView picker(Picker<Pane>(pane.binding(), std::move(options), PickerStyle::segmented));
        return toolbar(AnyView(Color::white()),
                       {ToolbarItem{ToolbarItemPlacement::principal, picker.fixedSize()}});
    }
};

struct Shown {
    std::shared_ptr<Pane> seen = std::make_shared<Pane>(Pane::one);
    std::shared_ptr<ControlActiveState> active = std::make_shared<ControlActiveState>(ControlActiveState::key);
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<HostingView> hosting;

    Shown() {
        window = ui::Window::make({100, 100, 600, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                            ui::StyleMask::resizable |
                                                            ui::StyleMask::fullSizeContentView);
        PickerPage page;
        page.seen = seen;
        page.activeState = active;
        hosting = std::make_shared<HostingView>(AnyView(page));
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
        settle(*hosting);
    }
    ~Shown() { window->close(); }
    // The segment whose text is `title`, in window coordinates.
    graphics::Rect segment(const std::string& title) const {
        const ui::View* found = nullptr;
        std::function<void(const ui::View&)> look = [&](const ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && e->label == title && !found)
                found = &v;
            for (const auto& child : v.subviews())
                look(*child);
        };
        look(*window->titlebarView());
        EXPECT_TRUE(found) << title;
        return found ? found->superview()->convertRectToWindow(found->frame()) : graphics::Rect{};
    }
};

TEST(WindowChrome, ASegmentInTheTitleBarTakesItsClickAndTheBarDoesNotMove) {
    Shown s;
    const auto frame = s.window->frame();
    const struct {
        const char* title;
        Pane pane;
        int clicks;
    } presses[] = {{"Two", Pane::two, 1}, {"Three", Pane::three, 1}, {"One", Pane::one, 2}};
    for (const auto& p : presses) {
        const auto r = s.segment(p.title);
        using T = ui::Event::Type;
        s.window->sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}, p.clicks));
        s.window->sendEvent(mouse(T::leftMouseDragged, {r.midX() + 3, r.midY()}, p.clicks));
        s.window->sendEvent(mouse(T::leftMouseUp, {r.midX() + 3, r.midY()}, p.clicks));
        settle(*s.hosting);
        EXPECT_EQ(*s.seen, p.pane) << p.title;
        EXPECT_EQ(s.window->frame(), frame) << p.title << ": the window stays where it was";
        EXPECT_FALSE(s.window->isZoomed()) << p.title;
    }
    // The bar itself, away from the control, still moves the window.
    s.window->sendEvent(mouse(ui::Event::Type::leftMouseDown, {150, 20}));
    s.window->sendEvent(mouse(ui::Event::Type::leftMouseDragged, {170, 30}));
    s.window->sendEvent(mouse(ui::Event::Type::leftMouseUp, {170, 30}));
    EXPECT_EQ(s.window->frame().origin.x, frame.origin.x + 20);
}

TEST(WindowChrome, PrincipalItemsSitInTheMiddleOfTheTitleBar) {
    Shown s;
    const auto one = s.segment("One"), three = s.segment("Three");
    const double middle = (one.origin.x + three.maxX()) / 2;
    EXPECT_NEAR(middle, 300, 4) << "centred in the 600-point bar";
}

// A centred group of 200 points and a trailing row of 150: in a bar too narrow for both the group
// ends before the row instead of reaching under it; with room enough it stays centred.
struct CrowdedBarPage : View<CrowdedBarPage> {
    AnyView body() const {
        return toolbar(AnyView(Color::white()),
                       {ToolbarItem{ToolbarItemPlacement::principal,
                                    AnyView(Color(graphics::Color::sRGB(0, 0, 1))).frame(200, 20)},
                        ToolbarItem{ToolbarItemPlacement::primaryAction,
                                    AnyView(Color(graphics::Color::sRGB(1, 0, 0))).frame(150, 20)}});
    }
};

TEST(WindowChrome, ThePrincipalGroupEndsBeforeTheTrailingRowInANarrowBar) {
    for (double width : {800.0, 440.0}) {
        SCOPED_TRACE(width);
        auto window = ui::Window::make({100, 100, width, 300}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                                   ui::StyleMask::resizable |
                                                                   ui::StyleMask::fullSizeContentView);
        auto hosting = std::make_shared<HostingView>(AnyView(CrowdedBarPage{}));
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
        settle(*hosting);
        const ui::View* principal = nullptr;
        const ui::View* row = nullptr;
        for (const auto& child : window->titlebarView()->subviews()) {
            if (dynamic_cast<HostingView*>(child.get()))
                principal = child.get();
            else if (!child->subviews().empty() && dynamic_cast<HostingView*>(child->subviews().front().get()))
                row = child->subviews().front().get();
        }
        ASSERT_TRUE(principal && row);
        const auto group = principal->convertRectToWindow(principal->bounds());
        const auto items = row->convertRectToWindow(row->bounds());
        EXPECT_LT(group.maxX(), items.origin.x);
        if (width == 800.0)
            EXPECT_NEAR(group.midX(), width / 2, 1) << "centred while there is room";
        else
            EXPECT_LT(group.midX(), width / 2 - 10) << "moved towards the leading edge";
        window->close();
    }
}

// A segmented picker among the trailing toolbar items, laid out at its own fitting width as the
// title bar does, with titles of very different lengths.
struct TrailingPickerPage : View<TrailingPickerPage> {
    State<Pane> pane{Pane::one, "pane"};
    std::vector<std::string> titles;
    std::shared_ptr<Pane> seen = std::make_shared<Pane>(Pane::one);
    AnyView body() const {
        *seen = pane.get();
        std::vector<Picker<Pane>::Option> options;
        const Pane panes[] = {Pane::one, Pane::two, Pane::three};
        for (std::size_t i = 0; i < titles.size() && i < 3; ++i)
            options.push_back({panes[i], LocalizedStringKey::verbatim(titles[i])});
        AnyView picker(Picker<Pane>(pane.binding(), std::move(options), PickerStyle::segmented));
        return toolbar(AnyView(Color::white()), {ToolbarItem{ToolbarItemPlacement::automatic, picker}});
    }
};

TEST(WindowChrome, SegmentsInTheTitleBarAreAsWideAsTheirTitlesAndKeepThemOnOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"All", "Favorites"}, {"Posts", "Submissions", "Favorites"}, {"A", "Downloaded wallpapers"}};
    for (const auto& titles : cases) {
        auto window = ui::Window::make({100, 100, 700, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                                 ui::StyleMask::resizable |
                                                                 ui::StyleMask::fullSizeContentView);
        TrailingPickerPage page;
        page.titles = titles;
        auto hosting = std::make_shared<HostingView>(AnyView(page));
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
        settle(*hosting);
        std::vector<graphics::Rect> shown;
        for (const auto& title : titles) {
            const ui::View* found = nullptr;
            std::function<void(const ui::View&)> look = [&](const ui::View& v) {
                if (auto* e = ui::accessibilityElement(v); e && e->label == title && !found)
                    found = &v;
                for (const auto& child : v.subviews())
                    look(*child);
            };
            look(*window->titlebarView());
            ASSERT_TRUE(found) << title;
            shown.push_back(found->superview()->convertRectToWindow(found->frame()));
            // The title's own one-line size, measured alone.
            HostingView alone(AnyView(Text(LocalizedStringKey::verbatim(title))));
            const auto ideal = alone.fittingSize();
            EXPECT_GE(shown.back().size.width + 0.5, ideal.width) << title << ": its whole title fits";
            EXPECT_LE(shown.back().size.height, ideal.height + 0.5) << title << ": on one line";
        }
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_GE(shown[i].origin.x, shown[i - 1].maxX()) << titles[i] << " starts after " << titles[i - 1];
        // A click on the last title chooses its segment.
        const auto last = shown.back();
        using T = ui::Event::Type;
        window->sendEvent(mouse(T::leftMouseDown, {last.midX(), last.midY()}));
        window->sendEvent(mouse(T::leftMouseUp, {last.midX(), last.midY()}));
        settle(*hosting);
        EXPECT_EQ(*page.seen, titles.size() == 3 ? Pane::three : Pane::two) << titles.back();
        window->close();
    }
}

// Clicks as the window system delivers them, through the window's surface: a press and its
// release with a tap's view under them run the tap; a double click runs a double tap.
TEST(WindowInput, TapsRunOnClicksFromTheWindowSystem) {
    auto window = ui::Window::make({100, 100, 300, 200}, ui::StyleMask::borderless);
    auto taps = std::make_shared<int>(0);
    auto doubleTaps = std::make_shared<int>(0);
    AnyView single = onTapGesture(AnyView(Color::black()).frame(120, 120), [taps] { ++*taps; });
    AnyView twice = onTapGesture(AnyView(Color::black()).frame(120, 120), [doubleTaps] { ++*doubleTaps; }, 2);
    auto hosting = std::make_shared<HostingView>(
        AnyView(HStack(VerticalAlignment::top, 0, {single, twice})).frame(300, 200, Alignment::topLeading()));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);
    auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, window->surface()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->surface(), &e);
    };
    const QPointF inside(60, 60);
    send(QEvent::MouseButtonPress, inside);
    send(QEvent::MouseButtonRelease, inside);
    settle(*hosting);
    EXPECT_EQ(*taps, 1) << "a click runs the tap";
    EXPECT_EQ(*doubleTaps, 0);
    const QPointF second(180, 60);
    send(QEvent::MouseButtonPress, second);
    send(QEvent::MouseButtonRelease, second);
    settle(*hosting);
    EXPECT_EQ(*doubleTaps, 0) << "one click is not a double tap";
    send(QEvent::MouseButtonDblClick, second);
    send(QEvent::MouseButtonRelease, second);
    settle(*hosting);
    EXPECT_EQ(*doubleTaps, 1) << "a double click runs the double tap";
    const QPointF outside(200, 160);
    const int before = *taps;
    send(QEvent::MouseButtonPress, outside);
    send(QEvent::MouseButtonRelease, outside);
    settle(*hosting);
    EXPECT_EQ(*taps, before) << "a click beside the view runs nothing";
    window->close();
}

TEST(WindowChrome, AHostingViewFollowsItsWindowsKeyState) {
    Shown s;
    ASSERT_TRUE(s.window->isKeyWindow());
    EXPECT_EQ(*s.active, ControlActiveState::key);
    auto other = ui::Window::make({0, 0, 100, 100});
    other->makeKeyAndOrderFront();
    settle(*s.hosting);
    ASSERT_FALSE(s.window->isKeyWindow());
    EXPECT_EQ(*s.active, ControlActiveState::inactive) << "another window took the keys";
    s.window->makeKeyAndOrderFront();
    settle(*s.hosting);
    EXPECT_EQ(*s.active, ControlActiveState::key) << "the window became key again";
    other->close();
}

// Two panes that each give the window part of its toolbar: a principal group padded towards the
// trailing edge far enough to reach under the trailing items, and a trailing button added by the
// second pane; the first pane also gives the window a subtitle.
struct TwoPanePage : View<TwoPanePage> {
    std::shared_ptr<int> pressed;
    std::string subtitle;
    AnyView body() const {
        auto count = pressed;
        AnyView group = AnyView(Text("Commands")).padding(edgeTrailing, 400);
        AnyView canvas = toolbar(navigationSubtitle(AnyView(Color::white()), subtitle),
                                 {ToolbarItem{ToolbarItemPlacement::principal, group}});
        AnyView create(Button(LocalizedStringKey::verbatim("Make"), [count] { ++*count; }));
        AnyView inspector = additionalToolbar(AnyView(Color::white()),
                                              {ToolbarItem{ToolbarItemPlacement::primaryAction, create.fixedSize()}});
        return AnyView(HStack({std::move(canvas), std::move(inspector)}));
    }
};

TEST(WindowChrome, AdditionalItemsJoinTheToolbarAndTakeClicksUnderAPaddedGroup) {
    auto window = ui::Window::make({100, 100, 600, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    TwoPanePage page;
    page.pressed = std::make_shared<int>(0);
    page.subtitle = "dunes.mov";
    auto hosting = std::make_shared<HostingView>(AnyView(page));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);
    const ui::View* found = nullptr;
    std::function<void(const ui::View&)> look = [&](const ui::View& v) {
        if (auto* e = ui::accessibilityElement(v); e && e->label == "Make" && !found)
            found = &v;
        for (const auto& child : v.subviews())
            look(*child);
    };
    look(*window->titlebarView());
    ASSERT_TRUE(found) << "the second pane's item is in the title bar";
    const auto r = found->superview()->convertRectToWindow(found->frame());
    window->sendEvent(mouse(ui::Event::Type::leftMouseDown, {r.midX(), r.midY()}));
    window->sendEvent(mouse(ui::Event::Type::leftMouseUp, {r.midX(), r.midY()}));
    settle(*hosting);
    EXPECT_EQ(*page.pressed, 1) << "the principal group's padding does not take the click";
    EXPECT_EQ(ui::windowSubtitle(*window), "dunes.mov");
    page.subtitle = "";
    hosting->setRootView(AnyView(page));
    settle(*hosting);
    EXPECT_EQ(ui::windowSubtitle(*window), "") << "the subtitle goes with the content that gave it";
    window->close();
}

// A stack whose root and one pushed screen give toolbar items: the title bar shows the items of
// the screen on top only (none for a pushed screen without any), and going back brings the covered
// screen's items and title back.
struct ChromeScreen : View<ChromeScreen> {
    std::string title;
    std::optional<std::string> item;
    AnyView body() const {
        AnyView page = navigationTitle(AnyView(Color::white()), title);
        if (!item)
            return page;
        AnyView face =
            accessibilityLabel(AnyView(Text::verbatim(*item)), LocalizedStringKey::verbatim(*item));
        return toolbar(std::move(page), {ToolbarItem{ToolbarItemPlacement::automatic, face}});
    }
};

TEST(WindowChrome, TheScreenOnTopOfAStackOwnsTheToolbarAndCoveredOnesComeBack) {
    auto path = std::make_shared<std::vector<std::string>>();
    auto binding = Binding<std::vector<std::string>>::make(
        [path] { return *path; }, [path](const std::vector<std::string>& v) { *path = v; });
    auto stack = [binding] {
        return AnyView(
            NavigationStack<std::string>(binding, AnyView(ChromeScreen{{}, "Browse", "Most Recent"}))
                .navigationDestination([](const std::string& route) {
                    return route == "detail" ? AnyView(ChromeScreen{{}, "Detail", std::nullopt})
                                             : AnyView(ChromeScreen{{}, "Playlist", "Edit"});
                }));
    };
    auto window = ui::Window::make({100, 100, 600, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    auto hosting = std::make_shared<HostingView>(stack());
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);
    auto itemsInTitlebar = [&] {
        std::vector<std::string> labels;
        std::function<void(const ui::View&)> look = [&](const ui::View& v) {
            if (auto* e = ui::accessibilityElement(v); e && (e->label == "Most Recent" || e->label == "Edit"))
                labels.push_back(e->label);
            for (const auto& child : v.subviews())
                look(*child);
        };
        look(*window->titlebarView());
        return labels;
    };
    using Labels = std::vector<std::string>;
    const struct {
        std::vector<std::string> path;
        Labels items;
        const char* title;
    } steps[] = {
        {{}, {"Most Recent"}, "Browse"},
        {{"detail"}, {}, "Detail"},
        {{"detail", "playlist"}, {"Edit"}, "Playlist"},
        {{"detail"}, {}, "Detail"},
        {{}, {"Most Recent"}, "Browse"},
        {{"playlist"}, {"Edit"}, "Playlist"},
        {{}, {"Most Recent"}, "Browse"},
    };
    for (const auto& step : steps) {
        binding.set(step.path);
        hosting->setRootView(stack());
        settle(*hosting);
        const std::string at = step.path.empty() ? "the root" : step.path.back();
        EXPECT_EQ(itemsInTitlebar(), step.items) << "with " << at << " on top";
        EXPECT_EQ(window->title(), step.title) << "with " << at << " on top";
    }
    window->close();
}

// A trailing row wider than the title bar has room for: it keeps to the trailing edge and is cut
// off where a control at the leading side (a sidebar toggle after the window buttons) ends,
// never drawn over it, and the control keeps its clicks.
struct WideRowPage : View<WideRowPage> {
    AnyView body() const {
        return toolbar(AnyView(Color::white()),
                       {ToolbarItem{ToolbarItemPlacement::automatic,
                                    AnyView(Color(graphics::Color::sRGB(1, 0, 0))).frame(500, 20)}});
    }
};

TEST(WindowChrome, ATrailingRowTooWideForTheBarIsCutWhereTheLeadingControlsEnd) {
    auto window = ui::Window::make({100, 100, 400, 300}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    auto toggle = std::make_shared<ui::View>();
    toggle->layer()->setBackgroundColor(graphics::Color::sRGB(0, 0, 1));
    toggle->setFrame({90, 14, 24, 24});
    window->titlebarView()->addSubview(toggle);
    auto hosting = std::make_shared<HostingView>(AnyView(WideRowPage{}));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);

    ui::View* room = nullptr;
    for (const auto& child : window->titlebarView()->subviews())
        if (child != toggle)
            room = child.get();
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->subviews().size(), 1u);
    const auto roomFrame = room->convertRectToWindow(room->bounds());
    EXPECT_GE(roomFrame.origin.x, 114) << "clear of the toggle";
    EXPECT_TRUE(room->layer()->masksToBounds());
    auto* row = room->subviews().front().get();
    const auto rowFrame = row->convertRectToWindow(row->bounds());
    EXPECT_NEAR(rowFrame.maxX(), roomFrame.maxX(), 0.5) << "the row keeps to the trailing edge";
    EXPECT_LT(rowFrame.origin.x, roomFrame.origin.x) << "and is wider than its room";

    const auto image = window->renderImage(1);
    const auto p = image.pixel(102, 26);
    EXPECT_TRUE(p.b > 200 && p.r < 60) << "the toggle is not drawn over";
    const auto q = image.pixel(int(roomFrame.maxX()) - 20, 26);
    EXPECT_TRUE(q.r > 200 && q.b < 60) << "the row shows in its room";
    auto* root = window->titlebarView();
    while (root->superview())
        root = root->superview();
    EXPECT_EQ(root->hitTest({102, 26}), toggle.get());

    // Controls placed or moved later say so, and the row's room follows them.
    toggle->setFrame({150, 14, 24, 24});
    ui::titlebarContentDidChange(*window);
    settle(*hosting);
    EXPECT_GE(room->convertRectToWindow(room->bounds()).origin.x, 174);
    window->close();
}

// A row of a fixed item (green) and a flexible one (red, 80 to 400 points wide, ideally 400).
struct FlexibleRowPage : View<FlexibleRowPage> {
    AnyView body() const {
        AnyView fixed = AnyView(Color(graphics::Color::sRGB(0, 1, 0))).frame(60, 20);
        AnyView flexible = AnyView(Color(graphics::Color::sRGB(1, 0, 0)))
                               .frame(FlexibleFrame{.minWidth = 80.0, .idealWidth = 400.0, .maxWidth = 400.0,
                                                    .minHeight = 20.0, .maxHeight = 20.0});
        return toolbar(AnyView(Color::white()), {ToolbarItem{ToolbarItemPlacement::automatic, fixed},
                                                 ToolbarItem{ToolbarItemPlacement::automatic, flexible}});
    }
};

TEST(WindowChrome, ARowTooWideForItsRoomShrinksItsFlexibleItemBeforeAnythingIsCut) {
    auto window = ui::Window::make({100, 100, 400, 300}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    auto hosting = std::make_shared<HostingView>(AnyView(FlexibleRowPage{}));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);

    ui::View* room = nullptr;
    for (const auto& child : window->titlebarView()->subviews())
        if (!child->subviews().empty() && child->layer()->masksToBounds())
            room = child.get();
    ASSERT_NE(room, nullptr);
    const auto roomFrame = room->convertRectToWindow(room->bounds());
    ASSERT_LT(roomFrame.size.width, 60 + 400) << "the room is too narrow for the row's ideal width";
    auto* row = room->subviews().front().get();
    const auto rowFrame = row->convertRectToWindow(row->bounds());
    EXPECT_NEAR(rowFrame.maxX(), roomFrame.maxX(), 0.5) << "the row keeps to the trailing edge";
    EXPECT_GE(rowFrame.origin.x, roomFrame.origin.x - 0.5) << "and fits its room";

    // The fixed item shows whole at the row's leading end, the flexible one after it.
    const auto image = window->renderImage(1);
    const int y = int(rowFrame.midY());
    const auto first = image.pixel(int(rowFrame.origin.x) + 3, y);
    EXPECT_TRUE(first.g > 200 && first.r < 60) << "the fixed item is not cut";
    const auto last = image.pixel(int(rowFrame.maxX()) - 3, y);
    EXPECT_TRUE(last.r > 200 && last.g < 60) << "the flexible item ends the row";
    window->close();
}

// The split view's title bar controls under `root`, or null.
const detail::NavigationTitlebarControlsView* findTitlebarControls(const ui::View& root) {
    if (auto* controls = dynamic_cast<const detail::NavigationTitlebarControlsView*>(&root))
        return controls;
    for (const auto& child : root.subviews())
        if (auto* controls = findTitlebarControls(*child))
            return controls;
    return nullptr;
}

TEST(WindowChrome, TheSplitViewsControlsStandOnAPlateOverATransparentTitleBar) {
    // A dark page under the title bar: over a bar drawing its background the sidebar toggle sits
    // on the bar; once the bar is transparent (the page's picture showing through) it stands on a
    // light plate, and off it again when the bar is drawn once more.
    auto window = ui::Window::make({100, 100, 600, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    auto visibility = Binding<NavigationSplitViewVisibility>::constant(NavigationSplitViewVisibility::all);
    auto dark = AnyView(Color(graphics::Color::sRGB(0.02, 0.05, 0.1)))
                    .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
    auto hosting = std::make_shared<HostingView>(AnyView(NavigationSplitView(visibility, dark, dark)));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);
    const auto* controls = findTitlebarControls(*hosting);
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(controls->placedControls(), nullptr);
    EXPECT_FALSE(controls->isPlated());

    const auto brightness = [&](const graphics::Image& image) {
        const auto* placed = controls->placedControls();
        const auto r = placed->convertRectToWindow(placed->bounds());
        // Just inside the plate's corner, clear of the glyph.
        const auto p = ui::test::px(image, int(r.origin.x + 4), int(r.origin.y + r.size.height / 2));
        return (int(p.r) + int(p.g) + int(p.b)) / 3;
    };
    window->setTitlebarAppearsTransparent(true);
    settle(*hosting);
    EXPECT_TRUE(controls->isPlated());
    EXPECT_GT(brightness(window->renderImage(1)), 180) << "the plate beneath the toggle";
    window->setTitlebarAppearsTransparent(false);
    settle(*hosting);
    EXPECT_FALSE(controls->isPlated());
    window->close();
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// The split view's sidebar toggle follows the window buttons and the menu titles beside them. A
// menu bar set once the screen shows moves the toggle after its titles, and in a narrow window
// the toggle then starts past the bar's middle: the trailing row is still cut where the toggle
// ends, never drawn over it.
struct SplitViewWithWideRow : View<SplitViewWithWideRow> {
    AnyView body() const {
        auto visibility = Binding<NavigationSplitViewVisibility>::constant(NavigationSplitViewVisibility::all);
        return AnyView(NavigationSplitView(visibility, AnyView(Color::white()), AnyView(WideRowPage{})));
    }
};

TEST(WindowChrome, TheSidebarToggleAfterAWideMenuBarKeepsTheTrailingRowOffIt) {
    auto window = ui::Window::make({100, 100, 400, 300}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    auto hosting = std::make_shared<HostingView>(AnyView(SplitViewWithWideRow{}));
    window->setContentView(hosting);
    window->setShowsMainMenu(true);
    window->makeKeyAndOrderFront();
    settle(*hosting);

    auto menu = std::make_shared<ui::Menu>("MainMenu");
    for (const char* title : {"Demo", "File", "Edit", "Help"}) {
        ui::MenuItem top = ui::MenuItem::command(title, {});
        top.submenu = std::make_shared<ui::Menu>(title);
        menu->items.push_back(top);
    }
    ui::Application::shared().setMainMenu(menu);
    settle(*hosting);

    const auto* controls = findTitlebarControls(*hosting);
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(controls->placedControls(), nullptr);
    const auto toggle = controls->placedControls()->frame();
    const auto buttons = window->windowButtonsFrame();
    EXPECT_GE(toggle.origin.x, buttons.maxX()) << "the toggle moved after the menu titles";
    EXPECT_GT(toggle.origin.x, 200) << "past the middle of the bar, as in a narrow window";

    const ui::View* room = nullptr;
    for (const auto& child : window->titlebarView()->subviews())
        if (child.get() != controls->placedControls())
            room = child.get();
    ASSERT_NE(room, nullptr);
    EXPECT_GE(room->frame().origin.x, toggle.maxX()) << "the row's room starts after the toggle";
    auto* root = window->titlebarView();
    while (root->superview())
        root = root->superview();
    const graphics::Point middle{toggle.origin.x + toggle.size.width / 2, toggle.origin.y + toggle.size.height / 2};
    for (const ui::View* hit = root->hitTest(middle); hit; hit = hit->superview()) {
        EXPECT_NE(hit, room) << "the toggle keeps its clicks";
        if (hit == controls->placedControls())
            break;
    }
    window->close();
    ui::Application::shared().setMainMenu(nullptr);
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// A preference of the content's own, so the subtree below is one a preference walk goes into.
struct CellMarkKey {
    using Value = int;
    static Value defaultValue() { return 0; }
    template <class Next> static void reduce(Value& value, Next next) { value += next(); }
};

// Counts the walks for the window's chrome that pass through it (each reads one preference).
class WalkCounterNode;
struct WalkCounter : View<WalkCounter> {
    AnyView content;
    std::shared_ptr<int> walks;            // for the keys the page publishes (title, toolbar)
    std::shared_ptr<int> unpublishedWalks; // for the chrome keys it does not (subtitle, additional toolbar)
    using NodeType = WalkCounterNode;
};
class WalkCounterNode final : public SingleChildNode<WalkCounter> {
public:
    using SingleChildNode::SingleChildNode;
    void visitPreference(std::type_index key, PreferenceVisitor& visitor) override {
        // Only the chrome's own keys: other tests of the same run may register keys whose
        // observers walk the graph too.
        if (key == typeid(NavigationTitlePreferenceKey) || key == typeid(ToolbarPreferenceKey)) {
            ++*value().walks;
        } else if (key == typeid(NavigationSubtitlePreferenceKey) || key == typeid(AdditionalToolbarPreferenceKey)) {
            ++*value().unpublishedWalks;
        }
        Node::visitPreference(key, visitor);
    }
};

struct TitledPage : View<TitledPage> {
    std::string title;
    std::string item;
    std::shared_ptr<int> walks;
    std::shared_ptr<int> unpublishedWalks = std::make_shared<int>(0);
    AnyView body() const {
        AnyView cells(VStack({box(40, 20).preference<CellMarkKey>(1), box(40, 20)}));
        AnyView face = accessibilityLabel(AnyView(Text::verbatim(item)), LocalizedStringKey::verbatim(item));
        AnyView page = navigationTitle(
            toolbar(std::move(cells), {ToolbarItem{ToolbarItemPlacement::automatic, face}}), title);
        return AnyView(WalkCounter{{}, std::move(page), walks, unpublishedWalks});
    }
};

// A titled, resizable window with a full-size content view showing `hosting`, settled.
std::shared_ptr<ui::Window> showInTitledWindow(const std::shared_ptr<HostingView>& hosting) {
    auto window = ui::Window::make({100, 100, 600, 400}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                             ui::StyleMask::resizable |
                                                             ui::StyleMask::fullSizeContentView);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle(*hosting);
    return window;
}

std::vector<std::string> titlebarLabels(ui::Window& window) {
    std::vector<std::string> labels;
    std::function<void(const ui::View&)> look = [&](const ui::View& v) {
        if (auto* e = ui::accessibilityElement(v); e && !e->label.empty())
            labels.push_back(e->label);
        for (const auto& child : v.subviews())
            look(*child);
    };
    look(*window.titlebarView());
    return labels;
}

// The window's chrome is read from the graph only when a chrome modifier changed: an update that
// changes none walks nothing, and a changed title or toolbar reaches the window in that same update.
TEST(WindowChrome, TheGraphIsWalkedForTheChromeOnlyWhenAChromeModifierChanged) {
    auto walks = std::make_shared<int>(0);
    auto unpublished = std::make_shared<int>(0);
    auto page = [&](std::string title, std::string item) {
        return AnyView(TitledPage{{}, std::move(title), std::move(item), walks, unpublished});
    };
    auto hosting = std::make_shared<HostingView>(page("Browse", "Sort"));
    auto window = showInTitledWindow(hosting);
    ASSERT_EQ(window->title(), "Browse");
    ASSERT_EQ(titlebarLabels(*window), std::vector<std::string>{"Sort"});
    // The first update reads every chrome preference. The walks for the subtitle and the
    // additional toolbar, which the page does not publish, pass it by unless their keys share a
    // writer slot with a key published inside (that depends on how many keys the run registered
    // before them), so only the published keys' walks are counted here.
    ASSERT_EQ(*walks, 2) << "the first update reads the title and the toolbar in the page";

    const struct {
        const char* change;
        std::optional<std::string> title, item; // a new root with these; none: no new root
        bool resize;
        int walks; // how many chrome preferences are read again
    } steps[] = {
        {"nothing changed", std::nullopt, std::nullopt, false, 0},
        {"the window resized", std::nullopt, std::nullopt, true, 0},
        {"the page evaluated again with its title", "Browse", "Sort", false, 1}, // a new toolbar
        {"a new title", "Newest", "Sort", false, 2},
        {"a new toolbar item", "Newest", "Filter", false, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        if (step.title)
            hosting->setRootView(page(*step.title, *step.item));
        if (step.resize)
            window->setFrame({100, 100, 640, 420}, false);
        *walks = 0;
        *unpublished = 0;
        hosting->updateNow();
        EXPECT_EQ(*walks + *unpublished, step.walks);
        EXPECT_EQ(window->title(), step.title ? *step.title : window->title());
        if (step.item) {
            EXPECT_EQ(titlebarLabels(*window), std::vector<std::string>{*step.item}) << "in the same update";
        }
    }
    window->close();
}

// A level of a stack covered by a screen that declares no chrome at all: its toolbar and title
// leave the title bar although no chrome modifier changed, and come back when it is on top again.
TEST(WindowChrome, AScreenWithoutChromePushedOverOneWithItsToolbarTakesTheToolbarAway) {
    auto walks = std::make_shared<int>(0);
    auto path = std::make_shared<std::vector<std::string>>();
    auto binding = Binding<std::vector<std::string>>::make(
        [path] { return *path; }, [path](const std::vector<std::string>& v) { *path = v; });
    // The same description of the root screen every time, so it is not evaluated again.
    const AnyView root(TitledPage{{}, "Browse", "Sort", walks});
    auto stack = [binding, root] {
        return AnyView(NavigationStack<std::string>(binding, root).navigationDestination([](const std::string&) {
            return box(100, 100);
        }));
    };
    auto hosting = std::make_shared<HostingView>(stack());
    auto window = showInTitledWindow(hosting);
    ASSERT_EQ(titlebarLabels(*window), std::vector<std::string>{"Sort"});
    const struct {
        std::vector<std::string> path;
        std::vector<std::string> labels;
    } steps[] = {{{"plain"}, {}}, {{}, {"Sort"}}, {{"plain"}, {}}};
    for (const auto& step : steps) {
        binding.set(step.path);
        hosting->setRootView(stack());
        hosting->updateNow();
        EXPECT_EQ(titlebarLabels(*window), step.labels) << (step.path.empty() ? "the root on top" : "covered");
    }
    window->close();
}

} // namespace
} // namespace platform::declarative::test
