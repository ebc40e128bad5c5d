// The performance mode and the diagnostics flags, each read once per process: every case runs
// the helper test-helpers/perf-isolation as a process of its own, with its environment and its
// standard defaults (a suite file in a temporary configuration folder) set by the test.

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

using marivolt::MarivoltPerformanceIsolation;
using platform::foundation::Process;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
namespace fs = std::filesystem;

namespace {

const fs::path kHelper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "perf-isolation";

class PerformanceIsolation : public ::testing::Test {
protected:
    // The helper's standard suite: named after its executable, under $XDG_CONFIG_HOME.
    fs::path suiteFile() const { return folder.path() / "config/Marivolt/Preferences/perf-isolation.plist"; }
    void store(const std::map<std::string, PropertyList>& values) {
        UserDefaults defaults("perf-isolation", suiteFile());
        for (const auto& [key, value] : values)
            defaults.set(value, key);
    }

    // Runs the helper with only these switches in its environment (none of the caller's).
    std::string run(std::vector<std::string> arguments,
                    const std::map<std::string, std::string>& variables = {},
                    const fs::path& helper = kHelper) {
        auto environment = Process::currentEnvironment();
        for (const char* key : {MarivoltPerformanceIsolation::modeEnvironmentKey,
                                MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnvironmentKey,
                                MarivoltPerformanceIsolation::viewChangesDiagnosticsEnvironmentKey})
            environment.erase(key);
        environment["HOME"] = folder.path().string();
        environment["XDG_CONFIG_HOME"] = (folder.path() / "config").string();
        for (const auto& [key, value] : variables)
            environment[key] = value;
        Process::Configuration configuration;
        configuration.executable = helper;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment;
        const auto result = Process::run(configuration);
        EXPECT_TRUE(result.termination.succeeded()) << result.error;
        return result.output;
    }

    // The stored suite as Python's plistlib reads it: "key repr(value)" lines, sorted.
    std::string storedByPython() {
        Process::Configuration configuration;
        configuration.executable = "/usr/bin/python3";
        configuration.arguments = {"-c",
                                   "import plistlib, sys\n"
                                   "values = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                   "for key in sorted(values): print(key, repr(values[key]))\n",
                                   suiteFile().string()};
        const auto result = Process::run(configuration);
        EXPECT_TRUE(result.termination.succeeded()) << result.error;
        return result.output;
    }

