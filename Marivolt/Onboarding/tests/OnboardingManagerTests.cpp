// The onboarding state manager over a real defaults file: the flow each stored level and choice of
// interests gives, what completing and answering store (read back by Python's plistlib), and where
// each analytics event goes (a recording client behind the facade, and the recorder).

#include "Marivolt/Onboarding/tests/OnboardingFixtures.hpp"

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/OnboardingManager.hpp"

#include <gtest/gtest.h>

namespace marivolt::test {
namespace {

using Flow = OnboardingManager::Flow;
using Response = OnboardingManager::FeatureIntroductionResponse;

TEST_F(OnboardingDefaults, TheFlowAtCreationFollowsTheStoredLevelAndTheInterests) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> level;
        std::size_t interests;
        std::optional<Flow> flow;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, 0, Flow::firstRun},
        {"nothing stored, eight interests", std::nullopt, 8, Flow::firstRun},
        {"negative", -4, 8, Flow::firstRun},
        {"2", 2, 3, Flow::firstRun},
        {"3 with 2 interests", 3, 2, Flow::interestSelectionRequired},
        {"3 with 3 interests", 3, 3, Flow::collections},
        {"4 with 8 interests", 4, 8, Flow::iPhoneInterest},
        {"4 with none", 4, 0, Flow::interestSelectionRequired},
        {"5", 5, 8, std::nullopt},
        {"9", 9, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFile();
        if (c.level)
            completion().set(*c.level);
        auto manager = make(firstInterests(c.interests));
        EXPECT_EQ(manager->activeFlow.get(), c.flow);
        EXPECT_EQ(manager->showOnboarding.get(), c.flow.has_value());
    }
}

TEST_F(OnboardingDefaults, AdvanceStoresFiveOnlyAfterTheFirstRun) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> level;
        std::size_t interests;
        std::optional<Flow> before;
        std::optional<std::int64_t> stored; // read back from the file afterwards
        std::optional<Flow> after;
    };
    const Case cases[] = {
        {"first run", std::nullopt, 3, Flow::firstRun, 5, std::nullopt},
        {"first run from a negative level", -1, 0, Flow::firstRun, 5, std::nullopt},
        {"interests again at 3", 3, 1, Flow::interestSelectionRequired, 3, Flow::collections},
        {"interests again at 6", 6, 0, Flow::interestSelectionRequired, 6, std::nullopt},
        {"collections counts as accepted", 3, 3, Flow::collections, 4, std::nullopt},
        {"iPhone interest counts as accepted", 4, 3, Flow::iPhoneInterest, 5, std::nullopt},
        {"nothing due", 5, 3, std::nullopt, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFile();
        if (c.level)
            completion().set(*c.level);
        auto manager = make(firstInterests(c.interests));
        ASSERT_EQ(manager->activeFlow.get(), c.before);
        manager->advance();
        EXPECT_EQ(storedInteger("onboardingCompleted"), c.stored);
        EXPECT_EQ(manager->activeFlow.get(), c.after);
        EXPECT_EQ(manager->showOnboarding.get(), c.after.has_value());
    }
    // After the first run a new manager (the next launch) shows nothing with enough interests,
    // and asks for interests again with too few.
    freshFile();
    make(firstInterests(3))->advance();
    EXPECT_EQ(make(firstInterests(3))->activeFlow.get(), std::nullopt);
    EXPECT_EQ(make(firstInterests(2))->activeFlow.get(), Flow::interestSelectionRequired);
}

TEST_F(OnboardingDefaults, AnsweringAFeatureIntroductionRaisesTheLevelAndRecordsOnlyTheIPhoneAnswer) {
    struct Case {
        const char* name;
        std::int64_t level;
        Response response;
        std::optional<std::int64_t> stored;
        std::optional<std::string> outcome; // none: nothing recorded
    };
    // A level of 7 with the collections flow needs the flow forced: the level alone never asks
    // for it.
    const Case cases[] = {
        {"collections declined at 3", 3, Response::declined, 4, std::nullopt},
        {"collections dismissed at 3", 3, Response::dismissed, 4, std::nullopt},
        {"collections accepted at 3", 3, Response::accepted, 4, std::nullopt},
        {"collections declined at 7", 7, Response::declined, 7, std::nullopt},
        {"iPhone declined", 4, Response::declined, 5, "not_interested"},
        {"iPhone dismissed", 4, Response::dismissed, 5, "dismissed"},
        {"iPhone accepted", 4, Response::accepted, 5, "interested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFile();
        completion().set(c.level);
        auto manager = make(firstInterests(8));
        if (c.level == 7)
            manager->activeFlow = Flow::collections;
        manager->respondToFeatureIntroduction(c.response);
        EXPECT_EQ(storedInteger("onboardingCompleted"), c.stored);
        EXPECT_EQ(manager->activeFlow.get(), std::nullopt);
        EXPECT_FALSE(manager->showOnboarding.get());
        EXPECT_TRUE(manager->acknowledgedFeatureIntroductionThisLaunch());
        const auto answered = client->named("iphone_interest_answered");
        if (c.outcome) {
            ASSERT_EQ(answered.size(), 1u);
            ASSERT_TRUE(answered[0].eventProperties);
            EXPECT_EQ((*answered[0].eventProperties)["outcome"].get<std::string>(), *c.outcome);
        } else {
            EXPECT_TRUE(answered.empty());
        }
        EXPECT_TRUE(client->named("iphone_interest_shown").empty());
        client->events.clear();

        // No introduction shows again in this launch, whatever the interests say; the first run
        // and the interests page still can.
        manager->updateFlow(firstInterests(8));
        EXPECT_EQ(manager->activeFlow.get(), std::nullopt);
        manager->updateFlow(firstInterests(1));
        EXPECT_EQ(manager->activeFlow.get(), Flow::interestSelectionRequired);
    }
    // The next launch of a level-3 user who answered sees the iPhone question.
    freshFile();
    completion().set(3);
    make(firstInterests(3))->respondToFeatureIntroduction(Response::declined);
    EXPECT_EQ(make(firstInterests(3))->activeFlow.get(), Flow::iPhoneInterest);
}

TEST_F(OnboardingDefaults, AnswersOutsideAFeatureIntroductionChangeNothing) {
    for (const auto level :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(3), std::optional<std::int64_t>(5)}) {
        freshFile();
        if (level)
            completion().set(*level);
        // First run, interests required, no flow.
        auto manager = make(firstInterests(level == 3 ? 1 : 3));
        const auto flow = manager->activeFlow.get();
        for (const auto response : {Response::accepted, Response::declined, Response::dismissed})
            manager->respondToFeatureIntroduction(response);
        EXPECT_EQ(manager->activeFlow.get(), flow);
        EXPECT_EQ(storedInteger("onboardingCompleted"), level);
        EXPECT_FALSE(manager->acknowledgedFeatureIntroductionThisLaunch());
        EXPECT_TRUE(client->events.empty());
    }
}

