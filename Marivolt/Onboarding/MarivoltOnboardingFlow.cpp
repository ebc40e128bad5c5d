/*
 * Turns the manager's active flow into a configured paged onboarding view. Each evaluation of the
 * body reads the flow and the chosen interests again, then derives the steps, the closing button's
 * title and the card's measurements from them. Because the interests come through a binding, a
 * choice made on the styles page feeds back into whether that step is enabled and which message it
 * carries. First-run and style-selection pages are wrapped so that they report when they become
 * current. The application icon is loaded lazily and shared by the pages and the surrounding view.
 */
#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"

#include "Marivolt/Onboarding/MarivoltOnboardingPages.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnProduct/Onboarding/OnboardingPageIsCurrentKey.hpp"
#include "PelwarnProduct/Onboarding/OnboardingView.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <filesystem>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using Flow = OnboardingManager::Flow;

namespace {

// Resolves the key to a plain string at once, since step titles, messages and the closing button's
// title are passed on as strings rather than keys.
std::string localized(const std::string& key, std::vector<declarative::FormatArgument> arguments = {}) {
    return declarative::LocalizedStringKey(key, std::move(arguments)).resolve();
}

// A first-run page that reports "onboarding_step" each time it becomes the current page.
struct TrackedOnboardingPage : declarative::View<TrackedOnboardingPage> {
    declarative::Environment<pelwarn::OnboardingPageIsCurrentKey> isCurrent;
    AnyView content;
    std::string step;
    bool isFirstRun = false;

    TrackedOnboardingPage(AnyView content, std::string step, bool isFirstRun)
        : content(std::move(content)), step(std::move(step)), isFirstRun(isFirstRun) {}

    AnyView body() const {
        const auto name = step;
        const bool firstRun = isFirstRun;
        // The final `true` also runs the action for the initial value, so a page that is current
        // from the start is reported without waiting for a change. Changes to false are passed on
        // too. Step name and flag are captured as copies, independent of this view value.
        return content.onChange(
            isCurrent.get(),
            std::function<void(const bool&, const bool&)>([name, firstRun](const bool&, const bool& current) {
                OnboardingStepTracking(name, firstRun).setIsCurrent(current);
            }),
            true);
    }
};

// The page is held by value in the closure, so it can be requested repeatedly. A missing button
// title is passed through as none; the title for completing the flow travels separately, from
// `completeButtonTitle` to the onboarding view.
pelwarn::OnboardingStep contentStep(AnyView page, std::optional<std::string> buttonTitle, bool enabled = true,
                                    std::optional<std::string> message = std::nullopt,
                                    bool reserves = false) {
    return pelwarn::OnboardingStep::content(pelwarn::OnboardingCustomContentStep(
        std::move(buttonTitle), enabled, std::move(message), reserves, [page] { return page; }));
}

} // namespace

MarivoltOnboardingFlow::MarivoltOnboardingFlow(
    std::shared_ptr<OnboardingManager> manager,
    declarative::Binding<std::unordered_set<MarivoltInterest>> interests, std::function<void()> onComplete)
    : onboardingManager(std::move(manager)), interests(std::move(interests)),
      onComplete(std::move(onComplete)) {}

// An empty flow equals neither value and therefore gives false. The overlay uses the same test to
// decide on the close button and the decline button, so a flow added here gets those as well.
bool MarivoltOnboardingFlow::isFeatureIntroduction(std::optional<Flow> flow) {
    return flow == Flow::collections || flow == Flow::iPhoneInterest;
}

const pelwarn::OnboardingViewConfiguration& MarivoltOnboardingFlow::baseConfiguration() {
    // These values are matched to the configuration's members by position alone, so a change of
    // member order there must be mirrored here.
    static const pelwarn::OnboardingViewConfiguration base{
        {510, 515}, declarative::EdgeInsets{26, 34, 24, 34},
        0.32,       16,
        300.0,      declarative::Alignment::center(),
        6,          false,
        16,         120,
        24,         -10,
        20,         12,
        32,         20,
        360,        220,
        28,         16};
    return base;
}

pelwarn::OnboardingViewConfiguration MarivoltOnboardingFlow::configuration(std::optional<Flow> flow) {
    // Works on a copy, leaving the shared base untouched. An introduction changes the height from
    // 515 to 440, the top padding from 26 to 0 and the bottom from 24 to 16; width and side
    // paddings stay.
    auto c = baseConfiguration();
    if (isFeatureIntroduction(flow)) {
        c.size.height = 440;
        c.pagePadding.top = 0;
        c.pagePadding.bottom = 16;
    }
    return c;
}

