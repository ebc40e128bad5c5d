/*
 * Exercises the curated list service against a cloud container kept in a temporary folder. The
 * fixture saves records under a clock it controls, runs a service coroutine on the main executor,
 * and keeps its value or exception in an Outcome for the test to examine. Planted faults, a
 * replaced sleep and a call log let the tests count requests, fail a single record and cancel
 * between pages. Tests seed first and plant faults afterwards, because seeding resets the fault
 * injector.
 */
#include "MarivoltKit/Catalog/CuratedListService.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Date;

namespace {

// The tests compare whole messages, so a change of wording in the service has to be made here too.
const std::string kDuplicate = "Duplicate or missing standalone collection identity.";
const std::string kNotCanonical = "The requested collection identity is not canonical.";
const std::string kNotCollection = "The requested record is not a collection.";
const std::string kMismatch = "The returned collection identity does not match its stable record name.";

// A curated list that makes a valid summary: a title, the three artwork references and members.
cloud::RecordPtr curatedList(const std::string& recordName, const std::string& identifier,
                             const std::string& recordType = CuratedListRecord::recordType) {
    auto record = cloud::Record::make(recordType, cloud::RecordID(recordName));
    // The wrapper writes into the record it is given, which is why the setters below fill the
    // pointer returned at the end.
    CuratedListRecord list(record);
    list.setIdentifier(identifier);
    list.setTitle("Title " + identifier);
    list.setThumbnail(Reference(cloud::RecordID(identifier + "-thumb")));
    list.setLargeThumbnail(Reference(cloud::RecordID(identifier + "-large")));
    list.setArtworkSource(Reference(cloud::RecordID(identifier + "-art")));
    list.setMarivolts(
        {Reference(cloud::RecordID(identifier + "-w1")), Reference(cloud::RecordID(identifier + "-w2"))});
    return record;
}
// Joins name and identifier the way the service expects of a standalone collection. The identifier
// is not checked, so records the service must refuse are built the same way.
cloud::RecordPtr standalone(const std::string& identifier) {
    return curatedList("collection-" + identifier, identifier);
}

template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The service error's message, after checking its domain, code and user information.
    std::string serviceMessage() const {
        // Rethrowing a null exception_ptr is undefined, so a success gets a marker text that
        // matches no expected message.
        if (!error)
            return "<no error>";
        try {
            std::rethrow_exception(error);
        } catch (const CuratedListService::Error& failure) {
            EXPECT_STREQ(failure.domain(), "CuratedListService");
            EXPECT_EQ(failure.code(), 422);
            EXPECT_EQ(failure.userInfo(),
                      (std::map<std::string, std::string>{{"NSLocalizedDescription", failure.what()}}));
            return failure.what();
        } catch (const std::exception& other) {
            // The prefix keeps an error of another type from passing as a service error with the
            // same text.
            return std::string("<other error> ") + other.what();
        }
    }
};

