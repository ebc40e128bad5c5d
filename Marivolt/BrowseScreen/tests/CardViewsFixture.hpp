#pragma once

// What the card view tests share: a view hosted in an offscreen window on a manual clock (with
// pointer moves and clicks), pictures at 2 pixels per point against the goldens of tests/golden
// (MARIVOLT_UPDATE_GOLDEN=1 writes them anew), and a test folder holding copies of a default
// catalog thumbnail (committed beside the interface library's tests, since the build's media vary
// with the machine) and solid-colour files.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace marivolt::test {

constexpr double kScale = 2;

// The one application of the executable, on Qt's offscreen platform.
inline void ensureApplication() {
    if (platform::ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "MarivoltBrowseScreenTests";
    static char* argv[] = {name, nullptr};
    platform::ui::Application::make(argc, argv);
}

struct Shown {
    bool applicationMade = (ensureApplication(), true);
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;

    Shown(platform::declarative::AnyView root, platform::graphics::Size size,
          platform::declarative::ColorScheme scheme = platform::declarative::ColorScheme::light) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height));
        hosting = std::make_shared<platform::declarative::HostingView>(std::move(root));
        platform::declarative::EnvironmentValues environment;
        environment.set<platform::declarative::ColorSchemeKey>(scheme);
        hosting->setEnvironment(environment);
        hosting->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~Shown() { window->close(); }

    // Runs what is queued, lays out, and lets the animations end.
    void update() {
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        clock.advance(std::chrono::seconds(1));
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    void show(platform::declarative::AnyView root) {
        hosting->setRootView(std::move(root));
        update();
    }
    void pointer(double x, double y) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
        update();
    }
    void click(double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {x, y};
            e.clickCount = 1;
            window->sendEvent(e);
        }
        update();
    }
    platform::graphics::Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
    // Draws until the images made by reference have decoded and drawn (a few frames at most).
    // Each picture may ask for a file's pixels again at its own scale, so the decodes asked for
    // end before the next one is taken (on a loaded machine they may take longer than a frame).
    platform::graphics::Image settledPicture() {
        using platform::declarative::detail::fileImageDecodesAsked;
        using platform::declarative::detail::fileImageDecodesEnded;
        auto before = picture();
        for (int i = 0; i < 40; ++i) {
            for (int wait = 0; wait < 500 && fileImageDecodesEnded() < fileImageDecodesAsked(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            update();
            auto now = picture();
            if (i >= 4 && now.width() == before.width() &&
                now.pixel(now.width() / 2, now.height() / 3) ==
                    before.pixel(now.width() / 2, now.height() / 3))
                return now;
            before = std::move(now);
        }
        return before;
    }
};

inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name,
                                int tolerance = 8, double maxDifferingFraction = 0.01) {
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "Marivolt/BrowseScreen/tests/golden",
                                                       image, name, tolerance, maxDifferingFraction);
}

// A folder of the test's own, removed with it.
struct TestFolder {
    std::filesystem::path path;
    TestFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("marivolt-card-views-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy of the committed catalog thumbnail under `name`.
    std::filesystem::path thumbnail(const std::string& name) const {
        const auto target = path / name;
        std::filesystem::copy_file(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                       "MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg",
                                   target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    std::filesystem::path solid(const std::string& name, platform::graphics::Rgba8 colour) const {
        platform::graphics::Image image(32, 20, platform::graphics::PixelFormat::RGBA8);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x)
                image.setPixel(x, y, colour);
        const auto target = path / name;
        auto bytes = platform::graphics::encodePNG(image);
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return target;
    }
};

} // namespace marivolt::test
