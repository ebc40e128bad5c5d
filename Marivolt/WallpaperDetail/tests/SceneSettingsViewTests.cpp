// The scene settings sheet hosted in an offscreen window over the real shared store in a suite of
// the test's own: the sliders, switches, menus and colour wells write through the store, which keeps
// only the overrides; the values as the rows show them; a change by another process shown at once;
// and the sheet's picture in light and dark against small golden pictures.
#include "GoldenPictures.hpp"
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/SceneSettingsView.hpp"
#include "Platform/declarative/ColorWell.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace graphics = platform::graphics;
using Type = ManifestSetting::ValueType;

// The tests and the helper process name the wallpaper by this one string, so a value written by
// either lands in the same entry of the stored map.
constexpr const char* kID = "seed-nebula-scene";

// The default is taken as given and not checked against `type`, which lets a test pair a boolean
// setting with a number. Bounds, options and the accent flag keep their initial state until the
// caller sets them.
ManifestSetting declared(std::string name, std::string title, Type type, SettingValue def) {
    ManifestSetting s;
    s.name = std::move(name);
    s.title = std::move(title);
    s.type = type;
    s.defaultValue = std::move(def);
    return s;
}

// Integer settings pass their default and bounds as doubles too. A nullopt leaves that side
// without a bound, which decides further down whether a slider's value is stored at all.
ManifestSetting bounded(std::string name, std::string title, Type type, double def, std::optional<double> lo,
                        std::optional<double> hi) {
    auto s = declared(std::move(name), std::move(title), type, SettingValue::number(def));
    s.minimum = lo;
    s.maximum = hi;
    return s;
}

// One row of each kind.
MarivoltPackageManifest everyKind() {
    MarivoltPackageManifest manifest;
    // The range is 0 to 10, so one accessibility step of a tenth moves Count by 1, while Opacity
    // over 0 to 1 moves by 0.1 and reads as a percentage.
    manifest.settings.push_back(bounded("count", "Count", Type::integer, 2, 0, 10));
    manifest.settings.push_back(bounded("opacity", "Opacity", Type::number, 0.5, 0, 1));
    manifest.settings.push_back(declared("sparkle", "Sparkle", Type::boolean, SettingValue::boolean(false)));
    auto mode = declared("mode", "Mode", Type::choice, SettingValue::string("calm"));
    mode.options = std::vector<std::string>{"calm", "storm"};
    manifest.settings.push_back(mode);
    auto glow = declared("glow", "Glow", Type::color, SettingValue::string("#ff8000"));
    glow.accent = true;
    manifest.settings.push_back(glow);
    return manifest;
}

// The control labelled `label` in the view's tree (not a static text of that title), or null.
const ui::AccessibilityElement* elementLabelled(const ui::View& view, const std::string& label) {
    // A row's title can carry the same label as its control. Without the static text check the
    // search could stop at the title, which is not the control the tests want to step or activate.
    if (auto* element = ui::accessibilityElement(view);
        element && element->label == label && !(element->traits & ui::accessibility::staticText)) {
        return element;
    }
    // The search goes depth first and the first match wins, so labels have to be unique among the
    // controls of a sheet. The pointer belongs to the view tree, which is why tests look a control
    // up again after an update.
    for (const auto& child : view.subviews()) {
        if (auto* found = elementLabelled(*child, label)) {
            return found;
        }
    }
    return nullptr;
}

class SceneSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the window is made. The store comes before
        // any sheet, because each sheet is built over it.
        ensureApplication();
        store = SceneSettingsPreferences::make(suite);
        window = shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 300, 200});
        window->contentView()->addSubview(hosting);
        // The presenter is set for the whole program, not for this hosting view. It replaces the
        // colour panel with a recorder: the colour a well opens with is noted, and its callback is
        // kept for the test to call.
        dv::setColorPanelPresenter(
            [this](graphics::Color initial, std::function<void(graphics::Color)> picked) {
                panelOpenedWith.push_back(initial);
                pick = std::move(picked);
            });
    }
    // The presenter captured `this`, so it has to be cleared before the fixture is destroyed, or a
    // later well would call into a dead object.
    void TearDown() override { dv::setColorPanelPresenter({}); }

    void show(MarivoltPackageManifest manifest, std::optional<graphics::Color> accent = std::nullopt) {
        hosting->setRootView(dv::AnyView(SceneSettingsView(kID, std::move(manifest), store, accent)));
        update();
    }
    // Draining first delivers queued store notifications, then the view is rebuilt. That rebuild
    // can queue more work, so a second round lets it settle before values are read.
    void update() {
        drain();
        hosting->updateNow();
        drain();
        hosting->updateNow();
    }
    // Throwing makes a missing row fail the test with the label in the message, instead of
    // dereferencing null. Tests that expect a row to be absent call elementLabelled directly.
    const ui::AccessibilityElement& element(const std::string& label) {
        auto* found = elementLabelled(*hosting, label);
        if (!found) {
            throw std::runtime_error("no element labelled " + label);
        }
        return *found;
    }
    void activate(const std::string& label) {
        element(label).activate();
        update();
    }
    // What the suite holds for the wallpaper, read back from the file's domain.
    std::optional<SettingValues> stored() {
        auto map = SceneSettingsCoding::decode(*suite.object(SceneSettingsPreferences::keyName));
        // Data that does not decode and a map without this wallpaper both read as nullopt, so a
        // comparison with nullopt means there is no entry, not an entry with no values.
        if (!map || !map->count(kID)) {
            return std::nullopt;
        }
        return map->at(kID);
    }

    // The order of these members matters: the suite's file path is built from the folder, so the
    // folder is constructed first and, as members are destroyed in reverse, outlives the suite.
    platform::foundation::TemporaryDirectory folder{"scene-settings"};
    platform::foundation::UserDefaults suite{"test.scenes", folder.path() / "test.scenes.plist"};
    std::shared_ptr<SceneSettingsPreferences> store;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    // One colour is added per opening, so the size counts how often a well really opened, and an
    // unchanged size proves that a disabled well did nothing.
    std::vector<graphics::Color> panelOpenedWith;
    // The callback of the well opened last; it is empty until one has opened. Calling it plays the
    // part of a user choosing a colour.
    std::function<void(graphics::Color)> pick;
};

TEST_F(SceneSettingsViewTest, ASliderBackAtItsDefaultRemovesTheNameAndThenTheEntry) {
    show(everyKind());
    EXPECT_EQ(element("Count").value, "2");
    EXPECT_EQ(element("Opacity").value, "50%");

    element("Count").increment(); // one tenth of the range: 3
    update();
    element("Opacity").decrement(); // 0.4
    update();
    EXPECT_EQ(stored(),
              (SettingValues{{"count", SettingValue::number(3)}, {"opacity", SettingValue::number(0.4)}}));
    EXPECT_EQ(element("Count").value, "3");
    EXPECT_EQ(element("Opacity").value, "40%");
    // This second sheet is never hosted. It is asked before and after the overrides go and answers
    // differently, so hasOverrides has to read the shared store at the time of the call.
    SceneSettingsView sheet(kID, everyKind(), store);
    EXPECT_TRUE(sheet.hasOverrides());

    element("Count").decrement();
    update();
    EXPECT_EQ(stored(), (SettingValues{{"opacity", SettingValue::number(0.4)}}))
        << "the name goes, the rest stays";
    element("Opacity").increment();
    update();
    EXPECT_EQ(stored(), std::nullopt) << "the last override back at its default removes the entry";
    // The store's values in memory are checked as well as the suite's, since an entry left behind
    // in either would count as an override.
    EXPECT_FALSE(store->values.get().count(kID));
    EXPECT_FALSE(sheet.hasOverrides()) << "so Reset to Defaults is disabled";

    // Reset removes every stored value of the wallpaper and nothing of another one.
    store->setValues({{"count", SettingValue::number(9)}}, "another-scene");
    activate("Sparkle");
    // The choice is written straight to the store and not through the menu, so the row's value
    // below shows that a change travels from the store to the view.
    store->setValue(SettingValue::string("storm"), "mode", kID, everyKind().settings);
    update();
    EXPECT_EQ(element("Mode").value, "storm");
    EXPECT_EQ(stored(), (SettingValues{{"sparkle", SettingValue::boolean(true)},
                                       {"mode", SettingValue::string("storm")}}));
    activate("Reset to Defaults");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(element("Sparkle").value, "off");
    EXPECT_TRUE(store->values.get().count("another-scene"));
}