// Holds the container, its clock and the hooks of the running task. Build a service after the last
// SetUp, since service() takes the database of the container current at that moment.
class CuratedListServiceTests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::ContainerSettings settings;
        // Each call starts an empty engine of its own (cases call it again for a fresh one).
        settings.folder = folder_.path() / std::to_string(++containers_);
        std::filesystem::create_directories(settings.folder);
        // Takes the place of a real wait, so a planted delay costs no time and gives a test a
        // point to act in the middle of a request.
        settings.sleep = [this](double) {
            if (onSleep_)
                onSleep_();
        };
        settings.now = [this] { return now_; };
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }
    cloud::Database& database() { return container_->publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container_->faults(); }

    // Saves the records with the container's clock at `created`.
    void seed(const std::vector<cloud::RecordPtr>& records, double created = 1000) {
        // Records of one seed call share this date, which the ordering test uses for its ties.
        now_ = Date(created);
        for (std::size_t start = 0; start < records.size(); start += 300) {
            auto end = std::min(records.size(), start + 300);
            database().modifyRecords({records.begin() + start, records.begin() + end}, {});
        }
        // Keeps the saves out of the request counts that the tests check.
        faults().reset();
    }

    // With an empty query the service pages through the database by itself; a custom query
    // replaces that step.
    CuratedListService service(CuratedListService::QueryRecords query = {}) {
        return CuratedListService(std::move(query), database());
    }

    // Spawns body as a task, drives the main executor on this thread until the task is done, then
    // stores either the value or the exception. Failures of the task do not escape, so a test can
    // examine them as data.
    template <class T> Outcome<T> run(std::function<core::Task<T>()> body) {
        Outcome<T> outcome;
        auto handle = core::spawnOnMain([body]() -> core::Task<T> { co_return co_await body(); });
        // Set before the executor is driven, so that a hook firing inside runUntil can cancel this
        // task.
        cancel_ = [handle] { handle.cancel(); };
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
        try {
            outcome.value = handle.result();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Cleared so that a later sleep cannot reach for a finished task.
        cancel_ = {};
        return outcome;
    }

    Outcome<std::vector<std::string>> standaloneIdentifiers(CuratedListService service) {
        return run<std::vector<std::string>>([service]() mutable -> core::Task<std::vector<std::string>> {
            std::vector<std::string> out;
            for (const auto& list : co_await service.fetchStandaloneCollections())
                out.push_back(list.identifier());
            co_return out;
        });
    }
    Outcome<std::vector<std::string>> summaryIdentifiers(CuratedListService service,
                                                         std::vector<std::string> preferred) {
        return run<std::vector<std::string>>(
            [service, preferred]() mutable -> core::Task<std::vector<std::string>> {
                std::vector<std::string> out;
                for (const auto& summary : co_await service.fetchCollectionSummaries(preferred))
                    out.push_back(summary.identifier);
                co_return out;
            });
    }
    // Has three outcomes: an error, a value holding nullopt for a record that does not exist, and
    // a value holding the record name.
    Outcome<std::optional<std::string>> byRecordName(const std::string& name) {
        auto subject = service();
        return run<std::optional<std::string>>(
            [subject, name]() mutable -> core::Task<std::optional<std::string>> {
                auto list = co_await subject.fetchCollectionByRecordName(name);
                if (!list)
                    co_return std::nullopt;
                co_return list->recordID().recordName;
            });
    }

    platform::foundation::TemporaryDirectory folder_{"kit-curated-lists"};
    std::shared_ptr<cloud::Container> container_;
    Date now_{1000};
    int containers_ = 0;
    std::function<void()> onSleep_;
    std::function<void()> cancel_;
};