TEST_F(OnboardingDefaults, TheIPhoneShownEventIsSentOnceEverAcrossLaunches) {
    completion().set(4);
    {
        auto manager = make(firstInterests(3));
        manager->recordIPhoneInterestShown();
        manager->recordIPhoneInterestShown();
    }
    // The next launch, with the question still due, sends nothing again.
    auto again = make(firstInterests(3));
    ASSERT_EQ(again->activeFlow.get(), Flow::iPhoneInterest);
    again->recordIPhoneInterestShown();
    EXPECT_EQ(client->named("iphone_interest_shown").size(), 1u);
    EXPECT_EQ(storedBoolean("iPhoneInterestShownRecorded"), true);

    // Other flows and a hidden card record nothing and store nothing.
    freshFile();
    completion().set(3);
    auto collections = make(firstInterests(3));
    collections->recordIPhoneInterestShown();
    completion().set(4);
    auto hidden = make(firstInterests(3));
    hidden->showOnboarding = false;
    hidden->recordIPhoneInterestShown();
    EXPECT_EQ(storedBoolean("iPhoneInterestShownRecorded"), std::nullopt);
}

TEST_F(OnboardingDefaults, TheRecorderAndTheProductionSwitchRouteEachEvent) {
    struct Case {
        const char* name;
        bool effects;
        bool recorder;
        std::vector<std::string> facade;   // events reaching the analytics client
        std::vector<std::string> recorded; // events the recorder received
    };
    const Case cases[] = {
        {"production, no recorder",
         true,
         false,
         {"onboarding_completed", "iphone_interest_shown", "iphone_interest_answered"},
         {}},
        {"production with a recorder",
         true,
         true,
         {"onboarding_completed"},
         {"iphone_interest_shown", "iphone_interest_answered"}},
        {"effects off with a recorder",
         false,
         true,
         {},
         {"iphone_interest_shown", "iphone_interest_answered"}},
        {"effects off, no recorder", false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFile();
        client->events.clear();
        std::vector<std::string> recorded;
        OnboardingManager::AnalyticsRecorder recorder;
        if (c.recorder)
            recorder = [&recorded](MarivoltEvent event,
                                   const std::optional<MarivoltEventProperties>& properties) {
                recorded.push_back(analyticsName(event));
                if (event == MarivoltEvent::iPhoneInterestAnswered) {
                    ASSERT_TRUE(properties);
                    const auto* outcome = properties->at(MarivoltEventProperty::outcome).get<std::string>();
                    ASSERT_TRUE(outcome);
                    EXPECT_EQ(*outcome, "not_interested");
                } else {
                    EXPECT_FALSE(properties);
                }
            };
        // The first run completed, then the next launches at level 4 (set by hand).
        make(firstInterests(3), c.effects, recorder)->advance();
        completion().set(4);
        auto manager = make(firstInterests(3), c.effects, recorder);
        manager->recordIPhoneInterestShown();
        manager->respondToFeatureIntroduction(Response::declined);

        EXPECT_EQ(clientNames(), c.facade);
        EXPECT_EQ(recorded, c.recorded);
        // The flag is stored whoever hears of it.
        EXPECT_EQ(storedBoolean("iPhoneInterestShownRecorded"), true);
    }
}

TEST_F(OnboardingDefaults, TheNamedKeyOfTheStandardDefaultsIsTheOneUsed) {
    // The container's form: the key's name, in the process's standard defaults.
    standardCompletion().set(4);
    OnboardingManager manager("onboardingCompleted", firstInterests(3), false);
    EXPECT_EQ(manager.activeFlow.get(), Flow::iPhoneInterest);
    EXPECT_EQ(manager.completionKey().suite().file(), standardFile());
    manager.respondToFeatureIntroduction(Response::accepted);
    EXPECT_EQ(standardCompletion().get(), 5);
    // The shown flag is the application's own preference of that store.
    AppPreferences preferences(platform::foundation::UserDefaults::standard());
    EXPECT_FALSE(preferences.iPhoneInterestShownRecorded().get());
    standardCompletion().set(4);
    OnboardingManager again("onboardingCompleted", firstInterests(3), false);
    again.recordIPhoneInterestShown();
    EXPECT_TRUE(preferences.iPhoneInterestShownRecorded().get());
}

} // namespace
} // namespace marivolt::test