TEST(SceneSettingsViewValues, SliderPositionsAreSnappedAndShownAsTheRowShowsThem) {
    // A fixed locale keeps the decimal point the same whatever the machine's own settings are.
    const platform::foundation::Locale english(std::string_view("en_US"));
    // Number sliders move in hundredths of their range: from 10 to 20 a step is 0.1, so 12.345
    // becomes 12.3. An empty range has no step to snap to, so 3.14159 passes through whole and
    // just its text is cut to 3.14. Integers go to the nearest whole number, with 2.5 giving 3 and
    // not the even 2.
    const struct {
        const char* label;
        ManifestSetting setting;
        double dragged;
        double snapped;
        const char* text; // of the snapped value
    } cases[] = {
        {"an integer from 0 to 10", bounded("n", "N", Type::integer, 0, 0, 10), 2.5, 3, "3"},
        {"a negative half goes away from zero", bounded("n", "N", Type::integer, 0, -5, 5), -2.5, -3, "-3"},
        {"a number from 0 to 1 is a percentage", bounded("x", "X", Type::number, 0, 0, 1), 0.456, 0.46,
         "46%"},
        {"a number from 0 to 2 has two digits", bounded("x", "X", Type::number, 0, 0, 2), 0.456, 0.46,
         "0.46"},
        {"hundredths of the range", bounded("x", "X", Type::number, 0, 10, 20), 12.345, 12.3, "12.3"},
        {"an empty range leaves the value", bounded("x", "X", Type::number, 3, 3, 3), 3.14159, 3.14159,
         "3.14"},
        {"a fallback range without bounds", bounded("x", "X", Type::number, 0, std::nullopt, std::nullopt),
         0.456, 0.46, "0.46"},
        {"an upper bound below the lower one", bounded("x", "X", Type::number, 5, 5, 1), 4, 4, "4"},
    };
    for (const auto& c : cases) {
        const auto bounds = SceneSettingsView::sliderBounds(c.setting);
        const double snapped = SceneSettingsView::snappedSliderValue(c.dragged, c.setting, bounds);
        // Snapped values are products of binary fractions and may differ from the decimal literal
        // in the last bits, hence the small tolerance. The text is compared exactly.
        EXPECT_NEAR(snapped, c.snapped, 1e-12) << c.label;
        EXPECT_EQ(SceneSettingsView::valueText(c.setting, snapped, english), c.text) << c.label;
    }
    // A percentage rounds its halves away from zero too.
    EXPECT_EQ(SceneSettingsView::valueText(bounded("x", "X", Type::number, 0, 0, 1), 0.125, english), "13%");
}

TEST_F(SceneSettingsViewTest, SnappedValuesAreStoredOnlyForSettingsWithBothBounds) {
    MarivoltPackageManifest manifest;
    manifest.settings.push_back(bounded("count", "Count", Type::integer, 0, 0, 10));
    manifest.settings.push_back(bounded("fine", "Fine", Type::number, 0, 0, 2));
    // With a lower bound alone, the slider falls back to a range it can draw, but the setting does
    // not count as bounded when a value is to be stored.
    manifest.settings.push_back(bounded("loose", "Loose", Type::number, 0, 0, std::nullopt));
    show(manifest);
    SceneSettingsView sheet(kID, manifest, store);
    for (const auto& [index, dragged] :
         std::vector<std::pair<int, double>>{{0, 2.5}, {1, 0.456}, {2, 0.456}}) {
        const auto& setting = manifest.settings[std::size_t(index)];
        // This goes the way of a drag: bounds, then snapping, then storing. Loose snaps to 0.46
        // just as Fine does, so its absence from the stored values comes from the store step and
        // not from the snapping.
        sheet.store(SettingValue::number(SceneSettingsView::snappedSliderValue(
                        dragged, setting, SceneSettingsView::sliderBounds(setting))),
                    setting);
    }
    update();
    EXPECT_EQ(stored(),
              (SettingValues{{"count", SettingValue::number(3)}, {"fine", SettingValue::number(0.46)}}));
    EXPECT_EQ(element("Count").value, "3");
    EXPECT_EQ(element("Fine").value, "0.46");
    // The loose slider still shows over 0...1, but whatever it is set to stays unstored.
    element("Loose").increment();
    update();
    // A step would have moved it to 0.1. As nothing was stored, the row falls back to the default
    // of 0.
    EXPECT_EQ(element("Loose").value, "0");
    EXPECT_EQ(stored()->count("loose"), 0u);
}

