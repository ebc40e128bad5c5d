#pragma once

// Which onboarding the main window shows, if any. One integer, the completion level, is kept in
// the preferences across launches; from it and the user's interests the manager derives the flow:
// the full first run (level 2 or less), a page asking for interests again (fewer than three
// chosen), or one of two single-page feature introductions (level 3: collections, level 4: the
// iPhone-interest question). Completing the first run stores 5, so a new user never sees the two
// introductions; the level only ever grows. Main thread only.

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace marivolt {

class OnboardingManager : public platform::reactive::ObservableObject {
public:
    enum class Flow { firstRun, interestSelectionRequired, collections, iPhoneInterest };
    enum class FeatureIntroductionResponse { accepted, declined, dismissed };
    using Interests = std::unordered_set<MarivoltInterest>;
    using CompletionKey = PreferenceKey<std::int64_t>;
    // Receives the iPhone-interest events in place of the application's tracker.
    using AnalyticsRecorder =
        std::function<void(MarivoltEvent, const std::optional<MarivoltEventProperties>&)>;

    // The name of the integer preference (in the standard defaults, default 0) that holds the
    // completion level; the interests known at launch; whether analytics may go to the
    // application's own tracker when there is no recorder.
    OnboardingManager(std::string completionKey, Interests initialInterests, bool productionEffectsEnabled,
                      AnalyticsRecorder analyticsRecorder = {});
    // The same over a typed key of any store (the shown flag is kept in that store too).
    OnboardingManager(CompletionKey completionKey, std::optional<Interests> initialInterests,
                      bool productionEffectsEnabled, AnalyticsRecorder analyticsRecorder = {});

    // The flow to show, none while nothing is to be shown.
    platform::reactive::Published<std::optional<Flow>> activeFlow{*this, std::nullopt};
    // True exactly while a flow is active.
    platform::reactive::Published<bool> showOnboarding{*this, false};

    const CompletionKey& completionKey() const { return completionKey_; }
    const PreferenceKey<bool>& iPhoneInterestShownKey() const { return iPhoneInterestShownKey_; }
    const std::optional<Interests>& initialInterests() const { return initialInterests_; }
    bool productionEffectsEnabled() const { return productionEffectsEnabled_; }
    const AnalyticsRecorder& analyticsRecorder() const { return analyticsRecorder_; }
    // Set once a feature introduction is answered; lasts until the process ends.
    bool acknowledgedFeatureIntroductionThisLaunch() const { return acknowledged_; }

    // The flow the stored level alone calls for.
    std::optional<Flow> pendingFlow() const;
    // Completes the current step: a feature introduction counts as accepted; the first run stores
    // level 5 and reports "onboarding_completed".
    void advance();
    // Recomputes the flow from the stored level and the interests: fewer than three interests
    // after the first run ask for interests before anything else.
    void updateFlow(const Interests& interests);
    // Closes an open feature introduction, raising the level past it.
    void respondToFeatureIntroduction(FeatureIntroductionResponse response);
    // Reports, once ever per user, that the iPhone-interest page is showing.
    void recordIPhoneInterestShown();

    // "interested", "not_interested", "dismissed".
    static std::string_view outcome(FeatureIntroductionResponse response);

private:
    std::int64_t level() const { return completionKey_.get(); }
    void setFlow(std::optional<Flow> flow);
    void record(MarivoltEvent event, const std::optional<MarivoltEventProperties>& properties);

    CompletionKey completionKey_;
    PreferenceKey<bool> iPhoneInterestShownKey_;
    std::optional<Interests> initialInterests_;
    bool productionEffectsEnabled_ = true;
    AnalyticsRecorder analyticsRecorder_;
    bool acknowledged_ = false;
};

} // namespace marivolt
