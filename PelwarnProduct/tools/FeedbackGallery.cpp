// marivolt-feedback-gallery: the feedback board's screens in a real window over sample topics
// (no backend: the manager holds the samples and is not configured, so votes snap back).
//
//   marivolt-feedback-gallery [--page board|detail|create|host|list|aurora] [--dark] [--screenshot FILE.png]
//
// --screenshot draws the page into a PNG (2 pixels per point) and quits.

#include "PelwarnProduct/Aurora/AuroraView.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Views/FeedbackListView.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <fstream>
#include <iostream>
#include <string>

using namespace platform::declarative;

namespace {

// Sets the fields in which the samples differ, and the one product they share. Everything else
// keeps the default of the topic type, so a screen that shows a further field needs it set here.
pelwarn::FeedbackTopic sampleTopic(std::string id, std::string title, std::string summary,
                                   pelwarn::FeedbackStatus status,
                                   std::optional<pelwarn::FeedbackCategory> category, std::int64_t items,
                                   std::int64_t votes) {
    pelwarn::FeedbackTopic topic;
    topic.id = std::move(id);
    topic.productId = "marivolt";
    topic.title = std::move(title);
    topic.summary = std::move(summary);
    topic.status = status;
    topic.category = category;
    topic.itemCount = items;
    topic.voteCount = votes;
    return topic;
}

// The parts are tied together by id: votes and items name their topic as "t1", so renaming a topic
// means changing them too. That topic must also stay first, because the detail page opens
// topics[0] and it is the only one with items.
pelwarn::FeedbackState sampleState() {
    using pelwarn::FeedbackCategory;
    using pelwarn::FeedbackStatus;
    pelwarn::FeedbackState state;
    // The samples differ on purpose in what changes the layout: vote counts from 0 to 1234,
    // summaries present and empty, one pending topic without a category and one completed.
    state.topics = {
        sampleTopic("t1", "Playlists that follow the time of day",
                    "Morning scenes at breakfast, calm ones at night.", FeedbackStatus::open,
                    FeedbackCategory::feature, 12, 1234),
        sampleTopic("t2", "Pause on battery below 20 %", "", FeedbackStatus::open, FeedbackCategory::feature,
                    0, 87),
        sampleTopic("t3", "Flicker on the second display after wake",
                    "The external screen shows a black frame for a moment when the machine wakes.",
                    FeedbackStatus::open, FeedbackCategory::bug, 3, 41),
        sampleTopic("t4", "Your new request", "Waiting for review.", FeedbackStatus::pending, std::nullopt, 1,
                    0),
        sampleTopic("t5", "Import from a folder", "", FeedbackStatus::completed, FeedbackCategory::feature, 5,
                    230),
    };
    // One topic voted for and the others not, so both states of the vote can be seen side by side.
    state.votedTopicIds = {"t1"};
    pelwarn::FeedbackItem first;
    first.id = "i1";
    first.topicId = "t1";
    first.title = "Sunrise scenes";
    first.description = "Switch to the warm scenes between six and nine.";
    first.status = FeedbackStatus::open;
    first.votes = 14;
    // Starts as a copy, so the topic id and the status carry over and only the fields set below
    // differ. The empty title gives an item that has nothing but its description.
    pelwarn::FeedbackItem second = first;
    second.id = "i2";
    second.title = "";
    second.description = "Same here, and darker ones after sunset please.";
    second.votes = 3;
    state.topicItems["t1"] = {first, second};
    state.votedItemIds = {"i1"};
    return state;
}

} // namespace