// One malformed identifier under the collection- prefix fails the complete call, even beside a
// good record. Records whose names lack the prefix are skipped without an error.
TEST_F(CuratedListServiceTests, StandaloneCollectionsAgainstTheEngine) {
    struct Case {
        const char* name;
        std::vector<cloud::RecordPtr> records;
        std::vector<std::string> identifiers; // when it succeeds
        std::optional<std::string> message;
    };
    std::string longIdentifier(65, 'a');
    // Sorting goes by byte value: after the shared a come - (0x2D), 0 (0x30), _ (0x5F) and b
    // (0x62), which gives a-b, a0, a_b, ab. The prefix is case-sensitive, so Collection-zz is left
    // out. An underscore is accepted inside an identifier but not at its start.
    const Case cases[] = {
        {"empty database", {}, {}, {}},
        {"sorted by bytes, other names left out",
         {standalone("ab"), standalone("a_b"), standalone("a0"), standalone("a-b"),
          curatedList("Collection-zz", "zz"), curatedList("zz", "zz"), curatedList("legacy-ab", "ab")},
         {"a-b", "a0", "a_b", "ab"},
         {}},
        {"upper-case letter", {standalone("good"), standalone("Bad")}, {}, kDuplicate},
        {"space", {standalone("good"), standalone("bad one")}, {}, kDuplicate},
        {"65 characters", {standalone("good"), standalone(longIdentifier)}, {}, kDuplicate},
        {"64 characters pass", {standalone(std::string(64, 'a'))}, {std::string(64, 'a')}, {}},
        {"leading underscore", {standalone("_lead")}, {}, kDuplicate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a fresh container per case
        seed(c.records);
        auto outcome = standaloneIdentifiers(service());
        if (c.message) {
            EXPECT_EQ(outcome.serviceMessage(), *c.message);
        } else {
            ASSERT_FALSE(outcome.error) << outcome.serviceMessage();
            EXPECT_EQ(*outcome.value, c.identifiers);
        }
    }
}

TEST_F(CuratedListServiceTests, TwoKeptRecordsSharingAnIdentifierFailTheCall) {
    // The engine keeps one record per name, so the query hands over the same stable name twice.
    auto first = standalone("night");
    auto second = standalone("night");
    auto outcome =
        standaloneIdentifiers(service([first, second]() -> core::Task<std::vector<cloud::RecordPtr>> {
            co_return std::vector<cloud::RecordPtr>{first, second};
        }));
    EXPECT_EQ(outcome.serviceMessage(), kDuplicate);
}

TEST_F(CuratedListServiceTests, SummariesFollowThePreferredOrderThenNewestUndatedLastTiesByIdentifier) {
    seed({standalone("old1"), standalone("old2")}, 100);
    // These four share the date 200. tie2 stands before tie1 here, so the expected order cannot
    // simply repeat the order of saving.
    seed({standalone("a"), standalone("b"), standalone("tie2"), standalone("tie1")}, 200);
    seed({standalone("newest")}, 300);
    // Its date of 400 would put it ahead of newest, but a blank title makes no summary, and the
    // record is dropped without failing the call.
    auto broken = standalone("broken");
    CuratedListRecord(broken).setTitle(" \n");
    seed({broken}, 400);
    seed({curatedList("legacy-name", "legacy")}, 250); // no canonical identity: no summary

    auto engineQuery = CuratedListService::defaultQuery([this]() -> cloud::Database& { return database(); });
    auto undatedB = standalone("undatedb");
    auto undatedA = standalone("undateda");
    auto duplicateOfNewest = curatedList("collection-newest", "zzz"); // same record name, comes later
    auto query = [engineQuery, undatedA, undatedB,
                  duplicateOfNewest]() -> core::Task<std::vector<cloud::RecordPtr>> {
        auto records = co_await engineQuery();
        // The undated records, which were never saved, go in at the front and in reverse order, so
        // their place at the end, a before b, has to come from sorting.
        records.insert(records.begin(), {undatedB, undatedA});
        records.push_back(duplicateOfNewest);
        co_return records;
    };
    // The second b and the unknown "missing" add neither a duplicate nor an error.
    auto outcome = summaryIdentifiers(service(query), {"b", "a", "b", "missing"});
    ASSERT_FALSE(outcome.error) << outcome.serviceMessage();
    // After the preferred b and a, dates decide: newest at 300, the ties at 200, the old pair at
    // 100, then the undated pair.
    EXPECT_EQ(*outcome.value, (std::vector<std::string>{"b", "a", "newest", "tie1", "tie2", "old1", "old2",
                                                        "undateda", "undatedb"}));

    SetUp(); // an empty database
    auto empty = summaryIdentifiers(service(), {"a"});
    ASSERT_FALSE(empty.error) << empty.serviceMessage();
    EXPECT_TRUE(empty.value->empty());
}

TEST_F(CuratedListServiceTests, FetchByRecordNameRefusesNonCanonicalNamesWithoutARequest) {
    seed({standalone("night"), curatedList("collection-scene", "scene", "Marivolt"),
          curatedList("collection-other", "different"), curatedList("collection-upper", "Upper")});
    struct Case {
        const char* name;
        std::string recordName;
        std::optional<std::string> found;
        std::optional<std::string> message;
        int requests;
    };
    // The prefix collection- has 11 characters, so a name needs at least 12 to hold an identifier.
    // Zero requests means the name was refused before the database was asked, while a mismatch
    // costs one because the stored record has to be read first. An absent record counts as success
    // without a value.
    const Case cases[] = {
        {"shorter than 12 characters", "collection-", {}, kNotCanonical, 0},
        {"short", "night", {}, kNotCanonical, 0},
        {"without the prefix", "playlist-night", {}, kNotCanonical, 0},
        {"upper-case identifier", "collection-Night", {}, kNotCanonical, 0},
        {"found", "collection-night", "collection-night", {}, 1},
        {"missing record", "collection-absent", {}, {}, 1},
        {"another record type", "collection-scene", {}, kNotCollection, 1},
        {"identifier does not fit the name", "collection-other", {}, kMismatch, 1},
        {"stored identifier not canonical", "collection-upper", {}, kMismatch, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the log afresh, so its size is the number of requests made by this case.
        faults().reset();
        auto outcome = byRecordName(c.recordName);
        EXPECT_EQ(faults().callLog().size(), static_cast<std::size_t>(c.requests));
        if (c.message) {
            EXPECT_EQ(outcome.serviceMessage(), *c.message);
        } else {
            ASSERT_FALSE(outcome.error) << outcome.serviceMessage();
            EXPECT_EQ(*outcome.value, c.found);
        }
    }
}

TEST_F(CuratedListServiceTests, FetchByIdentifierAndMembership) {
    seed({standalone("night")});
    auto subject = service();
    auto outcome = run<bool>([subject]() mutable -> core::Task<bool> {
        auto list = co_await subject.fetchCollectionByIdentifier("night");
        if (!list)
            co_return false;
        // Membership compares the whole ID, case included: night-w2 is a member, its prefix
        // night-w and NIGHT-W2 are not.
        co_return subject.contains("night-w2", *list) && !subject.contains("night-w", *list) &&
            !subject.contains("NIGHT-W2", *list);
    });
    ASSERT_FALSE(outcome.error) << outcome.serviceMessage();
    EXPECT_TRUE(*outcome.value);
    EXPECT_EQ(byRecordName("collection-").serviceMessage(), kNotCanonical);

    // Any other failure of the single fetch passes through unchanged.
    faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::fetch);
    auto failed = byRecordName("collection-night");
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const cloud::Error& error) {
        // The platform's error type and code survive; the service does not wrap them in its own
        // error with code 422.
        EXPECT_EQ(error.code(), cloud::Error::Code::networkFailure);
    } catch (...) {
        ADD_FAILURE() << "not the platform's error";
    }
}