std::string MarivoltOnboardingFlow::completeButtonTitle(std::optional<Flow> flow) {
    if (flow == Flow::interestSelectionRequired)
        return localized("Save Styles");
    if (flow == Flow::collections)
        return localized("Explore Collections");
    if (flow == Flow::iPhoneInterest)
        return localized("I'm interested");
    // Reached by the first run and also when no flow is active.
    return localized("Start Using Marivolt");
}

std::optional<std::string> MarivoltOnboardingFlow::stylesValidationMessage(std::size_t chosen) {
    // The count is made signed before comparing and subtracting, and returning here keeps the
    // number below positive: one chosen style gives 3 - 1 = 2, "Choose 2 more to continue", and
    // three or more give no message.
    if (static_cast<std::int64_t>(chosen) >= minimumInterests)
        return std::nullopt;
    return localized("Choose %lld more to continue",
                     {declarative::FormatArgument(minimumInterests - static_cast<std::int64_t>(chosen))});
}

std::vector<pelwarn::OnboardingStep> MarivoltOnboardingFlow::steps() const {
    const auto flow = onboardingManager->activeFlow.get();
    const bool firstRun = flow == Flow::firstRun;
    const auto chosen = interests.get().size();
    // Only pages passed through this helper report a step. The introductions below skip it, so the
    // collections page is counted as a step in the first run but not when shown alone.
    auto tracked = [firstRun](AnyView page, const char* step) {
        return AnyView(TrackedOnboardingPage(std::move(page), step, firstRun));
    };
    // Shared by the first run and the style-selection flow. The enabled flag and the message test
    // the same minimum, so the step is disabled exactly when a message is present.
    auto styles = [&] {
        return contentStep(
            tracked(AnyView(MarivoltStylesOnboardingPage(interests, minimumInterests)), "styles"),
            localized("Continue"), static_cast<std::int64_t>(chosen) >= minimumInterests,
            stylesValidationMessage(chosen), true);
    };
    if (flow == Flow::interestSelectionRequired)
        return {styles()};
    if (flow == Flow::collections)
        return {contentStep(AnyView(MarivoltCollectionsOnboardingPage()), std::nullopt)};
    if (flow == Flow::iPhoneInterest)
        return {contentStep(AnyView(MarivoltIPhoneInterestOnboardingPage()), std::nullopt)};
    // The remaining case, in page order. No active flow ends up here as well, with `firstRun`
    // false.
    return {contentStep(tracked(AnyView(MarivoltWelcomeOnboardingPage(marivoltApplicationIcon())), "welcome"),
                        localized("Get Started")),
            styles(),
            contentStep(tracked(AnyView(MarivoltCollectionsOnboardingPage()), "collections"),
                        localized("Continue")),
            contentStep(tracked(AnyView(MarivoltLockScreenOnboardingPage()), "lock_screen"), std::nullopt)};
}

AnyView MarivoltOnboardingFlow::body() const {
    const auto flow = onboardingManager->activeFlow.get();
    // The flow is the view's identity: a new flow starts again at its first page.
    const std::string identity = flow ? std::to_string(static_cast<int>(*flow)) : std::string("none");
    // Choosing a style rebuilds the steps but leaves the identity alone, so the reader stays on
    // the styles page while its button and message change.
    return AnyView(pelwarn::OnboardingView("Marivolt", marivoltApplicationIcon(), steps(), onComplete,
                                           completeButtonTitle(flow), configuration(flow)))
        .id(identity);
}

std::shared_ptr<const platform::graphics::Image> marivoltApplicationIcon() {
    // Initialised on the first call only, and a null result is kept just like an image. Callers
    // must accept null; the welcome illustration then draws its glow alone.
    static const std::shared_ptr<const platform::graphics::Image> icon =
        []() -> std::shared_ptr<const platform::graphics::Image> {
        const auto bundle = pelwarn::Bundle::main();
        const auto name = bundle.infoString("CFBundleIconFile");
        if (!name || name->empty())
            return nullptr;
        // The bundle entry may or may not carry an extension: "AppIcon" is tried as written, then
        // as "AppIcon.png". The error-code overload makes an unreadable path count as no file
        // instead of throwing.
        for (const auto& candidate :
             {bundle.resourcePath() / *name, bundle.resourcePath() / (*name + ".png")}) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(candidate, error))
                continue;
            try {
                return std::make_shared<const platform::graphics::Image>(platform::graphics::decodeImage(
                    platform::graphics::ImageSource::fromFile(candidate.string())));
            } catch (const std::exception&) {
                // A file that exists but cannot be decoded ends the search. If the exception
                // escaped, the static would stay uninitialised and the next call would load again.
                return nullptr;
            }
        }
        return nullptr;
    }();
    return icon;
}

} // namespace marivolt
