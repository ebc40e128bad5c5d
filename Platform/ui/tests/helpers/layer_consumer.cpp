// Shows a remote layer context received as one Platform/ipc frame on descriptor 3 (what
// layer_producer sends) in a window of the root's size, for the given time, then prints
// "frames <frames of the root drawn> wakeups <eventfd wake-ups>" and ends.
//
//     layer_consumer [--seconds S]

#include "Platform/ipc/Wire.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QTimer>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform;

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: layer_consumer [--seconds S]\n");
            return 64;
        }
    }
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    pollfd p{3, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) {
        std::fprintf(stderr, "layer_consumer: nothing received\n");
        return 1;
    }
    auto frame = ipc::wire::receive(3);
    const auto root = frame ? ui::RemoteLayerContexts::shared().importContexts(frame->message) : std::nullopt;
    if (!root) {
        std::fprintf(stderr, "layer_consumer: no context received\n");
        return 1;
    }
    const auto note = ui::RemoteLayerContexts::shared().note(*root);
    const auto size = note ? note->rootSize : graphics::Size(160, 90);
    auto window = ui::Window::make(graphics::Rect(0, 0, size.width, size.height), ui::StyleMask::borderless);
    auto view = std::make_shared<ui::View>(graphics::Rect(0, 0, size.width, size.height));
    auto host = ui::LayerHost::make();
    host->setFrame(graphics::Rect(0, 0, size.width, size.height));
    host->setContextId(*root);
    view->layer()->addSublayer(host);
    window->setContentView(view);
    window->orderFront();
    std::uint64_t firstSequence = 0;
    QTimer::singleShot(0, [&] { firstSequence = host->frameSequence(); });
    QTimer::singleShot(int(seconds * 1000), [&] {
        std::printf("frames %llu wakeups %llu\n",
                    static_cast<unsigned long long>(host->frameSequence() - firstSequence),
                    static_cast<unsigned long long>(ui::RemoteLayerContexts::shared().wakeups()));
        std::fflush(stdout);
        app.terminate(0);
    });
    return app.run();
}
