// The remote notices against a real local HTTPS server: the order of the list, what a fetch shows
// and leaves, dismissals for the session and for good across a relaunch, the button's actions
// (with links a server must not be able to open), and the replies that change nothing.
#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnProduct/Notices/NoticeManager.hpp"
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"
#include "ProductdProcess.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Json;
using platform::foundation::URL;
using platform::foundation::UserDefaults;
using platform::net::testing::TlsTestServer;

// Fills in the five members that a notice must have to decode; the last test drops each in turn
// and expects an error. Optional members such as "action" are left for a test to add to the
// returned object.
Json notice(const std::string& id, std::int64_t priority, bool persistent = false) {
    return Json{{"id", id},
                {"title", "Title " + id},
                {"message", "Message " + id},
                {"persistent", persistent},
                {"priority", priority}};
}

// Wraps the notices as the body of a server reply. An empty vector still gives a "notices" member
// holding an empty array, which is a valid reply, unlike one where the member is missing.
std::string reply(std::vector<Json> notices) {
    return Json{{"notices", Json(std::move(notices))}}.dump();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which notices
// are there.
std::vector<std::string> ids(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const auto& n : notices)
        out.push_back(n.id);
    return out;
}

// Gives each test its own folder, server, stores and log. Managers made within one test share
// them, so a second manager over the same defaults stands for the app after a relaunch: what was
// stored is still there, what the first kept in memory is gone.
class NoticeManagerTest : public ::testing::Test {
protected:
    NoticeManagerTest()
        : server(folder.path()), defaults("notice-tests", folder.path() / "defaults.plist"),
          fallbackDefaults("notice-fallback", folder.path() / "fallback.plist") {
        platform::net::URLSessionConfiguration configuration;
        const auto port = std::to_string(server.port());
        configuration.resolveOverrides = {"primary.test:" + port + ":127.0.0.1",
                                          "fallback.test:" + port + ":127.0.0.1"};
        // The HTTPS connection to the local server is accepted because its certificate file is
        // added to the trusted ones.
        configuration.additionalTrustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = 1;
        configuration.timeoutIntervalForResource = 2; // the time-out case waits no longer
        // Takes the limit from the transport's own constant, so the oversized reply in the failure
        // test is held against that value and not one picked here.
        configuration.maximumResponseBytes = ProductAPITransport::kDefaultMaximumReplyBytes;
        // The regional choice is stored in fallbackDefaults, apart from the store that holds the
        // dismissals, so neither can disturb what a test reads from the other.
        transport = std::make_unique<ProductAPITransport>(std::make_shared<RegionalFallbackTransport>(
            RegionalFallbackTransport::Configuration{"primary.test", "fallback.test", "/v1/",
                                                     ProductAPITransport::kPreferenceKey, 86400},
            std::make_shared<platform::net::URLSession>(configuration), fallbackDefaults,
            [] { return platform::foundation::Date::now(); }));
    }
    // The log's threshold and sink belong to the whole process, so both are saved here and put
    // back in TearDown. The threshold is lowered to debug so that messages of low severity reach
    // the memory sink too.
    void SetUp() override {
        threshold = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(log);
    }
    void TearDown() override {
        // Work still queued on the main executor runs now, while the fixture's members exist and
        // the memory sink is in place. Put off until later, it could touch destroyed members or
        // write to the restored sink.
        platform::core::MainExecutor::shared().runUntilIdle();
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(threshold);
    }

