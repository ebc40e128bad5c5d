// A wallpaper extension for the hosting tests: started by the simulated wallpaper service, it
// opens the private framework, answers the system's protocol and shows one solid colour.
//
//   acquire     a remote layer context of the request's size and scale, filled with the colour
//   update      noted
//   invalidate  the context ends
//   snapshot    a surface of 64 x 36 pixels of the colour
//   notification noted
//
// Its environment: MARIVOLT_TEST_EXTENSION_COLOR "r,g,b" (0...255; default 0,160,80),
// MARIVOLT_TEST_EXTENSION_LOG (a file it appends one line per call to),
// MARIVOLT_TEST_EXTENSION_MODE: "wrong-class" answers acquire with a snapshot object, "impostor"
// first replaces itself with the program MARIVOLT_TEST_EXTENSION_IMPOSTOR (the socket kept),
// "crash-on-snapshot" writes through a bad pointer when asked for a snapshot (a real SIGSEGV).
// Its crash handlers write to Application Support/crash-reports.
#include "Platform/analytics/CrashHandlers.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/host/ExtensionHostConnection.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/host/tests/ExtensionRequestReader.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace platform;
using host::objc::Value;

namespace {

graphics::Color colour() {
    int r = 0, g = 160, b = 80;
    if (const char* text = std::getenv("MARIVOLT_TEST_EXTENSION_COLOR")) {
        std::sscanf(text, "%d,%d,%d", &r, &g, &b);
    }
    return graphics::Color::sRGB(r / 255.0, g / 255.0, b / 255.0);
}

void note(const std::string& line) {
    if (const char* path = std::getenv("MARIVOLT_TEST_EXTENSION_LOG")) {
        std::ofstream(path, std::ios::app) << line << "\n";
    }
}

host::AllowedClasses allowed;
std::map<std::string, std::shared_ptr<ui::RemoteLayerContext>> contexts; // by wallpaper identifier
std::vector<std::unique_ptr<graphics::SharedSurfaceWriter>> snapshots;

host::ExtensionReply failure(std::int64_t code) {
    return {{}, host::ExtensionError{"com.marivolt.tests.WallpaperExtension", code, ""}};
}

void onMain(std::function<void()> work) {
    core::MainExecutor::shared().post(std::move(work));
}

// The bad address comes from outside the compiler's view, so the store stays a store.
volatile std::uintptr_t badAddress = 16;

[[gnu::noinline]] void crashOnPurpose() {
    *reinterpret_cast<volatile int*>(badAddress) = 1;
}

void exportProtocol(host::ExtensionChannel& channel, bool wrongClass, bool crashOnSnapshot) {
    channel.exportMethod(
        "acquireWithId:request:reply:",
        [wrongClass](std::vector<Value> arguments, host::ExtensionChannel::Responder respond) {
            onMain([wrongClass, arguments, respond] {
                const auto id = host::testing::wallpaperIdentifier(arguments.at(0));
                const auto info = host::testing::readRequest(arguments.at(1));
                note("acquire " + id + " display=" + std::to_string(info.displayID) + " size=" +
                     host::objc::shortestDouble(info.width) + "x" + host::objc::shortestDouble(info.height) +
                     " scale=" + host::objc::shortestDouble(info.scale) + " mode=" + info.mode +
                     " activity=" + info.activity + " appearance=" + info.appearance);
                if (wrongClass) {
                    respond({{host::objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC")},
                             std::nullopt});
                    return;
                }
                auto payload =
                    host::objc::ClassRegistry::shared().makeBareInstance("WallpaperRemoteContextXPC");
                if (!payload) {
                    respond(failure(1));
                    return;
                }
                auto context = ui::RemoteLayerContext::make({info.scale, info.displayID});
                auto root = ui::Layer::make();
                root->setFrame({0, 0, info.width, info.height});
                root->setBackgroundColor(colour());
                context->setLayer(root);
                context->publishIfChanged();
                const auto ivar = payload->objectClass().instanceVariable("box");
                payload->setAtOffset(ivar ? ivar->offset : 8, host::objc::UInt32{context->contextId()});
                contexts[id] = context;
                respond({{payload}, std::nullopt});
            });
        },
        allowed, 2);
    channel.exportMethod(
        "updateWithId:request:reply:",
        [](std::vector<Value> arguments, host::ExtensionChannel::Responder respond) {
            const auto info = host::testing::readRequest(arguments.at(1));
            note("update " + host::testing::wallpaperIdentifier(arguments.at(0)) + " mode=" + info.mode +
                 " activity=" + info.activity + " appearance=" + info.appearance);
            respond({});
        },
        allowed, 2);
    channel.exportMethod(
        "invalidateWithId:reply:",
        [](std::vector<Value> arguments, host::ExtensionChannel::Responder respond) {
            const auto id = host::testing::wallpaperIdentifier(arguments.at(0));
            note("invalidate " + id);
            onMain([id, respond] {
                contexts.erase(id);
                respond({});
            });
        },
        allowed, 1);
    channel.exportMethod(
        "snapshotWithId:reply:",
        [crashOnSnapshot](std::vector<Value> arguments, host::ExtensionChannel::Responder respond) {
            note("snapshot " + host::testing::wallpaperIdentifier(arguments.at(0)));
            if (crashOnSnapshot) {
                crashOnPurpose();
            }
            auto payload = host::objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC");
            if (!payload) {
                respond(failure(2));
                return;
            }
            graphics::Image image(64, 36, graphics::PixelFormat::BGRA8Premultiplied);
            const auto c = colour();
            for (int y = 0; y < image.height(); ++y) {
                auto* row = image.mutableRow(y);
                for (int x = 0; x < image.width(); ++x) {
                    row[x * 4 + 0] = std::uint8_t(c.blue * 255 + 0.5);
                    row[x * 4 + 1] = std::uint8_t(c.green * 255 + 0.5);
                    row[x * 4 + 2] = std::uint8_t(c.red * 255 + 0.5);
                    row[x * 4 + 3] = 255;
                }
            }
            auto writer = graphics::SharedSurfaceWriter::holding(image);
            payload->setAtOffset(
                8, host::objc::Surface::adopt(::fcntl(writer->descriptor(), F_DUPFD_CLOEXEC, 0)));
            snapshots.push_back(std::move(writer));
            respond({{payload}, std::nullopt});
        },
        allowed, 1);
    channel.exportMethod(
        "handleNotificationWithNamed:reply:",
        [](std::vector<Value> arguments, host::ExtensionChannel::Responder respond) {
            note("notification " + (arguments.empty() ? std::string("nil") : arguments[0].description()));
            respond({});
        },
        allowed, 1);
    channel.exportMethod(
        "provideSettingsViewModelsWithContentTypes:reply:",
        [](std::vector<Value>, host::ExtensionChannel::Responder respond) {
            note("settings");
            respond({{host::objc::ClassRegistry::shared().makeBareInstance("WallpaperSettingsViewModelsXPC")},
                     std::nullopt});
        },
        allowed, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The service starts extensions with SIGTERM held; this one takes the signal's default action
    // as its end, so it has nothing to hold it for.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    const std::string mode =
        std::getenv("MARIVOLT_TEST_EXTENSION_MODE") ? std::getenv("MARIVOLT_TEST_EXTENSION_MODE") : "";
    if (mode == "impostor") {
        // Another program takes over the process and its socket.
        ::setenv("MARIVOLT_TEST_EXTENSION_MODE", "", 1);
        const char* impostor = std::getenv("MARIVOLT_TEST_EXTENSION_IMPOSTOR");
        if (impostor) {
            ::execl(impostor, impostor, static_cast<char*>(nullptr));
        }
        return 127;
    }
    const auto crashes = foundation::Paths::applicationSupport() / "crash-reports";
    std::error_code ignored;
    std::filesystem::create_directories(crashes, ignored);
    analytics::crash_handlers::install(crashes);

    const auto framework = foundation::Paths::systemPath(
        "/System/Library/PrivateFrameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit");
    if (::dlopen(framework.c_str(), RTLD_LAZY)) {
        note("init pid=" + std::to_string(::getpid()));
    } else {
        note("init: WallpaperExtensionKit unavailable");
    }
    std::string missing;
    for (const auto name : host::objc::wallpaperPayloadClassNames) {
        if (host::objc::ClassRegistry::shared().lookUp(std::string(name))) {
            allowed.emplace(name);
        } else {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!missing.empty()) {
        note("missing payload classes " + missing);
    }
    for (const auto name : host::objc::basicClassNames) {
        allowed.emplace(name);
    }

    std::shared_ptr<host::ExtensionChannel> channel;
    try {
        channel = host::ExtensionHostConnection::connect();
    } catch (const std::exception& error) {
        note(std::string("refused the host: ") + error.what());
        return 1;
    }
    // It draws into its contexts only, never on the display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto& app = ui::Application::make(argc, argv);
    exportProtocol(*channel, mode == "wrong-class", mode == "crash-on-snapshot");
    channel->setContextExporter(
        [](std::uint32_t context) { return ui::RemoteLayerContexts::shared().exportContext(context); });
    channel->setInvalidationHandler([&app] { onMain([&app] { app.terminate(0); }); });
    host::ExtensionHostConnection::checkIn(channel);
    note("checked in");
    // The proxy protocol: ask the system once to drop its snapshots.
    channel->call(
        "invalidateSnapshotsWithReply:", {}, host::basicAllowedClasses(),
        [](host::ExtensionReply reply) { note(reply.error ? "invalidation failed" : "invalidation sent"); });
    const int code = app.run();
    // The contexts end while the application and the table of contexts still exist; then the
    // process ends without running static destructors under threads that still serve.
    contexts.clear();
    snapshots.clear();
    channel->invalidate();
    std::fflush(nullptr);
    ::_exit(code);
}