    platform::foundation::TemporaryDirectory folder;
};

TEST_F(PerformanceIsolation, AnEmptyVariableLeavesTheModeToTheDefaults) {
    store({{"MarivoltDiscoverPerfMode", "noAtmosphere;plainShelves"}});
    EXPECT_EQ(run({"query", "plainShelves", "noCardPreview"}, {{"MARIVOLT_DISCOVER_PERF_MODE", ""}}),
              "mode [noAtmosphere;plainShelves]\ntokens 2\nisMode plainShelves 1\nisMode noCardPreview 0\n"
              "cardPromotion 0\nviewChanges 0\n");
    // A variable with text wins over the defaults, as it is (not trimmed).
    EXPECT_EQ(
        run({"query", "plainShelves", "noCardPreview"}, {{"MARIVOLT_DISCOVER_PERF_MODE", " noCardPreview"}}),
        "mode [ noCardPreview]\ntokens 1\nisMode plainShelves 0\nisMode noCardPreview 1\n"
        "cardPromotion 0\nviewChanges 0\n");
    // Neither: the empty mode.
    fs::remove(suiteFile());
    EXPECT_EQ(run({"query", "noAtmosphere"}),
              "mode []\ntokens 0\nisMode noAtmosphere 0\ncardPromotion 0\nviewChanges 0\n");
}

TEST_F(PerformanceIsolation, TheModeSplitsAtItsSeparatorsOnly) {
    struct Case {
        std::string mode;
        int tokens;
        std::vector<std::pair<std::string, int>> asked;
    };
    const Case cases[] = {
        {"noAtmosphere,plainShelves; noCardPreview",
         3,
         {{"PLAINSHELVES", 1}, {"plain", 0}, {"noCardPreview", 1}}},
        {",; \n\t,,", 0, {{"noAtmosphere", 0}, {",", 0}}},
        {"noAtmosphere\tflatAtmosphere\nfreezeAtmosphere",
         3,
         {{"flatatmosphere", 1}, {"freezeAtmosphere", 1}}},
        // A carriage return (or another white space) is part of its token.
        {"noAtmosphere\r\nplainShelves",
         2,
         {{"noAtmosphere", 0}, {"noAtmosphere\r", 1}, {"plainShelves", 1}}},
        {"noHeroMedia\vnoHeroPreview", 1, {{"noHeroMedia", 0}, {"noHeroMedia\vnoHeroPreview", 1}}},
        {"noCardParallax noCardParallax", 2, {{"NoCardParallax", 1}}},
        {"unknownToken", 1, {{"unknownToken", 1}, {"noAtmosphere", 0}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"query"};
        std::string expected = "mode [" + c.mode + "]\ntokens " + std::to_string(c.tokens) + "\n";
        for (const auto& [token, answer] : c.asked) {
            arguments.push_back(token);
            expected += "isMode " + token + " " + std::to_string(answer) + "\n";
        }
        expected += "cardPromotion 0\nviewChanges 0\n";
        EXPECT_EQ(run(arguments, {{"MARIVOLT_DISCOVER_PERF_MODE", c.mode}}), expected)
            << ::testing::PrintToString(c.mode);
        // The same cuts as the pure function's.
        EXPECT_EQ(int(MarivoltPerformanceIsolation::tokens(c.mode).size()), c.tokens);
    }
}

TEST_F(PerformanceIsolation, AFlagsVariableDecidesAloneWhenItHasText) {
    struct Case {
        std::optional<std::string> variable;
        bool stored;
        int expected;
    };
    const Case cases[] = {
        {"YES", false, 1},    {"On", false, 1},        {"1", false, 1},          {"TRUE", false, 1},
        {"enabled", true, 0}, {"0", true, 0},          {"no", true, 0},          {" yes", true, 0},
        {"", true, 1},        {std::nullopt, true, 1}, {std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        store({{"MarivoltCardPromotionDiagnostics", c.stored}, {"MarivoltViewChangesDiagnostics", c.stored}});
        std::map<std::string, std::string> variables;
        if (c.variable) {
            variables["MARIVOLT_CARD_PROMOTION_DIAGNOSTICS"] = *c.variable;
            variables["MARIVOLT_VIEW_CHANGES_DIAGNOSTICS"] = *c.variable;
        }
        const auto e = std::to_string(c.expected);
        EXPECT_EQ(run({"query"}, variables),
                  "mode []\ntokens 0\ncardPromotion " + e + "\nviewChanges " + e + "\n")
            << c.variable.value_or("(absent)") << " over " << c.stored;
    }
}

TEST_F(PerformanceIsolation, ExtraDebugLoggingWritesTheStoredKeysForTheNextLaunch) {
    store({{"MarivoltDiscoverPerfMode", "plainShelves"}, {"MarivoltViewChangesDiagnostics", true}});
    // On at once in the defaults; the mode this process read stays as it was.
    EXPECT_EQ(run({"extra-debug", "on"}), "before 0 0\nafter 0 1\ncardPromotion 1\n");
    EXPECT_EQ(storedByPython(), "MarivoltCardPromotionDiagnostics True\n"
                                "MarivoltDiscoverPerfMode 'diagnoseDiscover'\n"
                                "MarivoltViewChangesDiagnostics False\n");
    // The next launch reads them; the environment's mode does not change the stored pair.
    EXPECT_EQ(
        run({"query", "diagnoseDiscover"}),
        "mode [diagnoseDiscover]\ntokens 1\nisMode diagnoseDiscover 1\ncardPromotion 1\nviewChanges 0\n");
    EXPECT_EQ(run({"extra-debug", "on"}, {{"MARIVOLT_DISCOVER_PERF_MODE", "noAtmosphere"}}),
              "before 0 1\nafter 0 1\ncardPromotion 1\n");

    // Off removes the mode; isMode keeps its first answer.
    EXPECT_EQ(run({"extra-debug", "off"}), "before 1 1\nafter 1 0\ncardPromotion 0\n");
    EXPECT_EQ(storedByPython(), "MarivoltCardPromotionDiagnostics False\n"
                                "MarivoltViewChangesDiagnostics False\n");
    EXPECT_EQ(run({"query", "diagnoseDiscover"}),
              "mode []\ntokens 0\nisMode diagnoseDiscover 0\ncardPromotion 0\nviewChanges 0\n");
}

TEST_F(PerformanceIsolation, TraceChangesPrintsTheTagAndRunsTheActionOnlyWhenOn) {
    EXPECT_EQ(run({"trace"}), "done\n"); // neither closure ran
    EXPECT_EQ(run({"trace"}, {{"MARIVOLT_VIEW_CHANGES_DIAGNOSTICS", "off"}}), "done\n");
    const std::string traced = "label evaluated\n[ViewChangesDiagnostics] DiscoverView\naction ran\ndone\n";
    EXPECT_EQ(run({"trace"}, {{"MARIVOLT_VIEW_CHANGES_DIAGNOSTICS", "1"}}), traced);
    store({{"MarivoltViewChangesDiagnostics", true}});
    EXPECT_EQ(run({"trace"}), traced);
}

// The lines the card and its scroll hover pause write, through the helper card-trace (a card
// mounted, then hovered, then evaluated with nothing changed): each body evaluation writes the
// tagged label and then the framework's reason line; a reporter that pauses nothing writes none.
TEST_F(PerformanceIsolation, TheCardAndItsScrollPauseTraceEachEvaluationOfTheirBodies) {
    const fs::path cardTrace = fs::path(MARIVOLT_TEST_HELPER_DIR) / "card-trace";
    const std::string quiet = "-- mount\n-- hovered\n-- unchanged\n-- end\n";
    EXPECT_EQ(run({"card-trace"}, {{"QT_QPA_PLATFORM", "offscreen"}}, cardTrace), quiet);
    EXPECT_EQ(run({"card-trace"},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"MARIVOLT_VIEW_CHANGES_DIAGNOSTICS", "0"}}, cardTrace),
              quiet);
    EXPECT_EQ(run({"card-trace"},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"MARIVOLT_VIEW_CHANGES_DIAGNOSTICS", "1"}}, cardTrace),
              "-- mount\n"
              "[ViewChangesDiagnostics] CardScrollHoverPauseContainer\n"
              "CardScrollHoverPauseContainer: @self, @identity changed.\n"
              "[ViewChangesDiagnostics] CardView title=Aurora Drift\n"
              "CardView: @self, @identity changed.\n"
              "-- hovered\n"
              "[ViewChangesDiagnostics] CardScrollHoverPauseContainer\n"
              "CardScrollHoverPauseContainer: @self changed.\n"
              "[ViewChangesDiagnostics] CardView title=Aurora Drift\n"
              "CardView: @self changed.\n"
              "-- unchanged\n"
              "-- end\n");
}

} // namespace