int main(int argc, char** argv) {
    std::string page = "board";
    bool dark = false;
    std::optional<std::string> screenshot;
    // An option with a value takes the next argument whatever it is. If it comes last, the check
    // against argc fails and it ends in the usage message, so argv is never read past its end.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--page" && i + 1 < argc) {
            // The name is not checked here. One that none of the comparisons below knows shows the
            // plain board, just as "board" does.
            page = argv[++i];
        } else if (argument == "--dark") {
            dark = true;
        } else if (argument == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::cerr << "usage: marivolt-feedback-gallery [--page board|detail|create|host|list|aurora] [--dark] "
                         "[--screenshot FILE.png]\n";
            return 64;
        }
    }
    auto& application = platform::ui::Application::make(argc, argv);
    // Declared before the manager, the views and the window, so it is destroyed after them, on the
    // screenshot's early return as well.
    const platform::ui::Application::Ending ending;
    // The localization and the product name are set before the first view is built.
    pelwarn::installDeclarativeLocalization();
    pelwarn::setProductDisplayName("Marivolt");

    // The defaults live in a temporary folder, so the gallery neither reads nor changes the user's
    // settings. The folder is declared first because the file inside it must go before it does.
    platform::foundation::TemporaryDirectory folder("feedback-gallery");
    platform::foundation::UserDefaults defaults("feedback-gallery", folder.path() / "defaults.plist");
    // The manager gets the defaults by address, so they are declared before it and destroyed after
    // it.
    auto manager = std::make_shared<pelwarn::FeedbackManager>(
        pelwarn::FeedbackManager::Environment{&defaults, &platform::core::defaultClock(), nullptr,
                                              [] { return std::optional<std::string>("gallery"); }});
    // The samples have to be in place before the views are made: the detail page takes its topic
    // from this state.
    manager->setState(sampleState());

    const std::vector<Color> colors{Color::purple(), Color::blue(), Color::pink()};
    const pelwarn::FeedbackView::Services services{manager, &platform::core::defaultClock(), {}};
    AnyView root;
    // Used by the board and its overlays; the list and the aurora page set their own size below.
    Size size{900, 820};
    if (page == "list") {
        root = pelwarn::FeedbackListView(manager);
        size = {420, 600};
    } else if (page == "aurora") {
        // The board's background alone, at a brisk beat.
        root = pelwarn::AuroraView(colors, 1);
        size = {900, 650};
    } else {
        // Only the host page changes the background, and with it the number that follows, 60 in
        // place of 20. The detail and create pages lie over the vibrant board.
        pelwarn::FeedbackView board(
            colors, page == "host" ? pelwarn::FeedbackBackground::host : pelwarn::FeedbackBackground::vibrant,
            page == "host" ? 60 : 20, services);
        // withOverlay returns a board, which is why the result is assigned back; calling it alone
        // would leave this one without the overlay.
        if (page == "detail")
            board = board.withOverlay(pelwarn::FeedbackView::OverlayMode::detail(manager->state().topics[0]));
        else if (page == "create")
            board = board.withOverlay(pelwarn::FeedbackView::OverlayMode::create());
        root = board;
    }
    // The root view is moved into the hosting view and must not be used after this line.
    auto hosting = std::make_shared<HostingView>(std::move(root));
    EnvironmentValues environment;
    // Set before the first update, so the first drawing already has its colours. The flag alone
    // decides: without --dark the page is light.
    environment.set<ColorSchemeKey>(dark ? ColorScheme::dark : ColorScheme::light);
    hosting->setEnvironment(environment);
    auto window = platform::ui::Window::make(
        {0, 0, size.width, size.height}, platform::ui::StyleMask::titled | platform::ui::StyleMask::closable);
    window->setTitle("Feedback board");
    window->setContentView(hosting);
    window->center();
    window->makeKeyAndOrderFront();
    // Brings the views up to date at once and does not wait for the run loop, which the screenshot
    // path never enters.
    hosting->updateNow();
    if (screenshot) {
        // The first update may have posted tasks, and without a run loop nothing else would run
        // them. The second update then takes in what they changed; without both steps the picture
        // could show an earlier state.
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        // Draws the hosting view and not the window, so the title bar is not in the picture. At
        // scale 2 a view of 420 by 600 points gives 840 by 1200 pixels.
        auto bytes = platform::graphics::encodePNG(platform::ui::Renderer::renderToImage(*hosting, 2));
        // Binary mode keeps the PNG's bytes as they are. The stream is a temporary, so the file is
        // flushed and closed before the program returns.
        std::ofstream(*screenshot, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return 0;
    }
    return application.run();
}
