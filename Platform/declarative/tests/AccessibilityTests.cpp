// Accessibility read back through QAccessible: names, values, traits as roles and states, hidden
// elements, combined containers, the adjustable action and named actions; help texts shown as
// tooltips from synthesised pointer events.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/ToolTip.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>

namespace platform::declarative::test {
namespace {

// The controls' values live in state, as in a screen, so a change re-evaluates them.
struct Panel : View<Panel> {
    // The header and the tile come in already built, so a test chooses their accessibility
    // modifiers and the panel only places them among its own controls.
    AnyView header;
    AnyView tile;
    // Shared with the test, which reads the count after pressing Play; it stays the same counter
    // however often the body is evaluated.
    std::shared_ptr<int> played;
    State<bool> shuffle{true, "shuffle"};
    State<double> volume{0.5, "volume"};
    AnyView body() const {
        // Copied to a local so the button's action captures the shared pointer itself and does not
        // depend on this view value staying alive.
        auto count = played;
        return VStack({
            header,
            tile,
            accessibilityHidden(AnyView(Text("decoration"))),
            AnyView(Button(LocalizedStringKey("Play"), [count] { ++*count; })),
            AnyView(Toggle(LocalizedStringKey("Shuffle"), shuffle.binding())),
            accessibilityLabel(AnyView(Slider(volume.binding(), 0, 1, 0.1)), "Volume"),
        });
    }
};

// Depth-first search that tests an element before its children and returns the first match. A null
// child ends its branch as a miss, so null means the name occurs nowhere under the root.
QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    if (root->text(QAccessible::Name) == name) {
        return root;
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (auto* found = findNamed(root->child(i), name)) {
            return found;
        }
    }
    return nullptr;
}

// Lists one level only: grandchildren are left out, and a null root gives an empty list.
QStringList names(QAccessibleInterface* root) {
    QStringList out;
    for (int i = 0; root && i < root->childCount(); ++i) {
        out << root->child(i)->text(QAccessible::Name);
    }
    return out;
}

// Each control is driven through its accessibility action and then read back through its value or
// state, so both directions of the bridge are covered. After an action that changes State,
// updateNow() has to run before the new value is read.
TEST(DeclarativeAccessibility, ElementsReadBackThroughQAccessible) {
    auto favourites = std::make_shared<int>(0);
    auto played = std::make_shared<int>(0);
    // The modifiers wrap from the inside out: the two texts are combined into one element first,
    // and the label, hint, action and identifier then apply to that element. The explicit label is
    // what gives it the name "Main display" in place of the texts.
    AnyView tile = accessibilityIdentifier(
        accessibilityAction(
            accessibilityHint(
                accessibilityLabel(accessibilityElement(AnyView(VStack({AnyView(Text("Studio Display")),
                                                                        AnyView(Text("27 inches"))})),
                                                        AccessibilityChildBehavior::combine),
                                   "Main display"),
                "Shows the wallpaper of this display"),
            "Add to favourites", [favourites] { ++*favourites; }),
        "display-tile");
    // Aggregate initialisation: the empty braces are the View base, and the rest follow the order
    // in which Panel declares its fields. Reordering those fields breaks this call.
    AnyView content = Panel{{},
                            accessibilityAddTraits(AnyView(Text("Displays")), AccessibilityTraits::isHeader),
                            tile,
                            played,
                            State<bool>{true, "shuffle"},
                            State<double>{0.5, "volume"}};
    auto window = ui::Window::make(Rect(0, 0, 300, 300));
    auto hosting = std::make_shared<HostingView>(content);
    window->setContentView(hosting);
    hosting->setFrame(Rect(0, 0, 300, 300));
    hosting->updateNow();
    ui::exposeAccessibility(*window);
    auto* root = ui::accessibleInterface(*window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    // The names come in the order of the stack. The tile counts once although it holds two texts,
    // and the hidden "decoration" has no entry.
    EXPECT_EQ(names(root), (QStringList{"Displays", "Main display", "Play", "Shuffle", "Volume"}));

    auto* header = findNamed(root, "Displays");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::Heading);

    auto* display = findNamed(root, "Main display");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->childCount(), 0) << "combined: the texts are not exposed again";
    EXPECT_EQ(display->text(QAccessible::Description), "Shows the wallpaper of this display");
    EXPECT_EQ(display->text(QAccessible::UserText), "display-tile");
    auto* actions = display->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains("Add to favourites"));
    // Named actions are invoked by the same string that accessibilityAction was given.
    actions->doAction("Add to favourites");
    EXPECT_EQ(*favourites, 1);

    auto* play = findNamed(root, "Play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->role(), QAccessible::Button);
    play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*played, 1);

    auto* toggle = findNamed(root, "Shuffle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->role(), QAccessible::CheckBox);
    EXPECT_TRUE(toggle->state().checked);
    EXPECT_EQ(toggle->text(QAccessible::Value), "on");
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    hosting->updateNow();
    // Looked up afresh after the update, so the check does not rely on the earlier interface
    // pointer still describing the current element.
    toggle = findNamed(root, "Shuffle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->state().checked);

    auto* slider = findNamed(root, "Volume");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Value), "50%");
    // One increase moves the slider by its step of 0.1 in the range 0 to 1, so 0.5 becomes 0.6 and
    // reads "60%".
    slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    hosting->updateNow();
    slider = findNamed(root, "Volume");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->text(QAccessible::Value), "60%");
    // Two decreases with an update after each: 0.6 to 0.5 to 0.4, one step below where the slider
    // started.
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    hosting->updateNow();
    slider = findNamed(root, "Volume");
    ASSERT_NE(slider, nullptr);
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    hosting->updateNow();
    EXPECT_EQ(findNamed(root, "Volume")->text(QAccessible::Value), "40%");

    // The list of names above covers direct children only; this search shows the hidden text is
    // not nested deeper either.
    EXPECT_EQ(findNamed(root, "decoration"), nullptr);
    // The content is detached first and the main executor drained after it, so work queued up to
    // here runs inside this test and not in a later one.
    window->setContentView(nullptr);
    core::MainExecutor::shared().runUntilIdle();
}

