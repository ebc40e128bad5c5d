// The customise button hosted in an offscreen window over a real library (a store in a temporary
// folder) whose scene installer holds test packages made here: shown only for an installed scene
// with settings, its icon filled while something differs from the defaults, the manifest read
// again when the installed version changes, and gone when the wallpaper leaves the library.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/WallpaperDetail/SceneCustomizeButton.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

#include <fstream>

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;

// One identifier does for everything: the wallpaper's record and identifier in the store, the
// installed package and the stored settings. The button can only bring them together because they
// match.
constexpr const char* kScene = "scene-tide-pool";

// A threejs package whose manifest declares `settingsJSON` (a JSON list).
fs::path writePackage(const fs::path& folder, const std::string& settingsJSON) {
    fs::create_directories(folder / "js");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // complete before an installer reads it. `settingsJSON` goes in verbatim and must be a valid
    // JSON list.
    std::ofstream(folder / "manifest.json")
        << R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"js/main.js","assets":[],"settings":)"
        << settingsJSON << "}";
    std::ofstream(folder / "js" / "main.js") << "run()";
    return folder;
}

constexpr const char* kSpeedSetting =
    R"([{"name":"speed","type":"number","title":"Speed","default":0.5,"minimum":0,"maximum":1}])";
constexpr const char* kTwoSettings =
    R"([{"name":"speed","type":"number","title":"Speed","default":0.5,"minimum":0,"maximum":1},)"
    R"({"name":"calm","type":"boolean","title":"Calm","default":false}])";

// Searches depth first and returns the accessibility element of the first view labelled
// "Customize", or null when the button isn't in the tree. Tests use it both for presence and for
// the tooltip.
const ui::AccessibilityElement* customizeButton(const ui::View& view) {
    if (auto* element = ui::accessibilityElement(view); element && element->label == "Customize") {
        return element;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = customizeButton(*child)) {
            return found;
        }
    }
    return nullptr;
}

// How much ink the picture holds: the sum of every pixel's darkness times its opacity.
double ink(const platform::graphics::Image& image) {
    // An opaque black pixel adds 765 x 255 / 195,075 = 1, and a white or fully transparent one
    // adds 0. The sum is thus the icon's area in black pixels, which grows when an outline symbol
    // becomes a filled one.
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto p = image.pixel(x, y);
            total += (255.0 * 3 - p.r - p.g - p.b) * p.a / (255.0 * 255.0 * 3);
        }
    }
    return total;
}

class SceneCustomizeButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        // The store lives in the temporary folder, and the library is built on that same store, so
        // what a test saves there is what the button's library sees.
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"),
                                            "Marivolt");
        library = std::make_shared<Library>(store, [](const std::exception&) {});
        preferences = SceneSettingsPreferences::make(suite);
        window = shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 40, 40});
        window->contentView()->addSubview(hosting);
    }
    void TearDown() override {
        hosting.reset();
        window.reset();
        drain();
    }

    void show() {
        // Sets a newly built button as the root view. Tests that check reactions to a later change
        // call settle() alone, so the button has to notice the change by itself.
        hosting->setRootView(dv::AnyView(SceneCustomizeButton(kScene, {library, preferences})));
        settle();
    }
    // Runs the fetch's changes and the manifest reads (on the shared pool) to their end.
    void settle() {
        // The condition is never true, so each round runs the executor for its full 40
        // milliseconds, about 160 in all. A fixed time also suits the tests that expect no button,
        // where there is no event to wait for.
        for (int i = 0; i < 4; ++i) {
            core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(40));
            drain();
            hosting->updateNow();
        }
    }
    bool buttonShown() { return customizeButton(*hosting) != nullptr; }
    double iconInk() { return ink(ui::Renderer::renderToImage(*hosting, 2)); }

    // Adds the wallpaper to the store only; installing its package is a separate step, so a test
    // can have either without the other.
    std::shared_ptr<Marivolt> addToLibrary(std::int64_t version, const char* type = "scene") {
        auto entity = Marivolt::make(*store->context());
        entity->setRecordID(std::string(kScene));
        entity->setIdentifier(std::string(kScene));
        entity->setType(std::string(type));
        entity->setVersion(version);
        store->context()->save();
        return entity;
    }
    // Each version is written to its own source folder, so a second install doesn't reuse the
    // files of the first.
    void install(std::int64_t version, const std::string& settingsJSON) {
        library->sceneInstaller().installDirectory(
            writePackage(folder.path() / ("package-" + std::to_string(version)), settingsJSON), kScene,
            version);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the path
    // override, the defaults file and the store that lie in it.
    platform::foundation::TemporaryDirectory folder{"customize-button"};
    platform::foundation::Paths::ScopedOverride paths{folder.path() / "root"};
    platform::foundation::UserDefaults suite{"test.scenes", folder.path() / "test.scenes.plist"};
    std::shared_ptr<DataStore> store;
    std::shared_ptr<Library> library;
    std::shared_ptr<SceneSettingsPreferences> preferences;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
};

