/*
 * Turns the stored completion level into a published flow and raises that level as the user
 * finishes pages. The constructor, updateFlow and advance set the flow through setFlow, while an
 * answer to a feature introduction clears it directly. No second copy of the level is kept, so a
 * new level is stored before the flow is derived again. Events go to the recorder if there is one,
 * else to the application's tracker when production effects are on.
 */
#include "Marivolt/Shell/OnboardingManager.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt {

namespace {

constexpr std::int64_t kCollectionsDueLevel = 3;
constexpr std::int64_t kIPhoneInterestDueLevel = 4;
constexpr std::int64_t kNothingDueLevel = 5;
constexpr std::size_t kMinimumInterests = 3;

bool isFeatureIntroduction(std::optional<OnboardingManager::Flow> flow) {
    return flow == OnboardingManager::Flow::collections || flow == OnboardingManager::Flow::iPhoneInterest;
}

} // namespace

OnboardingManager::OnboardingManager(std::string completionKey, Interests initialInterests,
                                     bool productionEffectsEnabled, AnalyticsRecorder analyticsRecorder)
    : OnboardingManager(
          CompletionKey(std::move(completionKey), 0, platform::foundation::UserDefaults::standard()),
          std::optional<Interests>(std::move(initialInterests)), productionEffectsEnabled,
          std::move(analyticsRecorder)) {}

// The shown flag takes its store from the member completionKey_, since the parameter has been
// moved from by then; this relies on completionKey_ being declared first.
OnboardingManager::OnboardingManager(CompletionKey completionKey, std::optional<Interests> initialInterests,
                                     bool productionEffectsEnabled, AnalyticsRecorder analyticsRecorder)
    : completionKey_(std::move(completionKey)),
      iPhoneInterestShownKey_("iPhoneInterestShownRecorded", false, completionKey_.suite()),
      initialInterests_(std::move(initialInterests)), productionEffectsEnabled_(productionEffectsEnabled),
      analyticsRecorder_(std::move(analyticsRecorder)) {
    // No interests given differs from an empty set: at level 5 the first leaves no flow, while the
    // second ends in interestSelectionRequired.
    setFlow(pendingFlow());
    if (initialInterests_)
        updateFlow(*initialInterests_);
    pelwarn::AppLogger::debug("Onboarding Manager initialized. Last completed: " + std::to_string(level()) +
                              ", show Onboarding: " + (showOnboarding.get() ? "true" : "false"));
}

std::string_view OnboardingManager::outcome(FeatureIntroductionResponse response) {
    switch (response) {
    case FeatureIntroductionResponse::accepted:
        return "interested";
    case FeatureIntroductionResponse::declined:
        return "not_interested";
    case FeatureIntroductionResponse::dismissed:
        return "dismissed";
    }
    return "dismissed";
}

std::optional<OnboardingManager::Flow> OnboardingManager::pendingFlow() const {
    const auto completed = level();
    if (completed < kCollectionsDueLevel)
        return Flow::firstRun;
    // After an answer no further introduction opens in this launch: answering collections moves
    // the level from 3 to 4, and without this test the iPhone-interest page would be due at once.
    if (acknowledged_)
        return std::nullopt;
    if (completed == kCollectionsDueLevel)
        return Flow::collections;
    if (completed == kIPhoneInterestDueLevel)
        return Flow::iPhoneInterest;
    return std::nullopt;
}

void OnboardingManager::setFlow(std::optional<Flow> flow) {
    activeFlow = flow;
    showOnboarding = flow.has_value();
}

void OnboardingManager::updateFlow(const Interests& interests) {
    if (level() < kCollectionsDueLevel) {
        setFlow(Flow::firstRun);
        return;
    }
    // Too few interests outrank a due introduction: at level 4, two interests give
    // interestSelectionRequired and three give iPhoneInterest.
    setFlow(interests.size() < kMinimumInterests ? std::optional(Flow::interestSelectionRequired)
                                                 : pendingFlow());
}

void OnboardingManager::advance() {
    const auto flow = activeFlow.get();
    if (isFeatureIntroduction(flow)) {
        respondToFeatureIntroduction(FeatureIntroductionResponse::accepted);
        return;
    }
    if (!flow)
        return;
    const bool firstRun = flow == Flow::firstRun;
    // Must precede pendingFlow below, which would otherwise still read a level under 3 and return
    // firstRun again.
    if (firstRun)
        completionKey_.set(kNothingDueLevel);
    // After interestSelectionRequired the level is unchanged and the interests are not counted
    // here; a caller that wants them counted follows with updateFlow.
    setFlow(pendingFlow());
    // Completion goes to the facade itself, never to the recorder.
    if (firstRun && productionEffectsEnabled_)
        pelwarn::Analytics::track(analyticsName(MarivoltEvent::onboardingCompleted));
}

void OnboardingManager::respondToFeatureIntroduction(FeatureIntroductionResponse response) {
    const auto flow = activeFlow.get();
    if (!isFeatureIntroduction(flow))
        return;
    const std::int64_t target = flow == Flow::collections ? kIPhoneInterestDueLevel : kNothingDueLevel;
    // A stored level that is already higher stays: with collections open and 5 stored, max(4, 5)
    // keeps 5.
    completionKey_.set(std::max(target, level()));
    acknowledged_ = true;
    activeFlow = std::nullopt;
    showOnboarding = false;
    if (flow == Flow::iPhoneInterest)
        record(MarivoltEvent::iPhoneInterestAnswered,
               MarivoltEventProperties{{MarivoltEventProperty::outcome, std::string(outcome(response))}});
}

void OnboardingManager::recordIPhoneInterestShown() {
    if (activeFlow.get() != Flow::iPhoneInterest || !showOnboarding.get() || iPhoneInterestShownKey_.get())
        return;
    // Stored before the report, so a second call made while the event is being handled already
    // stops at the test above.
    iPhoneInterestShownKey_.set(true);
    if (analyticsRecorder_)
        analyticsRecorder_(MarivoltEvent::iPhoneInterestShown, std::nullopt);
    else if (productionEffectsEnabled_)
        pelwarn::Analytics::track(analyticsName(MarivoltEvent::iPhoneInterestShown));
}

void OnboardingManager::record(MarivoltEvent event,
                               const std::optional<MarivoltEventProperties>& properties) {
    if (analyticsRecorder_)
        analyticsRecorder_(event, properties);
    else if (productionEffectsEnabled_)
        trackEvent(event, properties);
}

} // namespace marivolt
