// The toolkit's extensions over real screens, layers, cursors and declarative views, on the
// offscreen platform's two configured screens.

#include "PelwarnCore/Extensions/ColorExtensions.hpp"
#include "PelwarnCore/Extensions/DynamicColors.hpp"
#include "PelwarnCore/Extensions/ScreenExtensions.hpp"
#include "PelwarnCore/Services/SystemPublisher.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <qpa/qplatformnativeinterface.h>

#include <functional>

using namespace pelwarn;
namespace declarative = platform::declarative;
using platform::graphics::Rect;
using platform::ui::Screen;

namespace {

// The expected names, sizes and order are those of the offscreen platform's configuration, so a
// change there has to be repeated here.
TEST(PelwarnScreens, IdentityNumberAndGeometryOfTheConfiguredScreens) {
    auto screens = Screen::screens();
    // Fatal on failure, because the lines below index both screens.
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_EQ(primaryScreen(), screens[0]);

    // The identity is the display's persistent one: derived from what it reports, so every
    // process and every start reads the same.
    EXPECT_EQ(uuid(*screens[0]), Screen::uuidFor("", "", "", "Display-A"));
    EXPECT_EQ(uuid(*screens[1]), Screen::uuidFor("", "", "", "eDP-1"));
    // The two identities are built from inputs that differ in the name alone, and that has to be
    // enough to tell the screens apart.
    EXPECT_NE(uuid(*screens[0]), uuid(*screens[1]));
    for (const auto& screen : screens) {
        // The round trip from a screen to its number and back has to end at the same object, and a
        // connected screen is returned as it is, without falling back to the main one.
        EXPECT_EQ(screenWithDisplayID(displayID(*screen)), screen);
        EXPECT_TRUE(isConnected(*screen));
        EXPECT_EQ(connectedOrMain(screen), screen);
        // A screen may report no rate, which passes; a reported one must be positive.
        if (auto rate = refreshRate(*screen)) {
            EXPECT_GT(*rate, 0);
        }
    }
    // Makes a number that belongs to neither screen. With the numbers 1 and 2 it would be
    // 0x5a5a5a59. It could equal one screen's number only if the other's were 0x5a5a5a5a.
    EXPECT_EQ(screenWithDisplayID(displayID(*screens[0]) ^ displayID(*screens[1]) ^ 0x5a5a5a5au), nullptr);
    EXPECT_FALSE(isBuiltIn(*screens[0]));
    EXPECT_TRUE(isBuiltIn(*screens[1]));

    // The offscreen platform reserves nothing: no Dock, and no top gap, so the menu bar counts as
    // hidden and the frames below it are the whole frames.
    EXPECT_EQ(screens[0]->frame(), Rect(0, 0, 1440, 900));
    // No Dock is reported as an absent height, not as 0.
    EXPECT_EQ(dockHeight(), std::nullopt);
    EXPECT_TRUE(isDockHidden());
    EXPECT_TRUE(isMenuBarHidden());
    EXPECT_FALSE(hasMenuBar(*screens[0]));
    // The second screen starts at x = 1440, where the first one ends.
    EXPECT_EQ(frameBelowMenuBar(*screens[1]), Rect(1440, 0, 1920, 1080));
    EXPECT_TRUE(screensHaveSeparateSpaces());
}

TEST(PelwarnLayers, DisabledImplicitAnimationsReplaceTheActionMap) {
    auto layer = platform::ui::Layer::make();
    // Neither of these keys is in the expected map, so a function that merged its keys into the
    // old ones would fail the comparison.
    layer->setActions({{"opacity", nullptr}, {"somethingElse", nullptr}});
    disableImplicitAnimations(*layer);
    platform::ui::Layer::ActionMap expected{{"position", nullptr},   {"onOrderIn", nullptr},
                                            {"onOrderOut", nullptr}, {"sublayers", nullptr},
                                            {"contents", nullptr},   {"bounds", nullptr}};
    EXPECT_EQ(layer->actions(), expected);

    // A key in the map stops that property's implicit animation; the others keep theirs.
    platform::ui::AnimationContext::Settings settings;
    settings.duration = 1;
    // Runs a change in an animation group and tells whether the layer got an animation from it.
    // The animations are removed before returning, so that the next call's answer is its own.
    auto animated = [&](std::function<void()> change) {
        platform::ui::AnimationContext::runAnimationGroup(settings, change);
        const bool any = layer->hasAnimations();
        layer->removeAllAnimations();
        return any;
    };
    // The map installed above has no opacity key, so opacity still animates.
    EXPECT_TRUE(animated([&] { layer->setOpacity(0.5); }));
    layer->setActions({{"opacity", nullptr}});
    // The value differs from the 0.5 set before, so it is the null action, and not an unchanged
    // value, that prevents the animation. The new value is still stored, as the next check shows.
    EXPECT_FALSE(animated([&] { layer->setOpacity(0.25); }));
    EXPECT_EQ(layer->opacity(), 0.25);
    EXPECT_TRUE(animated([&] { layer->setCornerRadius(4); }));
    // Work still queued on the shared executor runs here and not in a later test.
    platform::core::MainExecutor::shared().runUntilIdle();
}

TEST(PelwarnCursors, ResizeCursorsAreQtsAndOtherNamesHaveNone) {
    EXPECT_EQ(resizeNorthSouthCursor().qcursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(resizeEastWestCursor().qcursor().shape(), Qt::SizeHorCursor);
    // Qt names its diagonals by the slash they resemble: BDiag runs from bottom left to top right,
    // FDiag from top left to bottom right.
    EXPECT_EQ(resizeNorthEastSouthWestCursor().qcursor().shape(), Qt::SizeBDiagCursor);
    EXPECT_EQ(resizeNorthWestSouthEastCursor().qcursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(privateCursor("_windowResizeEastWestCursor"), resizeEastWestCursor());
    // Names have to match exactly: the one-sided name is refused, and so is the last one with its
    // trailing space.
    for (const char* name :
         {"", "_windowResizeNorthCursor", "arrowCursor", "_windowResizeNorthSouthCursor "}) {
        EXPECT_EQ(privateCursor(name), std::nullopt) << name;
    }
}

// Collects the blend modes of every layer of a view tree.
void collectBlendModes(const platform::ui::View& view, std::vector<declarative::BlendMode>& out) {
    // A std::function because the lambda calls itself, which it does through the captured
    // reference.
    std::function<void(const platform::ui::Layer&)> walk = [&](const platform::ui::Layer& layer) {
        out.push_back(layer.blendMode());
        for (const auto& sub : layer.sublayers()) {
            walk(*sub);
        }
    };
    // The layer is dereferenced unchecked, so every view in the tree must have one.
    walk(*view.layer());
    // Subviews are visited besides sublayers. A layer reached both ways is listed twice, which
    // does no harm, as the caller only asks whether a mode is present.
    for (const auto& child : view.subviews()) {
        collectBlendModes(*child, out);
    }
}

TEST(PelwarnVibrancy, HostedContentBlendsByTheEnvironmentWhereInstalled) {
    struct Case {
        bool reduceTransparency;
        declarative::ColorSchemeContrast contrast;
        declarative::ColorScheme scheme;
        declarative::BlendMode expected;
    };
    using declarative::BlendMode;
    using declarative::ColorScheme;
    using declarative::ColorSchemeContrast;
    // Reduced transparency or increased contrast gives normal blending whatever the scheme. Only
    // when neither is set does the scheme choose: lighten on dark, darken on light.
    const Case cases[] = {
        {true, ColorSchemeContrast::standard, ColorScheme::dark, BlendMode::normal},
        {true, ColorSchemeContrast::increased, ColorScheme::light, BlendMode::normal},
        {false, ColorSchemeContrast::increased, ColorScheme::dark, BlendMode::normal},
        {false, ColorSchemeContrast::standard, ColorScheme::dark, BlendMode::lighten},
        {false, ColorSchemeContrast::standard, ColorScheme::light, BlendMode::darken},
    };
    for (const auto& c : cases) {
        // Checks the rule by itself first; the hosted view below then shows that the same rule
        // reaches the layers through the environment.
        EXPECT_EQ(vibrantBlendMode(c.reduceTransparency, c.contrast, c.scheme), c.expected);
        auto view =
            std::make_shared<declarative::HostingView>(vibrant(declarative::Color::white().frame(10, 10)));
        declarative::EnvironmentValues environment;
        // All three values are set before the first update, so no layer is made under another
        // environment.
        environment.set<declarative::ReduceTransparencyKey>(c.reduceTransparency);
        environment.set<declarative::ColorSchemeContrastKey>(c.contrast);
        environment.set<declarative::ColorSchemeKey>(c.scheme);
        view->setEnvironment(environment);
        view->setFrame(Rect(0, 0, 20, 20));
        view->updateNow();
        std::vector<BlendMode> modes;
        collectBlendModes(*view, modes);
        const bool found = std::find(modes.begin(), modes.end(), c.expected) != modes.end();
        EXPECT_TRUE(found) << "expected blend mode " << int(c.expected);
        // The opposite vibrant mode must be absent from the whole tree: the dark row has lighten
        // somewhere and darken nowhere.
        if (c.expected != BlendMode::normal) {
            for (auto other : {BlendMode::lighten, BlendMode::darken}) {
                if (other != c.expected) {
                    EXPECT_EQ(std::find(modes.begin(), modes.end(), other), modes.end());
                }
            }
        }
    }
}

TEST(PelwarnDynamicColors, ColorViewsRunTheirProviderForEachAppearanceTheyAreDrawnIn) {
    // The provider shares ownership of the list, so it can record for as long as a view keeps it.
    auto seen = std::make_shared<std::vector<AppearanceName>>();
    DynamicColor probe([seen](const Appearance& appearance) {
        seen->push_back(appearance.name);
        return appearance.usesDarkColors() ? Color::white() : Color::black();
    });
    auto view = std::make_shared<declarative::HostingView>(DynamicColorView(probe).frame(4, 4));
    view->setFrame(Rect(0, 0, 4, 4));
    // The first drawing has no environment set by the test and is expected to run the provider for
    // plain aqua.
    view->updateNow();
    declarative::EnvironmentValues dark;
    dark.set<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
    view->setEnvironment(dark);
    view->updateNow();
    // Added to the same values, so the last environment is both dark and of increased contrast.
    dark.set<declarative::ColorSchemeContrastKey>(declarative::ColorSchemeContrast::increased);
    view->setEnvironment(dark);
    view->updateNow();
    // A lower bound, because the provider may run more than once for a drawing. For the same
    // reason the checks below look at the first name, the last name and whether the middle one
    // occurs, not at fixed positions.
    ASSERT_GE(seen->size(), 3u);
    EXPECT_EQ(seen->front(), AppearanceName::aqua);
    EXPECT_NE(std::find(seen->begin(), seen->end(), AppearanceName::darkAqua), seen->end());
    EXPECT_EQ(seen->back(), AppearanceName::accessibilityHighContrastDarkAqua);
}

} // namespace

namespace {

TEST(PelwarnAppearanceSwitch, ThemeNotificationAndDarkModeFollowTheAppearance) {
    auto source = std::make_shared<platform::system::FakeAppearanceSource>();
    // The appearance is shared by the whole process, so the fake source put in here has to be
    // taken out again by the stop at the end.
    declarative::SystemAppearance::start(source);
    std::vector<std::string> heard;
    auto subscription =
        platform::foundation::DistributedNotificationCenter::defaultCenter()
            .publisher(interfaceThemeChangedNotification())
            .sink([&](const platform::foundation::Notification& n) { heard.push_back(n.name); });
    EXPECT_FALSE(isDarkMode());
    platform::system::AppearanceSettings dark;
    dark.dark = true;
    source->set(dark);
    EXPECT_TRUE(isDarkMode());
    // Exactly one notification for one change, and none from the start, which came before the
    // subscription.
    EXPECT_EQ(heard, std::vector<std::string>{"AppleInterfaceThemeChangedNotification"});
    // The high-contrast dark variant is not dark aqua.
    dark.increaseContrast = true;
    source->set(dark);
    // The mode reads as not dark although the dark setting is still on, and the change is
    // announced all the same.
    EXPECT_FALSE(isDarkMode());
    EXPECT_EQ(heard.size(), 2u);
    // The sink writes to the local list by reference, so it is cancelled while the list still
    // exists.
    subscription.cancel();
    declarative::SystemAppearance::stop();
}

// The offscreen platform changes its screens when handed a new configuration through its native
// interface (Qt's platform interface, from its private headers): the integration's resources
// "configuration" and "setConfiguration" are functions of the configuration and the interface.
bool setOffscreenConfiguration(const std::function<void(QJsonObject&)>& edit) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // The casts below fit the offscreen platform's functions, so any other platform is turned away
    // before they are reached.
    if (!native || QGuiApplication::platformName() != "offscreen") {
        return false;
    }
    // The resource arrives as an untyped pointer. The signature written here has to match the
    // plugin's exactly, as the compiler cannot check it.
    auto get = reinterpret_cast<QJsonObject (*)(QPlatformNativeInterface*)>(
        native->nativeResourceForIntegration("configuration"));
    auto set = reinterpret_cast<void (*)(const QJsonObject&, QPlatformNativeInterface*)>(
        native->nativeResourceForIntegration("setConfiguration"));
    // Both functions are needed; with either missing, the configuration stays untouched and the
    // caller is told.
    if (!get || !set) {
        return false;
    }
    // The edit starts from the current configuration, so whatever it leaves alone, such as the
    // existing screens, is handed back unchanged.
    QJsonObject configuration = get(native);
    edit(configuration);
    set(configuration, native);
    return true;
}

TEST(PelwarnSystemPublisherUi, AScreenAddedGivesOneElement) {
    // The second counter follows the publisher that also reports waking, which has to pass on a
    // screen change just once too.
    int changes = 0, either = 0;
    auto a = SystemPublisher::screenParametersChanged().sink([&](const Signal&) { ++changes; });
    auto b = SystemPublisher::screenParametersChangedOrDidWake().sink([&](const Signal&) { ++either; });
    const bool changed = setOffscreenConfiguration([](QJsonObject& configuration) {
        // toArray gives a copy, so the longer array has to be stored back below. The new screen's
        // x of 3360 is 1440 + 1920, the right edge of the second screen.
        QJsonArray screens = configuration["screens"].toArray();
        screens.append(QJsonObject{{"name", "Display-C"},
                                   {"x", 3360},
                                   {"y", 0},
                                   {"width", 800},
                                   {"height", 600},
                                   {"logicalDpi", 96},
                                   {"dpr", 1}});
        configuration["screens"] = screens;
    });
    if (!changed) {
        GTEST_SKIP() << "the offscreen platform offers no configuration here";
    }
    // The counts are read once the executor is idle, so that a late second element would be caught
    // as well.
    platform::core::MainExecutor::shared().runUntilIdle();
    // The added screen is not removed afterwards, so tests that expect two screens have to run
    // before this one.
    EXPECT_EQ(Screen::screens().size(), 3u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(either, 1);
    a.cancel();
    b.cancel();
}

} // namespace