TEST_F(CuratedListServiceTests, DefaultQueryPagesAHundredAndFailsOnAFailedRecordOfALaterPage) {
    std::vector<cloud::RecordPtr> records;
    for (int index = 0; index < 150; ++index) {
        char name[16];
        // Leading zeros give c000 to c149, so byte order equals numeric order.
        std::snprintf(name, sizeof name, "c%03d", index);
        records.push_back(standalone(name));
    }
    seed(records);
    auto all = standaloneIdentifiers(service());
    ASSERT_FALSE(all.error) << all.serviceMessage();
    EXPECT_EQ(all.value->size(), 150u);
    // Pages of 100 split the 150 records into 100 and 50, hence two requests.
    EXPECT_EQ(faults().callCount(cloud::CallKind::query), 2);

    // The last record saved comes on the second page: the first page is walked whole, then the
    // failed record drops everything gathered (two requests show which page carried it).
    faults().reset();
    faults().failRecord(cloud::RecordID("collection-c149"), cloud::Error::Code::permissionFailure);
    auto failed = standaloneIdentifiers(service());
    EXPECT_EQ(faults().callCount(cloud::CallKind::query), 2);
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), cloud::Error::Code::permissionFailure);
    } catch (...) {
        ADD_FAILURE() << "not the record's error";
    }
}

TEST_F(CuratedListServiceTests, CancellationBetweenPagesEndsTheQuery) {
    std::vector<cloud::RecordPtr> records;
    // With pages of 100, 120 records leave a second page for the cancellation to prevent.
    for (int index = 0; index < 120; ++index)
        records.push_back(standalone("c" + std::to_string(index)));
    seed(records);
    // The first page's planted delay cancels the task while that page is being answered.
    faults().delayNext(1, 0.001, cloud::CallKind::query);
    // Installed after seeding, so it acts on the query. cancel_ is set while run drives a task and
    // empty otherwise, hence the test before the call.
    onSleep_ = [this] {
        if (cancel_)
            cancel_();
    };
    auto outcome = standaloneIdentifiers(service());
    onSleep_ = {};
    // A single request shows that the cancellation is noticed before the second page is asked for.
    EXPECT_EQ(faults().callCount(cloud::CallKind::query), 1);
    ASSERT_TRUE(outcome.error);
    // The caller gets the cancellation and no partial list, although the first page was requested.
    EXPECT_THROW(std::rethrow_exception(outcome.error), core::CancellationError);
}

} // namespace