TEST(SceneSettingsViewColours, HexTextsAndColoursConvertBothWays) {
    EXPECT_EQ(SceneSettingsView::hexString(graphics::Color::sRGB(1, 0.5, 0)), "#ff8000") << "127.5 rounds up";
    // 1.4 is held at 1 and gives ff, -0.2 is held at 0 and gives 00, and 0.2 × 255 = 51 gives 33.
    EXPECT_EQ(SceneSettingsView::hexString(graphics::Color::sRGB(1.4, -0.2, 0.2)), "#ff0033") << "clamped";
    // Linear 0.5 is about 0.735 in sRGB, and 0.735 × 255 rounds to 188, which is bc. Without the
    // conversion the text would be #808080.
    EXPECT_EQ(
        SceneSettingsView::hexString(graphics::Color{0.5, 0.5, 0.5, 1, graphics::ColorSpace::linearSRGB}),
        "#bcbcbc")
        << "converted to sRGB first";
    // Digits are read in either case: 1A is 26, 2b is 43 and 3c is 60.
    EXPECT_EQ(SceneSettingsView::color("#1A2b3c"), graphics::Color::sRGB(26 / 255.0, 43 / 255.0, 60 / 255.0));
    EXPECT_EQ(SceneSettingsView::color("x1A2b3c"), SceneSettingsView::color("#1A2b3c"))
        << "the first character is not examined";
    // Text of the wrong length and text of the right length with a digit beyond f both give black.
    // The result has no separate failure value, so a caller cannot tell bad text from a real
    // black.
    for (const char* text : {"red", "#12345", "#1234567", "#12345g", "", "accent"}) {
        EXPECT_EQ(SceneSettingsView::color(text), graphics::Color::black()) << text;
    }
}

TEST_F(SceneSettingsViewTest, ColourRowsFollowTheAccentAndStoreTheColourThatWasShowing) {
    MarivoltPackageManifest manifest;
    auto glow = declared("glow", "Glow", Type::color, SettingValue::string("accent"));
    glow.accent = true;
    auto fixed = declared("fixed", "Fixed", Type::color, SettingValue::string("accent")); // no flag
    auto named = declared("named", "Named", Type::color, SettingValue::string("red"));
    manifest.settings = {glow, fixed, named};
    // The components are whole bytes, 51, 102 and 153, so the accent becomes #336699 below without
    // any rounding.
    const auto accent = graphics::Color::sRGB(0.2, 0.4, 0.6);
    show(manifest, accent);

    // "accent" without the flag: no check box, and a well that cannot be opened.
    EXPECT_NE(elementLabelled(*hosting, "Accent Colour"), nullptr) << "the flagged row has its check box";
    activate("Fixed");
    EXPECT_TRUE(panelOpenedWith.empty()) << "the well of an accent row is disabled";
    // A default that is no #rrggbb colour shows black.
    activate("Named");
    // An assertion that stops the test is needed here, because `back()` on an empty vector is
    // undefined.
    ASSERT_EQ(panelOpenedWith.size(), 1u);
    EXPECT_EQ(panelOpenedWith.back(), graphics::Color::black());
    pick(graphics::Color::sRGB(0, 1, 0));
    update();
    EXPECT_EQ(stored(), (SettingValues{{"named", SettingValue::string("#00ff00")}}));

    // Turning the accent off stores the accent that was showing, and the well opens from it.
    EXPECT_EQ(element("Accent Colour").value, "on");
    activate("Glow");
    EXPECT_EQ(panelOpenedWith.size(), 1u) << "disabled in accent mode";
    activate("Accent Colour");
    // Storing the visible colour keeps the row from jumping when the accent is turned off, and
    // gives the well a real colour to open with.
    EXPECT_EQ(stored()->at("glow"), SettingValue::string("#336699"));
    EXPECT_EQ(element("Accent Colour").value, "off");
    activate("Glow");
    ASSERT_EQ(panelOpenedWith.size(), 2u);
    EXPECT_EQ(SceneSettingsView::hexString(panelOpenedWith.back()), "#336699");
    // Turning the accent on again brings the value back to the setting's default, so the override
    // is removed and not stored as the text "accent".
    activate("Accent Colour");
    EXPECT_EQ(stored()->count("glow"), 0u) << "back to the default \"accent\"";
}

