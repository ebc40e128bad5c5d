/*
 * Tests the diagnostics facade with a recording reporter, and at the end with a local reporter
 * that writes to a temporary folder. Some tests call the handlers directly to count reports
 * exactly; others send a thrown exception through ExceptionHooks, which also covers the
 * registration. The fixture replaces the reporter and clears the counts around each of its tests.
 * The hooks, once installed, stay for the whole process, so no test may assume that the capture is
 * off.
 */
#include "PelwarnFoundation/Analytics/Diagnostics.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace pelwarn {
namespace {

using platform::analytics::CrashReporterOptions;
using platform::analytics::EscapedException;
using platform::analytics::ExceptionHooks;
using platform::analytics::Scope;
using platform::foundation::Json;

// Keeps what the facade hands to its reporter.
class RecordingReporter final : public platform::analytics::CrashReporter {
public:
    void start(const std::function<void(CrashReporterOptions&)>& configure) override {
        // Begins with default options each time, so the recorded copy shows the defaults plus what
        // the facade changed in that call.
        CrashReporterOptions o;
        configure(o);
        options.push_back(o);
    }
    void captureEvent(const platform::analytics::CrashEvent& event) override { events.push_back(event); }
    void captureMessage(const std::string& message, const Scope& scope) override {
        messages.emplace_back(message, scope);
    }
    void addBreadcrumb(const platform::analytics::Breadcrumb& b) override { breadcrumbs.push_back(b); }
    void setUser(std::optional<platform::analytics::CrashUser> u) override { user = std::move(u); }
    void captureException(const platform::analytics::ExceptionReport& e,
                          const std::function<void(Scope&)>& adjust) override {
        std::lock_guard lock(mutex);
        Scope scope;
        // Runs the callback at once on a new scope and stores the result, so a test can read the
        // tags of each report separately.
        adjust(scope);
        exceptions.emplace_back(e, scope);
    }
    // Works on the one lasting scope, apart from those stored with exceptions, so tags for a
    // coming crash can be told from tags on a report.
    void configureScope(const std::function<void(Scope&)>& configure) override { configure(scope); }

    std::mutex mutex;
    std::vector<CrashReporterOptions> options;
    std::vector<platform::analytics::CrashEvent> events;
    std::vector<std::pair<std::string, Scope>> messages;
    std::vector<platform::analytics::Breadcrumb> breadcrumbs;
    std::optional<platform::analytics::CrashUser> user;
    std::vector<std::pair<platform::analytics::ExceptionReport, Scope>> exceptions;
    Scope scope;
};

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Diagnostics::setReporterForTesting(reporter);
        // The total is process-wide; without this, reports made by earlier tests would count
        // towards this test's limit of 20.
        Diagnostics::resetCountsForTesting();
    }
    void TearDown() override {
        // Null puts a local reporter back, so later code in the process does not write to this
        // test's recorder.
        Diagnostics::setReporterForTesting(nullptr);
        Diagnostics::resetCountsForTesting();
    }
    // GoogleTest builds a new fixture for each test, so each test begins with an empty recorder.
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
};

TEST_F(DiagnosticsTest, StartSetsTheSystemOptionsAndInstallsTheCaptureOnce) {
    Diagnostics::start("local://project", false, true);
    // The second start differs only in debug, so it shows the other set of options and also asks
    // for the capture a second time.
    Diagnostics::start("local://project", true, true);
    ASSERT_EQ(reporter->options.size(), 2u);
    // References into the vector are taken only after both starts, since a further push_back could
    // invalidate them.
    const auto& off = reporter->options[0];
    EXPECT_EQ(off.dsn, "local://project");
    EXPECT_FALSE(off.enableAppHangTracking);
    EXPECT_DOUBLE_EQ(off.tracesSampleRate, 0.2);
    EXPECT_FALSE(off.enableCaptureFailedRequests);
    EXPECT_FALSE(off.debug);
    const auto& on = reporter->options[1];
    EXPECT_DOUBLE_EQ(on.tracesSampleRate, 1.0);
    EXPECT_TRUE(on.debug);
    EXPECT_EQ(on.diagnosticLevel, platform::analytics::CrashLevel::info);
    EXPECT_TRUE(Diagnostics::isExceptionCaptureInstalled());

    // Installed once: one escaped exception makes one report, not two.
    ExceptionHooks::runReporting([] { throw std::runtime_error("once"); });
    // The limit of 3 per key would let a second report through, so a handler registered twice
    // would show here as 2.
    EXPECT_EQ(reporter->exceptions.size(), 1u);
}

TEST_F(DiagnosticsTest, ErrorsMessagesBreadcrumbsAndUser) {
    Diagnostics::capture(SimpleError("The feed could not be read."), AnyDictionary{{"attempt", 2}});
    Diagnostics::captureMessage("hello");
    Diagnostics::addBreadcrumb("opened", "nav", platform::analytics::CrashLevel::info);
    Diagnostics::setUser("u1", std::nullopt, "ann");
    ASSERT_EQ(reporter->events.size(), 1u);
    EXPECT_EQ(reporter->events[0].level, platform::analytics::CrashLevel::error);
    EXPECT_EQ(reporter->events[0].message, "The feed could not be read.");
    EXPECT_EQ(reporter->events[0].extra, (Json{{"attempt", 2}}));
    EXPECT_EQ(reporter->messages[0].second.toJSON(), Json::object()); // an empty scope of its own
    EXPECT_EQ(reporter->breadcrumbs[0].category, "nav");
    // The absent email arrives as an empty string.
    EXPECT_EQ(reporter->user, (platform::analytics::CrashUser{"u1", "", "ann"}));
    Diagnostics::clearUser();
    // Clearing leaves no user at all, not a user with empty fields.
    EXPECT_FALSE(reporter->user);
}

