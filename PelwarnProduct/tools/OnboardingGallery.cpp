// marivolt-onboarding-gallery: the onboarding view kit running in a real window, with sample
// steps of all four kinds (welcome, artwork, header texts around content, content alone).
//
//   marivolt-onboarding-gallery [--indicator] [--video NAME] [--screenshot FILE.png]
//
// --video names a video resource of the main bundle (this program's folder) for the artwork
// page; --screenshot draws the first page into a PNG and quits. Closing the window or pressing
// the last page's button ends the program.

#include "PelwarnProduct/Onboarding/OnboardingView.hpp"

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <fstream>
#include <iostream>
#include <string>

using namespace platform::declarative;
using pelwarn::OnboardingStep;

namespace {

// The steps appear in the order they are added, so the intro is the page a screenshot shows. The
// video name goes to the artwork step alone; when it is empty that step has only its symbol and
// colours.
std::vector<OnboardingStep> sampleSteps(const std::optional<std::string>& video) {
    std::vector<OnboardingStep> steps;
    steps.push_back(OnboardingStep::intro({
        pelwarn::OnboardingFeature("photo.on.rectangle", "Living wallpapers",
                                   "Animated scenes on every display.", Color::purple()),
        pelwarn::OnboardingFeature("leaf.fill", "Light on power", "Playback pauses when no one can see it.",
                                   Color::orange()),
        pelwarn::OnboardingFeature("heart.fill", "Your library", "Keep the scenes you love close at hand.",
                                   Color::pink()),
    }));
    steps.push_back(OnboardingStep::highlight(pelwarn::OnboardingHighlight(
        "Made for every screen", "Retina ready", "Scenes scale to each display and keep their frame rate.",
        std::string("star.fill"), {Color::blue(), Color::purple()}, video, std::string("NEW"))));
    // The content is handed over as a function that builds it. The function captures nothing, so
    // it depends on no variable of this scope and can be called after sampleSteps() has returned.
    steps.push_back(OnboardingStep::custom(pelwarn::OnboardingCustomStep(
        "Pick a style", std::string("Appearance"), "Choose how the menu bar icon looks.", std::nullopt, true,
        std::nullopt, [] {
            return AnyView(
                HStack(VerticalAlignment::center, 12,
                       {AnyView(RoundedRectangle(8).fill(ShapeStyle(Color::blue())).frame(80, 60)),
                        AnyView(RoundedRectangle(8).fill(ShapeStyle(Color::gray())).frame(80, 60))}));
        })));
    // The last step, so its button is the one that ends the program, although it is labelled
    // "Continue".
    steps.push_back(OnboardingStep::content(pelwarn::OnboardingCustomContentStep(
        std::string("Continue"), true, std::string("Choose one to go on"), true,
        [] { return AnyView(Text("All set: your scenes are waiting.").font(Font::title2())); })));
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    bool indicator = false;
    std::optional<std::string> video, screenshot;
    // An unknown argument, or an option whose value is missing, stops the program with 64 before
    // an application or a window exists.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--indicator") {
            indicator = true;
        } else if (argument == "--video" && i + 1 < argc) {
            video = argv[++i];
        } else if (argument == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::cerr << "usage: marivolt-onboarding-gallery [--indicator] [--video NAME] [--screenshot "
                         "FILE.png]\n";
            return 64;
        }
    }
    auto& application = platform::ui::Application::make(argc, argv);
    // Its place matters: the hosting view and the window are declared later and so are destroyed
    // before the application is ended.
    const platform::ui::Application::Ending ending; // ends the application when this scope ends
    pelwarn::installDeclarativeLocalization();

    // Starts from the kit's standard values and changes the indicator only. The window below takes
    // its size from the same object, so view and window fit each other.
    auto configuration = pelwarn::OnboardingViewConfiguration::standard();
    configuration.showsPageIndicator = indicator;
    // The closing function runs long after this statement, when the last page is finished. It
    // refers to the application itself, which must therefore still exist; terminate(0) then ends
    // the run loop with status 0.
    auto hosting = std::make_shared<HostingView>(AnyView(pelwarn::OnboardingView(
        "Marivolt", nullptr, sampleSteps(video), [&application] { application.terminate(0); }, std::nullopt,
        configuration)));
    auto window =
        platform::ui::Window::make({0, 0, configuration.size.width, configuration.size.height},
                                   platform::ui::StyleMask::titled | platform::ui::StyleMask::closable);
    window->setTitle("Onboarding kit");
    window->setContentView(hosting);
    window->center();
    window->makeKeyAndOrderFront();
    // Needed before the screenshot, which is taken without entering the run loop.
    hosting->updateNow();
    if (screenshot) {
        // Drawn at 2 pixels per point from the hosting view, so the file shows the page without
        // the window's frame.
        auto bytes = platform::graphics::encodePNG(platform::ui::Renderer::renderToImage(*hosting, 2));
        std::ofstream(*screenshot, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Leaves before run(), so no button has to be pressed to end the program; the guard
        // declared above still ends the application.
        return 0;
    }
    // Stays here until the application is ended, and its result becomes the exit status.
    return application.run();
}
