// What promotion sources publish in a process of its own, whose performance mode the test sets:
// prints "payloads N frames N promoted 0|1" for two payload sources and a promoted frame source
// (whether the frame source's content saw itself promoted).

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"

#include <iostream>

namespace declarative = platform::declarative;
using declarative::AnyView;
using namespace marivolt;

namespace {

// Reads the promoted flag from the environment that its surrounding source sets up, and hands it
// out through a shared pointer, since main has no access to the view once it is hosted.
struct PromotedProbe : declarative::View<PromotedProbe> {
    std::shared_ptr<bool> promoted;
    declarative::Environment<CardPromotionSourceIsPromotedKey> isPromoted;
    AnyView body() const {
        *promoted = *isPromoted;
        return AnyView(declarative::Color::white()).frame(10, 10);
    }
};

} // namespace

int main(int argc, char** argv) {
    platform::ui::Application::make(argc, argv);
    const platform::ui::Application::Ending ending;
    // Starts as false, so a printed 0 means either that the probe saw itself unpromoted or that
    // its body never ran.
    auto promoted = std::make_shared<bool>(false);
    auto payloads = std::make_shared<std::size_t>(0);
    auto frames = std::make_shared<std::size_t>(0);
    // The payload key is typed by the payload, here int, so a source with another payload type
    // would not enter that count. Each callback overwrites its number with the size of the latest
    // value, so repeated deliveries do not add up.
    auto root =
        AnyView(declarative::VStack({cardPromotionSource(AnyView(declarative::Color::white()).frame(10, 10),
                                                         CardPromotionID(1), 1),
                                     cardPromotionSource(AnyView(declarative::Color::white()).frame(10, 10),
                                                         CardPromotionID(2), 2),
                                     cardPromotionFrameSource(AnyView(PromotedProbe{{}, promoted, {}}),
                                                              CardPromotionID(3), true)}))
            .onPreferenceChange<CardPromotionPayloadPreferenceKey<int>>(
                [payloads](const auto& value) { *payloads = value.size(); })
            .onPreferenceChange<CardPromotionFramePreferenceKey>(
                [frames](const auto& value) { *frames = value.size(); });
    // No window is made here: the hosting view gets its size by hand and its passes are called
    // directly.
    auto hosting = std::make_shared<declarative::HostingView>(root);
    hosting->setFrame(platform::graphics::Rect(0, 0, 100, 100));
    hosting->updateNow();
    // Runs what the first pass posted, so that the second pass can take up its effects before the
    // counts are printed.
    platform::core::MainExecutor::shared().runUntilIdle();
    hosting->updateNow();
    std::cout << "payloads " << *payloads << " frames " << *frames << " promoted " << *promoted << std::endl;
    return 0;
}
