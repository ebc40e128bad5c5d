#include "Marivolt/Shell/OnboardingManager.hpp"

namespace marivolt {

OnboardingManager::OnboardingManager(std::string completionKey, Interests initialInterests,
                                     bool productionEffectsEnabled, AnalyticsRecorder analyticsRecorder)
    : completionKey_(std::move(completionKey)), initialInterests_(std::move(initialInterests)),
      productionEffectsEnabled_(productionEffectsEnabled), analyticsRecorder_(std::move(analyticsRecorder)) {}

void OnboardingManager::advance() {}

void OnboardingManager::updateFlow(const Interests&) {}

void OnboardingManager::respondToFeatureIntroduction(FeatureIntroductionResponse) {}

} // namespace marivolt
