#pragma once

// A real player manager over a playback store in a temporary suite and screens the test makes,
// a library over a data store in the test's folder, a playlist manager over a suite of its own,
// all put in place of the process's for the display settings views; every folder (the still
// images' group container among them) under the test's temporary folder. Views are hosted in an
// offscreen window so they appear and subscribe.

#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/StillImages.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <thread>
#include <cstring>
#include <chrono>
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {

namespace fs = std::filesystem;
using platform::foundation::UUID;

inline UUID displayID(int n) {
    std::string digits = std::to_string(n);
    digits.insert(0, 8 - std::min<std::size_t>(digits.size(), 8), '0');
    return *UUID::fromString(digits + "-0000-4000-8000-000000000000");
}

inline DisplayScreen display(int n, std::string name, double x, double width = 1920, double height = 1080,
                             bool builtIn = false) {
    DisplayScreen d;
    d.id = displayID(n);
    d.name = std::move(name);
    d.frame = platform::graphics::Rect(x, 0, width, height);
    d.isMain = n == 1;
    d.isBuiltIn = builtIn;
    return d;
}

inline PlayerQueue queueOf(int count, const std::string& prefix, const fs::path& thumbnails = {}) {
    PlayerQueue queue;
    for (int i = 0; i < count; ++i) {
        PlaylistItem item;
        item.marivoltId = prefix + std::to_string(i);
        item.title = "Title " + item.marivoltId;
        item.url = "file:///library/" + item.marivoltId + ".mov";
        item.thumbnailUrl = "file://" + (thumbnails.empty() ? std::string("/library") : thumbnails.string()) + "/" +
                            item.marivoltId + ".png";
        queue.items.push_back(item);
    }
    queue.index = 0;
    return queue;
}

inline void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
}

// A PNG of one colour, written to `file`.
inline void writePicture(const fs::path& file, int width, int height, platform::graphics::Rgba8 colour) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour);
    const auto bytes = platform::graphics::encodePNG(image);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DisplayTest : public ::testing::Test {
public:
    DisplayTest()
        : paths(folder.path() / "root"), suite("test.players", folder.path() / "test.players.plist"), store(suite),
          playlistSuite("test.playlists", folder.path() / "test.playlists.plist") {}
    ~DisplayTest() override {
        for (auto& w : windows)
            w->close();
        windows.clear();
        services.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    // The manager, library and playlists over the stored configuration, in place of the
    // process's own.
    std::shared_ptr<PlayerManager> start(const PlayerConfiguration& configuration = {}) {
        store.save(configuration);
        manager = PlayerManager::make(store, false, [this] { return screens; });
        PlaylistManager::Environment environment;
        auto m = manager;
        environment.playerManager = [m] { return m; };
        // The playlists live in the same suite as the configuration, as in the application group.
        playlists = PlaylistManager::make(suite, std::nullopt, false, environment);
        dataStore = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"), "Marivolt");
        library = std::make_shared<Library>(dataStore);
        services.emplace(manager, library, playlists);
        return manager;
    }

    // Screens 1..count side by side, named "Screen n", 1920 x 1080.
    void connect(int count) {
        screens.clear();
        for (int n = 1; n <= count; ++n) {
            auto screen = std::make_shared<marivolt::DisplayScreen>();
            screen->uuid = displayID(n);
            screen->localizedName = "Screen " + std::to_string(n);
            screen->x = 1920.0 * (n - 1);
            screen->width = 1920;
            screen->height = 1080;
            screens.push_back(screen);
        }
    }

    // A still image stored for a slot, as the player manager would import it.
    std::string storeStill(const UUID& display, SlotRole role, platform::graphics::Rgba8 colour,
                           int width = 64, int height = 40) {
        const auto source = folder.path() / ("source-" + std::to_string(stillCount++) + ".png");
        writePicture(source, width, height, colour);
        return StillImages::importImage(source, SlotKey{display, role});
    }

    std::shared_ptr<platform::declarative::HostingView> show(platform::declarative::AnyView content,
                                                             platform::graphics::Size size) {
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

    platform::graphics::Image picture(platform::declarative::AnyView content, platform::graphics::Size size,
                                      double scale = 2) {
        auto hosting = show(platform::declarative::AnyView(platform::declarative::ZStack(
                                {platform::declarative::AnyView(platform::declarative::Color::sRGB(0.93, 0.93, 0.93)),
                                 content}))
                                .environment<platform::declarative::ColorSchemeKey>(
                                    platform::declarative::ColorScheme::light),
                            size);
        settle();
        hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*hosting, scale);
        // Still pictures decode on the shared pool, which a loaded machine runs late: the picture
        // is taken once three renders 100 ms apart agree (3 s at most).
        int agreeing = 0;
        for (int step = 0; step < 30 && agreeing < 3; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            settle();
            hosting->updateNow();
            auto next = platform::ui::Renderer::renderToImage(*hosting, scale);
            agreeing = samePixels(next, image) ? agreeing + 1 : 0;
            image = std::move(next);
        }
        return image;
    }

    static bool samePixels(const platform::graphics::Image& a, const platform::graphics::Image& b) {
        if (a.width() != b.width() || a.height() != b.height()) {
            return false;
        }
        const std::size_t rowBytes = std::size_t(a.width()) * 4;
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) {
                return false;
            }
        }
        return true;
    }

    void send(platform::ui::Event::Type type, platform::graphics::Point at, std::uint16_t keyCode = 0) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = at;
        e.clickCount = 1;
        e.keyCode = keyCode;
        windows.back()->sendEvent(e);
        settle();
    }

    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths;
    platform::foundation::UserDefaults suite;
    PlaybackStore store;
    platform::foundation::UserDefaults playlistSuite;
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<PlaylistManager> playlists;
    std::shared_ptr<DataStore> dataStore;
    std::shared_ptr<Library> library;
    std::optional<DisplaySettingsServices::ScopedOverride> services;
    std::vector<std::shared_ptr<platform::ui::Window>> windows;
    int stillCount = 0;
};

} // namespace marivolt::displaysettings::testing
