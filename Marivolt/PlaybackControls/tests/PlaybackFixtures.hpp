#pragma once

// A real player manager over a playback store in a temporary suite, screens the test makes, the
// wallpaper-path setting in a suite of its own, and an application bundle with or without the
// system wallpaper extension; all put in place of the process's own for the playback views.
// Views are hosted in an offscreen window so they appear and subscribe.

#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::testing {

namespace fs = std::filesystem;
using platform::foundation::UUID;

inline UUID displayID(int n) {
    std::string digits = std::to_string(n);
    digits.insert(0, 8 - std::min<std::size_t>(digits.size(), 8), '0');
    return *UUID::fromString(digits + "-0000-4000-8000-000000000000");
}

inline ScreenRef makeScreen(int n, std::string name, double x) {
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = displayID(n);
    screen->localizedName = std::move(name);
    screen->x = x;
    screen->y = 0;
    screen->width = 100;
    screen->height = 100;
    return screen;
}

inline PlayerQueue queueOf(int count, const std::string& prefix = "w") {
    PlayerQueue queue;
    for (int i = 0; i < count; ++i) {
        PlaylistItem item;
        item.marivoltId = prefix + std::to_string(i);
        item.title = "Title " + item.marivoltId;
        item.url = "file:///library/" + item.marivoltId + ".mov";
        item.thumbnailUrl = "file:///library/" + item.marivoltId + ".jpg";
        queue.items.push_back(item);
    }
    queue.index = 0;
    return queue;
}

// The menu read back as lines: "[Title]" a section header, "---" a divider, "> Title" a
// submenu (its rows indented below it), "Title #id" a row with its identity, "(x)" checked, "!"
// disabled.
inline void describe(const platform::ui::Menu& menu, std::vector<std::string>& out,
                     const std::string& indent = "") {
    using Kind = platform::ui::MenuItem::Kind;
    for (const auto& item : menu.items) {
        switch (item.kind) {
        case Kind::separator:
            out.push_back(indent + "---");
            break;
        case Kind::sectionHeader:
            out.push_back(indent + "[" + item.title + "]");
            break;
        case Kind::command: {
            std::string line = indent + (item.submenu ? "> " : "") + item.title;
            if (!item.identifier.empty())
                line += " #" + item.identifier;
            if (item.checked)
                line += " (x)";
            if (!item.enabled)
                line += " !";
            out.push_back(line);
            if (item.submenu)
                describe(*item.submenu, out, indent + "  ");
            break;
        }
        }
    }
}

inline std::vector<std::string> describe(const std::vector<platform::declarative::MenuElement>& elements) {
    std::vector<std::string> out;
    describe(*platform::declarative::makeMenu(elements), out);
    return out;
}

// Every accessibility element below a view: (identifier or label, help).
struct Element {
    std::string label, help, identifier;
    const platform::ui::View* view = nullptr;
};
inline void elements(const platform::ui::View& view, std::vector<Element>& out) {
    if (const auto* e = platform::ui::accessibilityElement(view))
        out.push_back({e->label, e->help, e->identifier, &view});
    for (const auto& child : view.subviews())
        elements(*child, out);
}

inline void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
}

class PlaybackTest : public ::testing::Test {
public:
    PlaybackTest()
        : paths(folder.path() / "root"), suite("test.players", folder.path() / "test.players.plist"),
          store(suite), settingsSuite("test.settings", folder.path() / "test.settings.plist"),
          settings(std::make_shared<SharedSettings>(settingsSuite)), app(folder.path() / "Marivolt.app") {
        makeBundle(app, "com.pelwarn.Marivolt");
        pelwarn::Bundle::setMainBundlePathForTesting(app);
    }
    ~PlaybackTest() override {
        for (auto& w : windows)
            w->close();
        windows.clear();
        services.reset();
        manager.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
        pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    }

    static void makeBundle(const fs::path& bundle, const std::string& identifier) {
        platform::foundation::PropertyList::Dictionary info{{"CFBundleIdentifier", identifier}};
        fs::create_directories(bundle / "Contents");
        platform::foundation::writeFileAtomically(
            bundle / "Contents" / "Info.plist",
            platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                    platform::foundation::PropertyListFormat::XML));
    }

    // The extension in the bundle (or not) and the stored path.
    void setPath(ActiveWallpaperPath path, bool extensionInBundle = true) {
        if (extensionInBundle)
            makeBundle(app / WallpaperPathController::extensionBundlePath,
                       "com.pelwarn.Marivolt.WallpaperExtension");
        else
            fs::remove_all(app / WallpaperPathController::extensionBundlePath);
        settings->activeWallpaperPath().set(path);
    }

    // Screens 1..count side by side, named "Screen n".
    void connect(int count) {
        screens.clear();
        for (int n = 1; n <= count; ++n)
            screens.push_back(makeScreen(n, "Screen " + std::to_string(n), 100.0 * (n - 1)));
    }

    // The manager over the stored configuration, in place of the process's own.
    std::shared_ptr<PlayerManager> start(const PlayerConfiguration& configuration) {
        store.save(configuration);
        manager = PlayerManager::make(store, false, [this] { return screens; });
        services.emplace(manager, settings);
        return manager;
    }

    // A hosting view of the content in an offscreen window, evaluated.
    std::shared_ptr<platform::declarative::HostingView> show(platform::declarative::AnyView content,
                                                             platform::graphics::Size size = {300, 40}) {
        auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height),
                                                 platform::ui::StyleMask::borderless);
        auto hosting = std::make_shared<platform::declarative::HostingView>(std::move(content));
        hosting->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
        window->setContentView(hosting);
        window->orderFront();
        windows.push_back(window);
        hosting->updateNow();
        settle();
        hosting->updateNow();
        return hosting;
    }

    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths;
    platform::foundation::UserDefaults suite;
    PlaybackStore store;
    platform::foundation::UserDefaults settingsSuite;
    std::shared_ptr<SharedSettings> settings;
    fs::path app;
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::optional<PlaybackServices::ScopedOverride> services;
    std::vector<std::shared_ptr<platform::ui::Window>> windows;
};

} // namespace marivolt::testing
