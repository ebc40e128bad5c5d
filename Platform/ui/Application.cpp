#include "Platform/ui/Application.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/QtRunLoop.hpp"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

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

Application::Application(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
    // Closing the last window does not end the process: agents run without windows.
    QApplication::setQuitOnLastWindowClosed(false);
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
    QObject::connect(app_.get(), &QGuiApplication::applicationStateChanged, app_.get(),
                     [this](Qt::ApplicationState state) {
                         const bool active = state == Qt::ApplicationActive;
                         if (active == active_)
                             return;
                         active_ = active;
                         foundation::NotificationCenter::defaultCenter().post(
                             active ? didBecomeActiveNotification : willResignActiveNotification);
                     });
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, app_.get(), [this] { postWillTerminate(); });
}

void Application::postWillTerminate() {
    if (terminating_)
        return;
    terminating_ = true;
    foundation::NotificationCenter::defaultCenter().post(willTerminateNotification);
}

void Application::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, app_.get(), [this, screen] {
        screenChanges_.send({ScreenChange::Kind::changed, Screen::forQScreen(screen)});
    });
}

int Application::run() {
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

} // namespace platform::ui