    // The manager gets plain pointers to the fixture's defaults and transport, and callbacks that
    // capture the fixture, so it must not outlive the test. The callbacks record what they are
    // asked to do, and no browser or updater is started.
    std::unique_ptr<NoticeManager> make() {
        NoticeManager::Environment environment;
        environment.defaults = &defaults;
        environment.transport = transport.get();
        environment.endpoint =
            *URL::parse("https://primary.test:" + std::to_string(server.port()) + "/v1/announcements");
        environment.openURL = [this](const URL& url) { opened.push_back(url.absoluteString()); };
        environment.checkForUpdates = [this] { ++updateChecks; };
        return std::make_unique<NoticeManager>(std::move(environment));
    }
    // Runs one whole fetch and returns when it has ended. Without a version argument it asks as
    // 2.1; std::nullopt sends no version at all.
    void fetch(NoticeManager& manager, std::optional<std::string> version = "2.1") {
        auto handle =
            platform::core::spawn(platform::core::MainExecutor::shared(),
                                  manager.fetchAndShowNotice(API::prod, "marivolt", std::move(version)));
        // Twenty seconds is far above the two the session allows a request, so running out means a
        // hang and not a slow reply. A failed ASSERT leaves this helper alone; the calling test
        // goes on.
        ASSERT_TRUE(handle.wait(20s));
        handle.result();
    }
    // Keeps the messages about notices and drops those of other parts of the program. Searching
    // for "otice" matches both "Notice" and "notice".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& entry : log->entries())
            if (entry.message.find("otice") != std::string::npos)
                out.push_back(entry.message);
        return out;
    }
    // Looks through everything logged since the sink was last cleared, so a test that expects the
    // same text twice has to clear the log in between.
    bool logged(const std::string& text) const {
        auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& line) { return line.find(text) != std::string::npos; });
    }
    std::optional<std::string> currentId(const NoticeManager& manager) const {
        auto current = manager.currentNotice.get();
        return current ? std::optional(current->id) : std::nullopt;
    }

    // Must stay the first member: the server and both stores take their paths from it in the
    // constructor, and members are built in order of declaration. It is also destroyed last, after
    // those that use it.
    platform::foundation::TemporaryDirectory folder{"notices"};
    TlsTestServer server;
    UserDefaults defaults;
    UserDefaults fallbackDefaults;
    std::unique_ptr<ProductAPITransport> transport;
    std::vector<std::string> opened;
    int updateChecks = 0;
    // Shared, since the system log holds the sink while the tests read its entries.
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType threshold{};
};

TEST_F(NoticeManagerTest, TheListIsSortedByPriorityKeepingTheReplysOrder) {
    // The lowest priority comes first in the reply, so a list left unsorted fails. The two tens
    // show that equal priorities stay in the order of the reply.
    server.setAnswer(200, reply({notice("low", 5), notice("first-ten", 10), notice("second-ten", 10)}));
    auto manager = make();
    fetch(*manager);
    EXPECT_EQ(ids(manager->notices.get()), (std::vector<std::string>{"first-ten", "second-ten", "low"}));
    EXPECT_EQ(currentId(*manager), "first-ten");
    EXPECT_TRUE(manager->showNotice.get());
    EXPECT_TRUE(logged("Showing remote notice: first-ten - Title first-ten"));
    ASSERT_EQ(server.requests().size(), 1u);
    // rfind with position 0 tests for a prefix. The space after the path keeps a longer path from
    // matching.
    EXPECT_EQ(server.requests()[0].rfind("POST /v1/announcements ", 0), 0u) << server.requests()[0];
}

// The development backend answers by product and version: what comes back shows that both were
// sent, and the version left out asks for every notice.
TEST_F(NoticeManagerTest, TheDevelopmentBackendAnswersForTheProductAndVersionSent) {
    testing::ProductdProcess productd(folder.path() / "productd");
    productd.admin(
        {"notice", "add", "marivolt",
         R"({"id": "all", "title": "Hello", "message": "m", "persistent": false, "priority": 1})"});
    productd.admin({"notice", "add", "marivolt",
                    R"({"id": "new", "title": "New", "message": "m", "persistent": false, "priority": 5,
                        "minAppVersion": "2.2"})"});
    // Priority 9 would put this notice at the head of the list if the backend ignored the product.
    productd.admin(
        {"notice", "add", "other",
         R"({"id": "elsewhere", "title": "No", "message": "m", "persistent": false, "priority": 9})"});
    ProductAPITransport local(std::make_shared<RegionalFallbackTransport>(
        RegionalFallbackTransport::Configuration{"127.0.0.1", "127.0.0.1", "/v1/",
                                                 ProductAPITransport::kPreferenceKey, 86400},
        productd.session(), fallbackDefaults, [] { return platform::foundation::Date::now(); }));
    NoticeManager::Environment environment;
    environment.defaults = &defaults;
    environment.transport = &local;
    environment.endpoint = *URL::parse(productd.origin() + "/v1/announcements");
    // Declared after the transport it points to, so it is destroyed first.
    NoticeManager manager(environment);
    // Version 2.1 is below the "minAppVersion" of 2.2, so "new" is held back and "all" alone comes
    // through.
    fetch(manager, "2.1");
    EXPECT_EQ(ids(manager.notices.get()), std::vector<std::string>{"all"});
    // With no version the minimum is not applied. "new" has priority 5 against 1, so it leads the
    // list and also takes the place of "all", which was showing.
    fetch(manager, std::nullopt);
    EXPECT_EQ(ids(manager.notices.get()), (std::vector<std::string>{"new", "all"}));
    EXPECT_EQ(currentId(manager), "new");
}

