// A small application for the impression log's end-of-batch tests (offscreen or on an X server): it
// records impressions, activates and deactivates a window and quits, printing one line for each
// notification it sees and one JSON line for each event the analytics facade hands its client:
//   active | resign | event {"type": ..., "properties": ...}
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"

#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

class PrintingClient final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override {
        platform::foundation::Json line = platform::foundation::Json::object();
        line["type"] = event.eventType;
        line["properties"] = event.eventProperties.value_or(platform::foundation::Json::object());
        std::printf("event %s\n", platform::foundation::writeJson(line).c_str());
        std::fflush(stdout);
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return std::nullopt; }
};

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto& app = platform::ui::Application::make(argc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends
    pelwarn::Analytics::setClientFactory([](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) {
        return std::make_shared<PrintingClient>();
    });
    pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));

    // The wall clock the log reads stands still until the helper moves it.
    platform::core::ManualClock clock;
    clock.setWallTime(std::chrono::system_clock::now());
    platform::core::ScopedDefaultClock scoped(clock);

    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto main = static_cast<platform::core::Executor&>(platform::core::MainExecutor::shared()).shared();
    center.addObserver(platform::ui::Application::didBecomeActiveNotification, std::nullopt, main,
                       [](const auto&) { say("active"); });
    center.addObserver(platform::ui::Application::willResignActiveNotification, std::nullopt, main,
                       [](const auto&) { say("resign"); });

    auto& log = marivolt::ImpressionLog::shared();
    log.record("A", "browse", [] { return 3; });

    QWindow window;
    window.resize(100, 100);
    // Shown and focused: the application becomes active. Hidden within the 30 minutes, the
    // batch stays; hidden after them, it is sent. Then one more impression and the end.
    QTimer::singleShot(0, [&] {
        window.show();
        window.requestActivate();
    });
    QTimer::singleShot(300, [&] { window.hide(); });
    QTimer::singleShot(600, [&] {
        window.show();
        window.requestActivate();
    });
    QTimer::singleShot(900, [&] {
        clock.setWallTime(clock.wallNow() + std::chrono::minutes(31));
        window.hide();
    });
    QTimer::singleShot(1200, [&] {
        log.record("B", "search", [] { return 7; });
        app.terminate(0);
    });
    return app.run();
}