TEST_F(SceneSettingsViewTest, AManifestOfUnusableKindsShowsTheHeaderOnly) {
    MarivoltPackageManifest manifest;
    // Each default is of another kind than its setting's type, such as a number for a boolean.
    // Such a setting gets no row, while the header and its reset button stay.
    manifest.settings = {declared("flag", "Flag", Type::boolean, SettingValue::number(1)),
                         declared("pick", "Pick", Type::choice, SettingValue::boolean(true)),
                         declared("tone", "Tone", Type::color, SettingValue::number(3)),
                         declared("level", "Level", Type::number, SettingValue::string("high"))};
    show(manifest);
    EXPECT_NE(elementLabelled(*hosting, "Reset to Defaults"), nullptr);
    for (const char* title : {"Flag", "Pick", "Tone", "Level"}) {
        EXPECT_EQ(elementLabelled(*hosting, title), nullptr) << title;
    }
}

TEST_F(SceneSettingsViewTest, AValueWrittenByAnotherProcessShowsAtOnce) {
    show(everyKind());
    EXPECT_EQ(element("Count").value, "2");
    platform::foundation::Process::Configuration run;
    run.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "scene_settings_writer";
    // The suite name and file path have to match the fixture's own, or the helper would write to a
    // file that this store does not watch. After them come the wallpaper, the setting and its new
    // value.
    run.arguments = {"test.scenes", (folder.path() / "test.scenes.plist").string(), kID, "count", "7"};
    const auto result = platform::foundation::Process::run(run);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    // The helper has already finished, but news of its write arrives through the main executor, so
    // the test polls. Rebuilding inside the condition lets the row catch up, and a row not found
    // counts as not yet. If the ten seconds run out, the check below reports it.
    core::MainExecutor::shared().runUntil(
        [&] {
            hosting->updateNow();
            auto* count = elementLabelled(*hosting, "Count");
            return count && count->value == "7";
        },
        std::chrono::seconds(10));
    EXPECT_EQ(element("Count").value, "7");
    EXPECT_TRUE(SceneSettingsView(kID, everyKind(), store).hasOverrides());
}

TEST(SceneSettingsViewPicture, OneRowOfEachKindInLightAndDark) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder{"scene-settings-picture"};
    platform::foundation::UserDefaults suite{"test.scenes", folder.path() / "test.scenes.plist"};
    auto store = SceneSettingsPreferences::make(suite);
    // Count and Sparkle are overridden and the other rows keep their defaults, so one picture
    // covers both states, with the reset button enabled.
    store->setValues({{"count", SettingValue::number(7)}, {"sparkle", SettingValue::boolean(true)}}, kID);
    for (auto scheme : {dv::ColorScheme::light, dv::ColorScheme::dark}) {
        auto root = dv::AnyView(SceneSettingsView(kID, everyKind(), store))
                        .padding(12)
                        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity})
                        .background(dv::AnyView(
                            dv::Rectangle{}.fill(dv::Color::system(ui::SystemColor::windowBackground))));
        // A new hosting view for each scheme keeps the dark picture free of anything left from the
        // light one.
        auto view = std::make_shared<dv::HostingView>(root);
        dv::EnvironmentValues environment;
        environment.set<dv::ColorSchemeKey>(scheme);
        // The scheme and the frame have to be in place before the update, since the rows are built
        // and laid out from them and the picture is taken straight after.
        view->setEnvironment(environment);
        view->setFrame({0, 0, 280, 236});
        view->updateNow();
        auto image = ui::Renderer::renderToImage(*view, 2);
        expectMatchesGolden(image, scheme == dv::ColorScheme::light ? "scene-settings-light"
                                                                    : "scene-settings-dark");
    }
}

} // namespace
} // namespace marivolt::detailtest