TEST_F(NoticeManagerTest, AnEmptyReplyPublishesNothingAndLeavesTheShownNotice) {
    server.setAnswer(200, reply({notice("a", 1)}));
    auto manager = make();
    fetch(*manager);
    server.setAnswer(200, reply({}));
    fetch(*manager);
    // The list follows the latest reply, even an empty one, while the current notice and its flag
    // stay as they were.
    EXPECT_TRUE(manager->notices.get().empty());
    EXPECT_EQ(currentId(*manager), "a");
    EXPECT_TRUE(manager->showNotice.get());
}

TEST_F(NoticeManagerTest, DismissalsLastForGoodOrForTheSessionAndClearingForgetsThem) {
    server.setAnswer(200, reply({notice("keep", 9, true), notice("once", 5)}));
    {
        // The inner block ends this manager's life, and with it the dismissals it held in memory
        // for the session.
        auto manager = make();
        fetch(*manager);
        EXPECT_EQ(currentId(*manager), "keep");
        manager->dismissCurrentNotice();
        EXPECT_TRUE(logged("Dismissed persistent notice for session: keep"));
        EXPECT_EQ(currentId(*manager), "once") << "the next one at once, without a fetch";
        EXPECT_TRUE(logged("Showing next notice: once"));
        EXPECT_EQ(server.requests().size(), 1u);
        manager->dismissCurrentNotice();
        EXPECT_TRUE(logged("Permanently dismissed notice: once"));
        EXPECT_FALSE(manager->currentNotice.get());
        EXPECT_FALSE(manager->showNotice.get());
        fetch(*manager);
        EXPECT_FALSE(manager->currentNotice.get()) << "both dismissed in this process";
        // Dismissed notices stay in the published list; dismissal affects which one becomes
        // current.
        EXPECT_EQ(ids(manager->notices.get()), (std::vector<std::string>{"keep", "once"}));
    }
    // A relaunch over the same defaults file: the persistent notice is back even though its id is
    // stored, the other stays away until the dismissals are cleared.
    defaults.set(platform::foundation::PropertyList(
                     platform::foundation::PropertyList::Array{std::string("once"), std::string("keep")}),
                 NoticeManager::kDismissedKey);
    // A second store opened on the same file sees both ids, so they were written out and are not
    // just held in memory by the first.
    UserDefaults reopened("notice-tests", folder.path() / "defaults.plist");
    EXPECT_EQ(reopened.stringArray(NoticeManager::kDismissedKey)->size(), 2u);
    auto relaunched = make();
    fetch(*relaunched);
    EXPECT_EQ(currentId(*relaunched), "keep");
    // Hides "keep" for this session, and the next in line, "once", is passed over because its id
    // is stored.
    relaunched->dismissCurrentNotice();
    EXPECT_FALSE(relaunched->currentNotice.get()) << "once stays dismissed";
    relaunched->clearDismissedNotices();
    EXPECT_TRUE(logged("Cleared all dismissed notices"));
    EXPECT_EQ(defaults.stringArray(NoticeManager::kDismissedKey), std::vector<std::string>{})
        << "an empty array, not a missing key";
    EXPECT_TRUE(relaunched->sessionDismissedIds().empty());
    // "keep" was dismissed in this very process, so its return shows that the session's dismissals
    // were cleared as well as the stored ones.
    fetch(*relaunched);
    EXPECT_EQ(currentId(*relaunched), "keep");
}

TEST_F(NoticeManagerTest, AStoredListThatIsNoArrayOfStringsCountsAsEmpty) {
    server.setAnswer(200, reply({notice("a", 1)}));
    // An integer sits where the array of ids belongs. The notice must still show, and dismissing
    // it replaces the integer with a proper array.
    defaults.set(platform::foundation::PropertyList(std::int64_t(7)), NoticeManager::kDismissedKey);
    auto manager = make();
    fetch(*manager);
    EXPECT_EQ(currentId(*manager), "a");
    manager->dismissCurrentNotice();
    EXPECT_EQ(defaults.stringArray(NoticeManager::kDismissedKey), std::vector<std::string>{"a"});
}

