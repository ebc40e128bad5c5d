#include "Platform/ui/Application.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/QtRunLoop.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::ui {

namespace {
Application* instance = nullptr;
}

Application& Application::make(int& argc, char** argv) {
    if (!instance) {
        instance = new Application(argc, argv);
    }
    return *instance;
}

Application& Application::shared() {
    if (!instance) {
        std::fprintf(stderr, "platform::ui::Application::make was not called\n");
        std::abort();
    }
    return *instance;
}

bool Application::exists() {
    return instance != nullptr;
}

void Application::end() {
    delete std::exchange(instance, nullptr);
}

Application::Application(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
    // Closing the last window does not end the process: agents run without windows.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window's views reach assistive technology (AT-SPI through Qt's bridge).
    installAccessibilityBridge();
    core::RunLoop::main().setBackend(makeQtRunLoopBackend());
    for (auto* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(app_.get(), &QGuiApplication::screenAdded, app_.get(), [this](QScreen* screen) {
        watchScreen(screen);
        screenChanges_.send({ScreenChange::Kind::connected, Screen::forQScreen(screen)});
    });
    QObject::connect(app_.get(), &QGuiApplication::screenRemoved, app_.get(), [this](QScreen* screen) {
        auto gone = Screen::forQScreen(screen);
        gone->disconnect();
        screenChanges_.send({ScreenChange::Kind::disconnected, gone});
    });
    // Qt tells the state after the change; the resign notice goes out as the state leaves active.
    // A non-activating panel taking the focus leaves an inactive application inactive.
    auto follow = [this] {
        const bool qtActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        const auto* focused = Window::windowForQWindow(QGuiApplication::focusWindow());
        const bool panel = focused && (focused->styleMask() & StyleMask::nonactivatingPanel);
        const bool active = qtActive && (active_ || !panel);
        if (active == active_)
            return;
        active_ = active;
        foundation::NotificationCenter::defaultCenter().post(active ? didBecomeActiveNotification
                                                                    : willResignActiveNotification);
    };
    QObject::connect(app_.get(), &QGuiApplication::applicationStateChanged, app_.get(),
                     [follow](Qt::ApplicationState) { follow(); });
    QObject::connect(app_.get(), &QGuiApplication::focusWindowChanged, app_.get(),
                     [follow](QWindow*) { follow(); });
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, app_.get(), [this] { postWillTerminate(); });
    // A bundle's process starts with the policy its Info.plist gives, as the workspace lists it
    // before any record exists, so the first record never tells observers a different one.
    if (const auto bundle = ownBundle())
        policy_ = static_cast<ActivationPolicy>(system::infoActivationPolicy(*bundle));
    publishRecord();
}

void Application::setActivationPolicy(ActivationPolicy policy) {
    if (policy == policy_)
        return;
    policy_ = policy;
    publishRecord();
}

std::optional<std::filesystem::path> Application::ownBundle() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    fs::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return std::nullopt;
    return bundle;
}

void Application::publishRecord() {
    if (terminating_)
        return;
    const auto bundle = ownBundle();
    if (!bundle)
        return; // not a bundle's executable: nobody lists it
    const auto ticks = system::processStartTicks(::getpid());
    if (!ticks)
        return;
    system::ApplicationRecord record;
    record.pid = ::getpid();
    record.startTicks = *ticks;
    record.bundlePath = *bundle;
    record.activationPolicy = static_cast<system::ActivationPolicy>(policy_);
    record.finishedLaunching = finishedLaunching_;
    try {
        if (!recordPublished_)
            system::removeStaleApplicationRecords();
        system::publishApplicationRecord(record);
        recordPublished_ = true;
    } catch (const std::exception& failure) {
        // Without its record the process is listed with its Info.plist's policy.
        std::fprintf(stderr, "cannot publish the running-application record: %s\n", failure.what());
    }
}

void Application::removeRecord() {
    if (recordPublished_)
        system::removeApplicationRecord(::getpid());
    recordPublished_ = false;
}

void Application::postWillTerminate() {
    if (terminating_)
        return;
    terminating_ = true;
    removeRecord();
    foundation::NotificationCenter::defaultCenter().post(willTerminateNotification);
}

void Application::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, app_.get(), [this, screen] {
        screenChanges_.send({ScreenChange::Kind::changed, Screen::forQScreen(screen)});
    });
}

int Application::run() {
    if (!finishedLaunching_) {
        // Posted behind the launch work already queued, so it runs once that work has run.
        core::MainExecutor::shared().post([this] {
            finishedLaunching_ = true;
            publishRecord();
        });
    }
    const int status = core::RunLoop::main().run();
    postWillTerminate();
    // Observers of the end that run on the main queue get their turn before the process goes.
    core::MainExecutor::shared().runUntilIdle(10'000);
    return status;
}

void Application::terminate(int exitCode) {
    core::RunLoop::main().stop(exitCode);
}

std::string Application::platformName() const {
    return QGuiApplication::platformName().toStdString();
}

std::uint64_t Application::addLocalMonitorForEvents(std::uint64_t mask, LocalEventMonitor handler) {
    auto id = ++nextMonitorId_;
    localMonitors_.push_back({id, mask, std::make_shared<LocalEventMonitor>(std::move(handler))});
    return id;
}

void Application::removeMonitor(std::uint64_t id) {
    std::erase_if(localMonitors_, [id](const Monitor& m) { return m.id == id; });
    std::erase_if(globalMonitors_, [id](const GlobalMonitor& m) { return m.id == id; });
}

std::optional<Event> Application::runLocalMonitors(const Event& event) {
    if (localMonitors_.empty()) {
        return event;
    }
    // A monitor may add or remove monitors: run over the list as it stood.
    auto monitors = localMonitors_;
    std::optional<Event> current = event;
    for (auto& m : monitors) {
        if (!(m.mask & eventMask(current->type)) || !*m.handler) {
            continue;
        }
        current = (*m.handler)(*current);
        if (!current) {
            return std::nullopt;
        }
    }
    return current;
}

} // namespace platform::ui
