// Publishes a layer tree as a remote layer context and hands it to the process at the other end
// of a socket (descriptor 3) as one Platform/ipc frame, then keeps publishing until its time is
// up and ends (the context's surface ends with it).
//
//     layer_producer [--video clip] [--animate] [--seconds S] [--size W H]
//
// The tree, 160 x 90 points at scale 1 (W x H with --size, the video then filling it): a red
// background; with --video, a video layer playing the clip looped over the left half; a layer host at (100,
// 10, 40, 40) showing a second context of this process (solid blue, 40 x 40); with --animate, a white square
// whose opacity animates for the first second. Prints "published <context> <hosted context>" once sent.

#include "Platform/ipc/Wire.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/VideoLayer.hpp"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

int main(int argc, char** argv) {
    std::string video;
    bool animate = false;
    double seconds = 2;
    double width = 160, height = 90;
    bool sized = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--video" && i + 1 < argc) {
            video = argv[++i];
        } else if (arg == "--animate") {
            animate = true;
        } else if (arg == "--size" && i + 2 < argc) {
            width = std::atof(argv[++i]);
            height = std::atof(argv[++i]);
            sized = width > 0 && height > 0;
            if (!sized) {
                return 64;
            }
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: layer_producer [--video clip] [--animate] [--seconds S] [--size W H]\n");
            return 64;
        }
    }
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends

    auto hosted = ui::RemoteLayerContext::make({});
    auto hostedRoot = ui::Layer::make();
    hostedRoot->setFrame({0, 0, 40, 40});
    hostedRoot->setBackgroundColor(graphics::Color::sRGB(0, 0, 1));
    hosted->setLayer(hostedRoot);

    auto context = ui::RemoteLayerContext::make({1.0, 7});
    auto root = ui::Layer::make();
    root->setFrame({0, 0, width, height});
    root->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    std::shared_ptr<media::QueuePlayer> player;
    std::shared_ptr<media::PlayerLooper> looper;
    if (!video.empty()) {
        auto layer = ui::VideoLayer::make();
        layer->setFrame(sized ? graphics::Rect(0, 0, width, height) : graphics::Rect(0, 0, 80, 90));
        layer->setVideoGravity(media::VideoGravity::resize);
        root->addSublayer(layer);
        player = media::QueuePlayer::make();
        looper =
            media::PlayerLooper::make(player, media::PlayerItem::make(media::URLAsset::make(
                                                  "file://" + std::filesystem::absolute(video).string())));
        layer->setPlayer(player);
        player->play();
    }
    auto host = ui::LayerHost::make();
    host->setFrame({100, 10, 40, 40});
    host->setContextId(hosted->contextId());
    root->addSublayer(host);
    if (animate) {
        auto square = ui::Layer::make();
        square->setFrame({85, 60, 10, 10});
        square->setBackgroundColor(graphics::Color::white());
        root->addSublayer(square);
        square->addAnimation(ui::Animation::basic(ui::LayerProperty::opacity, 0.0, 1.0), "fade");
    }
    context->setLayer(root);
    // The first frames go out now, so the export lists what the tree hosts.
    hosted->publishIfChanged();
    context->publishIfChanged();

    auto message = context->exportMessage();
    if (!message) {
        std::fprintf(stderr, "layer_producer: no export\n");
        return 1;
    }
    platform::ipc::wire::Frame frame;
    frame.message = std::move(*message);
    platform::ipc::wire::send(3, frame);
    std::printf("published %u %u\n", context->contextId(), hosted->contextId());
    std::fflush(stdout);

    QTimer::singleShot(int(seconds * 1000), [&] { app.terminate(0); });
    const int code = app.run();
    if (player) {
        player->pause();
    }
    return code;
}