TEST_F(NoticeManagerTest, TheButtonActsThenDismissesAndOnlyWebLinksAreOpened) {
    struct Case {
        const char* name;
        std::optional<std::string> action;
        std::optional<std::string> link;
        int updateChecks;
        std::vector<std::string> opened;
        std::string logLine;
    };
    // The first case has a link too, yet nothing is opened: the update action takes precedence.
    // With no action, a link is enough to be opened. Refusals are logged with the scheme, and
    // "https:relative" is refused because it names no host.
    const Case cases[] = {
        {"update check",
         "checkForUpdates",
         "https://example.invalid/x",
         1,
         {},
         "Triggered check for updates from notice"},
        {"link without action",
         std::nullopt,
         "https://marivolt.invalid/releases/2.1",
         0,
         {"https://marivolt.invalid/releases/2.1"},
         "Opened notice action URL: https://marivolt.invalid/releases/2.1"},
        {"plain http",
         "openUrl",
         "http://marivolt.invalid/a",
         0,
         {"http://marivolt.invalid/a"},
         "Opened notice action URL: http://marivolt.invalid/a"},
        {"a file", "openUrl", "file:///etc/passwd", 0, {}, "Refused notice action URL: file"},
        {"another scheme",
         "openUrl",
         "marivolt-debug://components/x",
         0,
         {},
         "Refused notice action URL: marivolt-debug"},
        {"web scheme without a host", "openUrl", "https:relative", 0, {}, "Refused notice action URL: https"},
        {"no link", "openUrl", std::nullopt, 0, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto n = notice("n", 1);
        if (c.action)
            n["action"] = *c.action;
        if (c.link)
            n["buttonUrl"] = *c.link;
        server.setAnswer(200, reply({n}));
        opened.clear();
        updateChecks = 0;
        log->clear();
        // Every case uses the id "n", which the case before stored as dismissed. Without this the
        // notice would stay hidden and the check for a current notice would fail.
        defaults.removeObject(NoticeManager::kDismissedKey);
        auto manager = make();
        fetch(*manager);
        ASSERT_TRUE(manager->currentNotice.get());
        manager->handleAction();
        EXPECT_EQ(updateChecks, c.updateChecks);
        EXPECT_EQ(opened, c.opened);
        // An empty logLine means that the case expects no particular message, as when there is no
        // link to open.
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logged(c.logLine)) << ::testing::PrintToString(lines());
        }
        EXPECT_FALSE(manager->currentNotice.get()) << "dismissed in every case";
        EXPECT_EQ(defaults.stringArray(NoticeManager::kDismissedKey), std::vector<std::string>{"n"});
    }
    // Nothing current: nothing happens and nothing is logged.
    log->clear();
    auto idle = make();
    idle->handleAction();
    idle->dismissCurrentNotice();
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(NoticeManagerTest, FailedFetchesAreLoggedAndChangeNothing) {
    struct Case {
        const char* name;
        TlsTestServer::Answer answer;
        bool stall;
        std::string logged;
    };
    auto answer = [](int status, std::string body) {
        TlsTestServer::Answer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    };
    // Both apostrophes are the curly U+2019, so a message with straight ones does not match.
    const std::string decoding =
        "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    // Sent along with a valid notice of priority 9, which must not show either: one bad notice
    // rejects the whole reply.
    auto unknownAction = notice("x", 3);
    unknownAction["action"] = "launchMissiles";
    auto noPersistent = notice("y", 3);
    noPersistent.erase("persistent");
    std::vector<Json> tooMany;
    // The <= makes one notice more than the limit: a limit of 3 would give m0 to m3, four in all.
    for (std::size_t i = 0; i <= GetNoticesResponse::kMaximumNotices; ++i)
        tooMany.push_back(notice("m" + std::to_string(i), 1));
    auto longMessage = notice("z", 3);
    // One byte over the limit, as each "w" takes a single byte.
    longMessage["message"] = std::string(GetNoticesResponse::kMaximumTextBytes + 1, 'w');
    const Case cases[] = {
        {"unknown action", answer(200, reply({notice("ok", 9), unknownAction})), false, decoding},
        {"no persistent", answer(200, reply({noPersistent})), false, decoding},
        {"no notices member", answer(200, R"({"items":[]})"), false, decoding},
        {"not JSON", answer(200, "<html>"), false, ""},
        {"too many notices", answer(200, reply(tooMany)), false, decoding},
        {"a text too long", answer(200, reply({longMessage})), false, decoding},
        {"server error", answer(500, "down"), false, "Server error: 500 - down"},
        {"50 MB reply", answer(200, std::string(50u << 20, ' ')), false, ""},
        {"time-out", answer(200, reply({notice("late", 1)})), true,
         "The request timed out. Check any network, antivirus, or content filter and try again."},
    };
    server.setAnswer(200, reply({notice("shown", 1)}));
    auto manager = make();
    fetch(*manager);
    // The list every failing case is compared with. One manager serves all the cases, so a change
    // made by any of them would show up in the next checks too.
    const auto before = manager->notices.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(c.answer);
        // Zero makes the server stall before sending any of its answer; std::nullopt lifts the
        // stall again for the other cases.
        server.setStallAfter(c.stall ? std::optional<std::size_t>(0) : std::nullopt);
        log->clear();
        fetch(*manager);
        const auto all = lines();
        // Exactly one line about notices is allowed, so a failure is reported once and no
        // "Showing" message goes with it. Where the expected text is empty, the next check covers
        // just the fixed prefix.
        ASSERT_EQ(all.size(), 1u) << ::testing::PrintToString(all);
        EXPECT_NE(all[0].find("Failed to fetch remote notices: " + c.logged), std::string::npos) << all[0];
        EXPECT_EQ(manager->notices.get(), before);
        EXPECT_EQ(currentId(*manager), "shown");
    }
}

