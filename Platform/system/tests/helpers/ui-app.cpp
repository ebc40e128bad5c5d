// An application on Platform/ui's Application: its launch work switches the activation policy to
// prohibited (unless started with --keep-policy), then it runs until it is signalled.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"

#include <cstring>

int main(int argc, char** argv) {
    const bool keepPolicy = argc > 1 && std::strcmp(argv[1], "--keep-policy") == 0;
    auto& app = platform::ui::Application::make(argc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends
    if (!keepPolicy)
        platform::core::MainExecutor::shared().post(
            [&app] { app.setActivationPolicy(platform::ui::Application::ActivationPolicy::prohibited); });
    return app.run();
}
