#pragma once

// The onboarding state the services container hands to the main window. This build has no
// onboarding flow yet: the manager keeps what it was made with, shows nothing (no active flow,
// `showOnboarding` false), and its step, flow and introduction calls change nothing.

#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace marivolt {

class OnboardingManager : public platform::reactive::ObservableObject {
public:
    enum class Flow { firstRun, interestSelectionRequired, collections, iPhoneInterest };
    enum class FeatureIntroductionResponse { accepted, declined, dismissed };
    using Interests = std::unordered_set<MarivoltInterest>;
    // Records an onboarding analytics event.
    using AnalyticsRecorder =
        std::function<void(MarivoltEvent, const std::optional<MarivoltEventProperties>&)>;

    // `completionKey` names the preference that holds the completion level; `initialInterests`
    // are the interests known at launch.
    OnboardingManager(std::string completionKey, Interests initialInterests, bool productionEffectsEnabled,
                      AnalyticsRecorder analyticsRecorder = {});

    // The flow to show, none while nothing is to be shown.
    platform::reactive::Published<std::optional<Flow>> activeFlow{*this, std::nullopt};
    // True while the onboarding flow is to be shown.
    platform::reactive::Published<bool> showOnboarding{*this, false};

    const std::string& completionKey() const { return completionKey_; }
    const Interests& initialInterests() const { return initialInterests_; }
    bool productionEffectsEnabled() const { return productionEffectsEnabled_; }
    const AnalyticsRecorder& analyticsRecorder() const { return analyticsRecorder_; }

    // Completes the current step (there is none to complete).
    void advance();
    // Recomputes the flow from the stored completion level and the interests (always none here).
    void updateFlow(const Interests& interests);
    // Answers an open feature introduction (none is ever open here).
    void respondToFeatureIntroduction(FeatureIntroductionResponse response);

private:
    std::string completionKey_;
    Interests initialInterests_;
    bool productionEffectsEnabled_ = true;
    AnalyticsRecorder analyticsRecorder_;
};

} // namespace marivolt