TEST(NoticeRecords, CodeBothWaysAndLeaveAbsentOptionalsOut) {
    auto full = Json{{"id", "n"},
                     {"title", "T"},
                     {"message", "M"},
                     {"symbol", "sparkles"},
                     {"buttonTitle", "Go"},
                     {"action", "checkForUpdates"},
                     {"buttonUrl", "https://a.invalid/"},
                     {"persistent", true},
                     {"priority", -3},
                     {"minAppVersion", "2.0"},
                     {"maxAppVersion", "2.9"}};
    auto decoded = Notice::fromJSON(full);
    EXPECT_EQ(decoded.action, NoticeAction::checkForUpdates);
    EXPECT_EQ(decoded.priority, -3);
    EXPECT_EQ(decoded.toJSON(), full);
    EXPECT_EQ(std::hash<Notice>()(decoded), std::hash<Notice>()(Notice::fromJSON(full)));

    // A null optional counts as absent, and an unknown member is ignored. Neither comes back when
    // the record is encoded again.
    auto nulls = notice("n", 1);
    nulls["symbol"] = nullptr;
    nulls["action"] = nullptr;
    nulls["extra"] = 4;
    auto sparse = Notice::fromJSON(nulls);
    EXPECT_FALSE(sparse.symbol);
    EXPECT_FALSE(sparse.action);
    EXPECT_EQ(sparse.toJSON(), notice("n", 1)) << "absent optionals and unknown members left out";

    // For required members null is no better than absent: both throw.
    for (const char* key : {"id", "title", "message", "persistent", "priority"}) {
        auto missing = notice("n", 1);
        missing.erase(key);
        EXPECT_THROW(Notice::fromJSON(missing), DecodingError) << key;
        auto null = notice("n", 1);
        null[key] = nullptr;
        EXPECT_THROW(Notice::fromJSON(null), DecodingError) << key;
    }
    // A fractional priority is an error; it is not cut down to 1.
    auto fraction = notice("n", 1);
    fraction["priority"] = 1.5;
    EXPECT_THROW(Notice::fromJSON(fraction), DecodingError);

    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((GetNoticesRequest{"marivolt", std::nullopt}.toJSON()), (Json{{"productId", "marivolt"}}));
    EXPECT_EQ(GetNoticesRequest::fromJSON(Json{{"productId", "p"}, {"appVersion", "1"}}),
              (GetNoticesRequest{"p", "1"}));
}

} // namespace
} // namespace pelwarn
