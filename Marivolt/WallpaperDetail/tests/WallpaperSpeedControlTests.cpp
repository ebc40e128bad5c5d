// The speed control hosted in an offscreen window: the store behind the slider and the label,
// the arrow keys with key repeat, focus mirrored with the host both ways and given up when the
// control goes; and its picture in light and dark against small golden pictures.
#include "GoldenPictures.hpp"
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/WallpaperSpeedControl.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

#include <fstream>
#include <iterator>

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;

constexpr const char* kID = "seed-aurora-drift";

// A host that owns the focus flag and shows the control while `shown`.
struct SpeedHost : dv::View<SpeedHost> {
    std::shared_ptr<PlaybackSpeedPreferences> store;
    dv::State<bool> isFocused{false, "isFocused"};
    dv::State<bool> shown{true, "shown"};
    std::function<void(dv::Binding<bool> focused, dv::Binding<bool> shown)> expose;

    dv::AnyView body() const {
        if (expose) {
            expose(isFocused.binding(), shown.binding());
        }
        if (!*shown) {
            return dv::AnyView(dv::EmptyView{});
        }
        return dv::AnyView(WallpaperSpeedControl(kID, store, isFocused.binding()));
    }
};

class WallpaperSpeedControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        store = PlaybackSpeedPreferences::make(suite);
        window = shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 300, 40});
        window->contentView()->addSubview(hosting);
        SpeedHost host;
        host.store = store;
        host.expose = [this](dv::Binding<bool> f, dv::Binding<bool> s) {
            focused = f;
            shown = s;
        };
        hosting->setRootView(dv::AnyView(host));
        update();
    }
    void update() {
        drain();
        hosting->updateNow();
        drain();
        hosting->updateNow();
    }
    void key(std::uint16_t code, bool repeat = false) {
        ui::Event event;
        event.type = ui::Event::Type::keyDown;
        event.keyCode = code;
        event.isARepeat = repeat;
        hosting->keyDown(event);
        update();
    }
    bool sliderHasFocus() { return dv::focus::focusedNode(hosting->graph()) != nullptr; }
    std::map<std::string, double> stored() { return store->values.get(); }

    platform::foundation::TemporaryDirectory folder{"speed-control"};
    platform::foundation::UserDefaults suite{"test.speeds", folder.path() / "test.speeds.plist"};
    std::shared_ptr<PlaybackSpeedPreferences> store;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    dv::Binding<bool> focused;
    dv::Binding<bool> shown;
};

TEST_F(WallpaperSpeedControlTest, ArrowKeysStepTheStoredSpeedWithinItsBounds) {
    store->setSpeed(0.5, kID);
    focused.set(true); // the host gives the slider focus
    update();
    ASSERT_TRUE(sliderHasFocus());

    // Five presses of the right arrow from 0.5×, the last four as key repeats: 1.5× and no further.
    key(ui::KeyCode::rightArrow);
    EXPECT_EQ(store->speed(kID), 0.75);
    for (int i = 0; i < 4; ++i) {
        key(ui::KeyCode::rightArrow, true);
    }
    EXPECT_EQ(store->speed(kID), 1.5);

    // Up like right, down and left the other way; 1× removes the entry.
    const struct {
        std::uint16_t key;
        double expected;
    } cases[] = {{ui::KeyCode::upArrow, 1.5},   {ui::KeyCode::downArrow, 1.25},
                 {ui::KeyCode::leftArrow, 1.0}, {ui::KeyCode::leftArrow, 0.75},
                 {ui::KeyCode::upArrow, 1.0},   {ui::KeyCode::downArrow, 0.75},
                 {ui::KeyCode::leftArrow, 0.5}, {ui::KeyCode::leftArrow, 0.5}};
    for (const auto& c : cases) {
        key(c.key);
        EXPECT_EQ(store->speed(kID), c.expected) << "key " << c.key;
        EXPECT_EQ(stored().count(kID), c.expected == 1.0 ? 0u : 1u) << "key " << c.key;
    }
    // Other keys are not the control's.
    key(ui::KeyCode::space);
    EXPECT_EQ(store->speed(kID), 0.5);
}