TEST_F(SceneCustomizeButtonTest, OnlyAnInstalledSceneWithSettingsShowsTheButton) {
    show();
    EXPECT_FALSE(buttonShown()) << "not in the library";

    auto video = addToLibrary(1, "video");
    settle();
    EXPECT_FALSE(buttonShown()) << "a video wallpaper has no installed scene package";

    install(1, "[]");
    video->setVersion(1); // the same version: nothing to reload, and still no settings
    store->context()->save();
    show();
    EXPECT_FALSE(buttonShown()) << "a scene whose manifest declares no settings";

    // The package is installed before the wallpaper's version is saved, because the saved change
    // from 1 to 2 is what makes the button read the manifest again. show() is not called here.
    install(2, kSpeedSetting);
    video->setVersion(2);
    store->context()->save();
    settle();
    EXPECT_TRUE(buttonShown()) << "a newer installed version is read again while the button shows";
}

TEST_F(SceneCustomizeButtonTest, TheIconIsFilledWhileASettingDiffersFromItsDefault) {
    install(1, kTwoSettings);
    addToLibrary(1);
    show();
    ASSERT_TRUE(buttonShown());
    const auto* button = customizeButton(*hosting);
    EXPECT_EQ(button->help, SceneCustomizeButton::tooltip);
    const double plain = iconInk();

    // The manifest's settings carry the defaults against which a value is compared, so they are
    // passed with each value. The package was installed above, so there is a manifest to
    // dereference.
    MarivoltPackageManifest manifest = *library->sceneInstaller().latestManifest(kScene);
    preferences->setValue(SettingValue::boolean(true), "calm", kScene, manifest.settings);
    settle();
    const double filled = iconInk();
    // A margin of 20 percent, so that faint drawing differences can't pass for the filled symbol.
    EXPECT_GT(filled, plain * 1.2) << "the filled symbol once something is stored";

    // A value equal to the default is no override: still plain after the reset.
    preferences->setValues({}, kScene);
    // 0.5 is the declared default of "speed", so storing it after the clearing must not count as a
    // change.
    preferences->setValue(SettingValue::number(0.5), "speed", kScene, manifest.settings);
    settle();
    // The same icon gives the same pixels added in the same order, so the sums can be compared as
    // equal.
    EXPECT_DOUBLE_EQ(iconInk(), plain);
}

TEST_F(SceneCustomizeButtonTest, RemovingTheWallpaperHidesTheButton) {
    install(3, kSpeedSetting);
    auto entity = addToLibrary(3);
    show();
    ASSERT_TRUE(buttonShown());
    // The package stays installed; only the wallpaper leaves the store, which must be enough to
    // hide the button.
    store->context()->deleteObject(entity);
    store->context()->save();
    settle();
    EXPECT_FALSE(buttonShown());
}

TEST(SceneCustomizeButtonManifest, TheNewestReadableVersionIsReadOffTheMainThread) {
    platform::foundation::TemporaryDirectory folder{"customize-manifest"};
    MarivoltPackageInstaller installer(folder.path() / "Scenes");
    installer.installDirectory(writePackage(folder.path() / "a", "[]"), kScene, 1);
    // Version 1 declares no settings and version 4 declares one, so the single "speed" setting
    // below proves which manifest was read. The gap between the versions shows that they needn't
    // be consecutive.
    installer.installDirectory(writePackage(folder.path() / "b", kSpeedSetting), kScene, 4);
    auto loaded =
        finish(core::spawnOnMain(SceneCustomizeButton::installedManifest(installer, kScene))).result();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->settings.size(), 1u);
    EXPECT_EQ(loaded->settings[0].name, "speed");
    // For each of these names the read ends normally with an empty result, not with an error,
    // which the button can treat like a scene without settings.
    for (const char* refused : {"", "../escape", ".hidden", "not-installed"}) {
        EXPECT_FALSE(finish(core::spawnOnMain(SceneCustomizeButton::installedManifest(installer, refused)))
                         .result()
                         .has_value())
            << refused;
    }
}

} // namespace
} // namespace marivolt::detailtest
