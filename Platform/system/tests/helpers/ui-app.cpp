// An application on Platform/ui's Application: its launch work switches the activation policy to
// prohibited, then it runs until it is signalled.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"

int main(int argc, char** argv) {
    auto& app = platform::ui::Application::make(argc, argv);
    platform::core::MainExecutor::shared().post(
        [&app] { app.setActivationPolicy(platform::ui::Application::ActivationPolicy::prohibited); });
    return app.run();
}