TEST_F(WallpaperSpeedControlTest, TheKeysDoNothingWithoutFocus) {
    key(ui::KeyCode::rightArrow);
    EXPECT_EQ(store->speed(kID), 1.0);
    EXPECT_TRUE(stored().empty());
}

TEST_F(WallpaperSpeedControlTest, FocusIsMirroredBothWaysAndGivenUpWhenTheControlGoes) {
    focused.set(true);
    update();
    EXPECT_TRUE(sliderHasFocus());
    focused.set(false);
    update();
    EXPECT_FALSE(sliderHasFocus()) << "the host took focus away";

    // Dragging the slider to its right end takes focus, tells the host and stores 1.5×.
    auto mouse = [&](ui::Event::Type type, double x) {
        ui::Event event;
        event.type = type;
        event.locationInWindow = {x, 20};
        event.clickCount = type == ui::Event::Type::leftMouseDown ? 1 : 0;
        window->sendEvent(event);
        update();
    };
    mouse(ui::Event::Type::leftMouseDown, 150);
    mouse(ui::Event::Type::leftMouseDragged, 200);
    mouse(ui::Event::Type::leftMouseDragged, 299);
    mouse(ui::Event::Type::leftMouseUp, 299);
    EXPECT_EQ(store->speed(kID), 1.5);
    EXPECT_TRUE(sliderHasFocus());
    EXPECT_TRUE(focused.get()) << "the host hears of the focus";

    // Leaving the screen while focused gives the focus up.
    shown.set(false);
    update();
    EXPECT_FALSE(focused.get());
}

// The accessibility element labelled `label` in the view's tree, or null.
const ui::AccessibilityElement* elementLabelled(const ui::View& view, const std::string& label) {
    if (auto* element = ui::accessibilityElement(view); element && element->label == label) {
        return element;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = elementLabelled(*child, label)) {
            return found;
        }
    }
    return nullptr;
}

// Whether some view of the tree carries `help` as its tooltip.
bool hasHelp(const ui::View& view, const std::string& help) {
    if (auto* element = ui::accessibilityElement(view); element && element->help == help) {
        return true;
    }
    for (const auto& child : view.subviews()) {
        if (hasHelp(*child, help)) {
            return true;
        }
    }
    return false;
}

TEST_F(WallpaperSpeedControlTest, AChangeMadeElsewhereMovesTheSlidersValue) {
    EXPECT_TRUE(hasHelp(*hosting, WallpaperSpeedControl::tooltip));
    auto value = [&] {
        auto* element = elementLabelled(*hosting, "Desktop speed");
        return element ? element->value : std::string("(no slider)");
    };
    EXPECT_EQ(value(), "1\u00D7");
    store->setSpeed(1.25, kID);
    update();
    EXPECT_EQ(value(), "1.25\u00D7");
    store->setSpeed(3, kID); // outside the range: normal speed, nothing stored
    update();
    EXPECT_EQ(value(), "1\u00D7");
    EXPECT_TRUE(stored().empty());
}

TEST(WallpaperSpeedControlPicture, TheRowInLightAndDark) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder{"speed-picture"};
    platform::foundation::UserDefaults suite{"test.speeds", folder.path() / "test.speeds.plist"};
    auto store = PlaybackSpeedPreferences::make(suite);
    store->setSpeed(1.25, kID);
    for (auto scheme : {dv::ColorScheme::light, dv::ColorScheme::dark}) {
        auto control = WallpaperSpeedControl(kID, store, dv::Binding<bool>::constant(false));
        auto root = dv::AnyView(control).padding(8).background(
            dv::AnyView(dv::Rectangle{}.fill(dv::Color::system(ui::SystemColor::windowBackground))));
        auto view = std::make_shared<dv::HostingView>(root);
        dv::EnvironmentValues environment;
        environment.set<dv::ColorSchemeKey>(scheme);
        view->setEnvironment(environment);
        view->setFrame({0, 0, 220, 36});
        view->updateNow();
        auto image = ui::Renderer::renderToImage(*view, 2);
        expectMatchesGolden(image, scheme == dv::ColorScheme::light ? "speed-row-light" : "speed-row-dark");
    }
}

} // namespace
} // namespace marivolt::detailtest
