// The strings tables the agent's bundle carries, read through the lookup the agent installs: the
// model's texts follow the language of the locale.
#include "Marivolt/Model/ModelStrings.hpp"
#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlaybackMode.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace marivolt;

// Points into the build tree, so these tests read the strings tables as they were built into the
// bundle, not the source files.
const fs::path builtAgentBundle =
    fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app";

class AgentStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bundle = pelwarn::Bundle::open(builtAgentBundle);
        ASSERT_TRUE(bundle) << "the agent bundle is built with the tests";
        installBundleLocalizer(*bundle);
        bundle_ = *bundle;
    }
    // The localizer and ICU's default locale are process-wide. Without this reset, later tests in
    // the same binary would see the last language set here.
    void TearDown() override {
        setModelLocalizer(nullptr);
        setLocale(previous_);
    }
    // Returns void because ASSERT_TRUE needs that; a failure leaves this helper only, not the
    // calling test.
    static void setLocale(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    // Initialised when the fixture is constructed, before a test can call setLocale, so it holds
    // the locale to restore.
    icu::Locale previous_ = icu::Locale::getDefault();
    std::optional<pelwarn::Bundle> bundle_;
};

TEST_F(AgentStringsTest, TheGermanTableChangesTheModelLabels) {
    struct Case {
        std::string english, german;
        // A function instead of a finished string, so that the label is built after each locale
        // switch.
        std::function<std::string()> text;
    } cases[] = {
        {"Once", "Einmal", [] { return PlaybackMode::loops(1).label(); }},
        {"Twice", "Zweimal", [] { return PlaybackMode::loops(2).label(); }},
        {"3×", "3×", [] { return PlaybackMode::loops(3).label(); }},
        {"30 seconds", "30 Sekunden", [] { return PlaybackMode::duration(30).label(); }},
        {"1 minute", "1 Minute", [] { return PlaybackMode::duration(60).label(); }},
        {"2 hours", "2 Stunden", [] { return PlaybackMode::duration(7200).label(); }},
        {"Per Display", "Pro Display", [] { return label(DisplayMode::individual); }},
        {"Mirrored", "Gespiegelt", [] { return label(DisplayMode::mirrored); }},
        {"Fill Screen", "Bildschirm füllen", [] { return label(ScalingMode::fill); }},
        {"Fit to Screen", "An Bildschirm anpassen", [] { return label(ScalingMode::fit); }},
    };
    // Each row is read in German and then in English. A label cached at the first lookup would
    // still be German at the second and fail.
    for (const auto& c : cases) {
        setLocale(icu::Locale("de_DE"));
        EXPECT_EQ(c.text(), c.german) << c.english;
        setLocale(icu::Locale("en_US"));
        EXPECT_EQ(c.text(), c.english) << "looked up each time it is asked for";
    }
    setLocale(icu::Locale("de_DE"));
    EXPECT_EQ(bundle_->localizedString("Still image"), "Standbild");
    // The prefix is 16 bytes long including its trailing space; it is plain ASCII, so cutting by
    // bytes splits no character.
    EXPECT_EQ(summary(ScalingMode::fit).substr(0, 16), "Das ganze Video ");
    // A language without a table shows English.
    setLocale(icu::Locale("fi_FI"));
    EXPECT_EQ(PlaybackMode::loops(1).label(), "Once");
}

} // namespace
