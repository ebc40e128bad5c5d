#include "Platform/ui/Application.hpp"

#include "Platform/core/RunLoop.hpp"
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
}

void Application::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, app_.get(), [this, screen] {
        screenChanges_.send({ScreenChange::Kind::changed, Screen::forQScreen(screen)});
    });
}

int Application::run() {
    return core::RunLoop::main().run();
}

void Application::terminate(int exitCode) {
    core::RunLoop::main().stop(exitCode);
}

std::string Application::platformName() const {
    return QGuiApplication::platformName().toStdString();
}

} // namespace platform::ui