TEST(DeclarativeAccessibility, AnElementIgnoringItsChildrenExposesNoneOfThem) {
    struct Case {
        AccessibilityChildBehavior children;
        // The number of children expected under the labelled element.
        int exposed;
        const char* name;
    };
    // Ignoring and combining both leave the element without children, while containing keeps the
    // two texts below it. The label names the element in all three cases.
    const Case cases[] = {{AccessibilityChildBehavior::ignore, 0, "Badge"},
                          {AccessibilityChildBehavior::contain, 2, "Badge"},
                          {AccessibilityChildBehavior::combine, 0, "Badge"}};
    for (const auto& c : cases) {
        auto window = ui::Window::make(Rect(0, 0, 200, 100));
        auto hosting = std::make_shared<HostingView>(accessibilityLabel(
            accessibilityElement(AnyView(HStack({AnyView(Text("first")), AnyView(Text("second"))})),
                                 c.children),
            "Badge"));
        window->setContentView(hosting);
        hosting->setFrame(Rect(0, 0, 200, 100));
        hosting->updateNow();
        ui::exposeAccessibility(*window);
        auto* root = ui::accessibleInterface(*window);
        // Stops before child(0) is dereferenced if the element is missing or its texts have leaked
        // up to the window's level.
        ASSERT_EQ(root->childCount(), 1);
        EXPECT_EQ(root->child(0)->text(QAccessible::Name), c.name);
        EXPECT_EQ(root->child(0)->childCount(), c.exposed) << int(c.children);
        window->close();
    }
}

TEST(DeclarativeHelp, AHeldPointerShowsTheHelpTextAsATooltip) {
    using namespace std::chrono_literals;
    // Installed as the default clock before the window exists; from here the tooltip delay passes
    // only when the test advances it.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make(Rect(0, 0, 200, 100), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(
        AnyView(HStack({help(AnyView(Button(LocalizedStringKey("Reset"), [] {})),
                             "Use the settings this wallpaper comes with"),
                        AnyView(Text("no help"))})));
    hosting->setFrame(Rect(0, 0, 200, 100));
    // The hosting view sits at the content view's origin and fills it, which lets the frames below
    // serve directly as window coordinates.
    window->contentView()->addSubview(hosting);
    window->orderFront();
    hosting->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    // Taken from the tooltip service, so the test keeps working when the delay is changed.
    auto delay = ui::ToolTips::shared().delay();
    EXPECT_GT(delay, 0ms);
    auto move = [&](Point at) {
        ui::Event e;
        e.type = ui::Event::Type::mouseMoved;
        e.locationInWindow = at;
        window->sendEvent(e);
    };
    // The qualification is needed: inside its own initialiser the local variable already hides the
    // helper of the same name.
    auto frames = test::frames(*hosting);
    ASSERT_EQ(frames.size(), 2u);
    // The frames follow the order of the stack, the button first and the plain text second.
    auto button = frames[0], text = frames[1];
    move({button.midX(), button.midY()});
    // Stops 10 ms short, where no tip may show yet; the next 10 ms reach the delay exactly.
    clock.advance(delay - 10ms);
    EXPECT_EQ(ui::ToolTips::shared().tipWindow(), nullptr);
    clock.advance(10ms);
    EXPECT_EQ(ui::ToolTips::shared().shownText(), "Use the settings this wallpaper comes with");
    // Moving to a view without help must take the shown tip away, and waiting a full delay there
    // must not bring up another.
    move({text.midX(), text.midY()});
    clock.advance(delay);
    EXPECT_EQ(ui::ToolTips::shared().tipWindow(), nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test
