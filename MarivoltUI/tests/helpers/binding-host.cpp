// The binding host in a process of its own, whose performance mode the test sets: two frame
// sources A and B under the host, the pointer over A. Prints "tracking N copies N active X"
// (tracking views in the window, promoted copies built, the caller's active card).

#include "MarivoltUI/Promotion/CardPromotionBindingHost.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <iostream>

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Rect;
using namespace marivolt;

namespace {

// Results leave through shared pointers, so main reads the same count and the same seen card that
// the hosted view writes. Both pointers must be set before the first pass, since body writes
// through seen and the copy builder through copies.
struct Screen : declarative::View<Screen> {
    std::shared_ptr<int> copies;
    declarative::State<std::optional<CardPromotionID>> active{std::nullopt, "active"};
    std::shared_ptr<std::optional<CardPromotionID>> seen;
    // Records the active card at each evaluation, so seen holds what the latest pass saw; a change
    // of the state shows there only once body has run again.
    AnyView body() const {
        *seen = active.get();
        // The builder captures this local pointer instead of the view, so the count stays valid
        // even if the builder outlives this Screen value.
        auto counted = copies;
        AnyView cards = AnyView(
            declarative::HStack(declarative::VerticalAlignment::top, 10,
                                {cardPromotionFrameSource(AnyView(declarative::Color::white()).frame(100, 80),
                                                          CardPromotionID(std::string("A")), false),
                                 cardPromotionFrameSource(AnyView(declarative::Color::white()).frame(100, 80),
                                                          CardPromotionID(std::string("B")), false)}));
        return cardPromotionBindingHost<int>(cards, active.binding(), std::nullopt, true, std::nullopt, false,
                                             [counted](const CardPromotionID&, const Rect&,
                                                       const std::optional<platform::graphics::Point>&,
                                                       bool) {
                                                 ++*counted;
                                                 return AnyView(declarative::Color::black());
                                             })
            .frame(400, 300, declarative::Alignment::topLeading());
    }
};

// Counts the view itself and then its whole subtree, so two tracking views at different depths
// under a plain container give 0 + 1 + 1 = 2.
std::size_t trackingViews(ui::View& view) {
    std::size_t count = dynamic_cast<CardPromotionTrackingNSView*>(&view) ? 1 : 0;
    for (const auto& child : view.subviews())
        count += trackingViews(*child);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    auto copies = std::make_shared<int>(0);
    auto seen = std::make_shared<std::optional<CardPromotionID>>();
    auto window = ui::Window::make(Rect(0, 0, 400, 300));
    Screen screen;
    screen.copies = copies;
    screen.seen = seen;
    auto hosting = std::make_shared<declarative::HostingView>(AnyView(screen));
    hosting->setFrame(Rect(0, 0, 400, 300));
    window->setContentView(hosting);
    // Settles the view tree: a pass can post jobs and a job can call for another pass, so the two
    // alternate three times, and the last drain runs what the third pass posted.
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
        core::MainExecutor::shared().runUntilIdle();
    };
    update();
    ui::Event e;
    e.type = ui::Event::Type::mouseMoved;
    // Laid out from the top left, A spans x 0 to 100 and y 0 to 80, and B starts at x 110, so this
    // point is the middle of A.
    e.locationInWindow = {50, 40};
    window->sendEvent(e);
    update();
    // The number of builds is cut to 0 or 1, so building the copy again in a later pass does not
    // change the output.
    std::cout << "tracking " << trackingViews(*window->contentView()) << " copies " << (*copies > 0 ? 1 : 0)
              << " active " << (*seen ? (*seen)->description() : std::string("none")) << std::endl;
    window->close();
    return 0;
}