// Builds an exception with consecutive addresses from 4096, which is 0x1000; the default of three
// gives 0x1000 to 0x1002.
EscapedException exception(std::string name, std::optional<std::string> reason, std::size_t addresses = 3) {
    EscapedException e{std::move(name), std::move(reason), {}};
    for (std::size_t i = 0; i < addresses; ++i) {
        e.returnAddresses.push_back(4096 + i);
    }
    return e;
}

TEST_F(DiagnosticsTest, SurvivedExceptionsAreLimitedPerKeyAndPerProcess) {
    // Five equal exceptions give three reports, and the total stands at 3.
    for (int i = 0; i < 5; ++i) {
        Diagnostics::handleSurvivedException(exception("std::runtime_error", "disk"));
    }
    EXPECT_EQ(reporter->exceptions.size(), 3u);
    // Names and reasons that differ only in where "|" falls share one key and one count.
    Diagnostics::handleSurvivedException(exception("a|b", "c"));
    Diagnostics::handleSurvivedException(exception("a", "b|c"));
    Diagnostics::handleSurvivedException(exception("a", "b|c"));
    Diagnostics::handleSurvivedException(exception("a|b", "c"));
    // All four calls have the key "a|b|c", so three pass and the fourth is dropped: 3 + 3 = 6.
    EXPECT_EQ(reporter->exceptions.size(), 6u);
    // Each of the 25 names is a new key, so only the process limit can stop them: E0 to E13 fill
    // the 14 places left after 6, and the other 11 are dropped.
    for (int i = 0; i < 25; ++i) {
        Diagnostics::handleSurvivedException(
            exception(std::string("E").append(std::to_string(i)), std::nullopt));
    }
    EXPECT_EQ(reporter->exceptions.size(), 20u);

    const auto& [report, scope] = reporter->exceptions[0];
    EXPECT_EQ(report.name, "std::runtime_error");
    EXPECT_EQ(scope.level, platform::analytics::CrashLevel::error);
    EXPECT_EQ(scope.tags.at("exception.handling"), "survived");
    EXPECT_EQ(scope.contexts.at("nsexception"), (Json{{"name", "std::runtime_error"},
                                                      {"reason", "disk"},
                                                      {"return_addresses", {"0x1000", "0x1001", "0x1002"}}}));
}

TEST_F(DiagnosticsTest, ContextFieldsAndKeys) {
    // 100 addresses exceed the limit of 64, so the list must be cut.
    auto noReason = exception("Oops", std::nullopt, 100);
    // The separator stays even without a reason.
    EXPECT_EQ(Diagnostics::exceptionKey(noReason), "Oops|");
    auto context = Diagnostics::exceptionContext(noReason);
    EXPECT_EQ(context["reason"], "");
    ASSERT_EQ(context["return_addresses"].size(), 64u);
    EXPECT_EQ(context["return_addresses"][0], "0x1000");
    // The last address kept has index 63: 4096 + 63 = 4159, which is 0x103f.
    EXPECT_EQ(context["return_addresses"][63], "0x103f");
    // There are just the three fields, so the context does not say that addresses were left out.
    EXPECT_EQ(context.size(), 3u);
    // An address wider than 32 bits is written in full, in lower case and without padding.
    EXPECT_EQ(
        Diagnostics::exceptionContext(EscapedException{"X", "y", {0xABCDEF0123ull}})["return_addresses"][0],
        "0xabcdef0123");
}

TEST_F(DiagnosticsTest, CrashOnExceptionTagsTheScopeAndSendsNothing) {
    // Installed here too, so that the test also works when it runs alone.
    Diagnostics::installExceptionCapture();
    try {
        // Thrown and caught for real, because std::current_exception() is null outside the
        // handling of an exception.
        throw std::logic_error("bad state");
    } catch (...) {
        ExceptionHooks::crashOnException(std::current_exception());
    }
    EXPECT_TRUE(reporter->exceptions.empty());
    EXPECT_EQ(reporter->scope.tags.at("exception.handling"), "crashOnException");
    EXPECT_EQ(reporter->scope.tags.at("exception.name"), "std::logic_error");
    EXPECT_EQ(reporter->scope.contexts.at("nsexception")["reason"], "bad state");
    // Real return addresses differ from run to run, so the test only asks that there are some.
    EXPECT_FALSE(reporter->scope.contexts.at("nsexception")["return_addresses"].empty());
}

// Follows an exception all the way from the hook through the handler to a stored report. It uses
// no fixture, so it sets the reporter and clears the counts itself.
TEST(DiagnosticsLocalReporter, AnEscapedExceptionReachesTheReportsFolder) {
    platform::foundation::TemporaryDirectory folder;
    auto local = std::make_shared<platform::analytics::LocalCrashReporter>();
    local->start([&](CrashReporterOptions& o) {
        o.reportsFolder = folder.path();
        // Keeps this reporter from installing crash handlers in the test process.
        o.installCrashHandlers = false;
    });
    Diagnostics::setReporterForTesting(local);
    Diagnostics::resetCountsForTesting();
    Diagnostics::installExceptionCapture();
    ExceptionHooks::runReporting([] { throw std::out_of_range("slot 7"); });
    auto reports = local->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["exception"]["name"], "std::out_of_range");
    EXPECT_EQ(reports[0]["scope"]["contexts"]["nsexception"]["reason"], "slot 7");
    // The slot would otherwise keep a reporter whose folder is removed at the end of this test.
    Diagnostics::setReporterForTesting(nullptr);
}

} // namespace
} // namespace pelwarn
