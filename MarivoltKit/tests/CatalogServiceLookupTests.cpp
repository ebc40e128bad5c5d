/*
 * Runs the catalog service's single-shot lookups and its download call against a local cloud
 * container kept in a temporary folder. A test saves records through the fixture, builds a service
 * on the same database, and starts the lookup as a task on the main executor, which the test
 * thread then drives until the task ends. Planted faults on the container and a local TLS server
 * supply the failing answers. The saves and the container share one hand-driven clock, so the
 * order of the saves decides the order of the records' times.
 */
#include "MarivoltKit/Catalog/CatalogService.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/URLError.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Date;

namespace {

class CatalogServiceLookupTests : public ::testing::Test {
protected:
    // The batch of 5 is small enough for a test to overflow it with a few saves. Time comes from
    // now_ instead of the system clock, and the sleep function returns at once, so waiting costs
    // no test time.
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        settings.defaultResultsLimit = 5; // the server's batch
        settings.now = [this] { return now_; };
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }

    cloud::Database& database() { return container_->publicCloudDatabase(); }

    // The optional fill sets fields before the record is stored. The clock moves on one second per
    // save, so the first record is saved at 1001, the next at 1002, and no two saves share a time.
    cloud::RecordPtr save(const char* type, const std::string& name,
                          const std::function<void(const cloud::RecordPtr&)>& fill = {}) {
        auto record = cloud::Record::make(type, cloud::RecordID(name));
        if (fill)
            fill(record);
        now_ = Date(now_.timeIntervalSinceReferenceDate() + 1);
        database().modifyRecords({record}, {});
        return record;
    }

    // Gives back the task's value, or a default-built T if the task threw. With an error pointer
    // the exception is handed over for the test to inspect; without one it is recorded as a test
    // failure, so lookups expected to succeed need no check of their own.
    template <class T> T run(std::function<core::Task<T>()> body, std::exception_ptr* error = nullptr) {
        auto handle = core::spawnOnMain([body]() -> core::Task<T> { co_return co_await body(); });
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
        try {
            return handle.result();
        } catch (...) {
            if (error)
                *error = std::current_exception();
            else
                ADD_FAILURE() << CloudKitError::describe(std::current_exception());
        }
        return T{};
    }

    // Keeps the order of the records, so a caller can assert on the order of the answer or sort
    // the names first.
    template <class R> static std::vector<std::string> names(const std::vector<R>& records) {
        std::vector<std::string> out;
        for (const auto& record : records)
            out.push_back(record.recordID().recordName);
        return out;
    }

    // Declared before the container and therefore destroyed after it, since members go in reverse
    // order.
    platform::foundation::TemporaryDirectory folder_{"kit-catalog-lookups"};
    std::shared_ptr<cloud::Container> container_;
    Date now_{1000};
};

} // namespace

TEST_F(CatalogServiceLookupTests, CatalogByNameUnknownGivesNone) {
    save("Catalog", "main_discover_v2");
    CatalogService service(database());
    auto found =
        run<std::optional<CatalogRecord>>([&]() { return service.fetchCatalog("main_discover_v2"); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->recordID().recordName, "main_discover_v2");
    // An unknown name is an ordinary answer: an empty optional and no exception, which run would
    // have reported as a failure.
    auto missing = run<std::optional<CatalogRecord>>([&]() { return service.fetchCatalog("nothing_here"); });
    EXPECT_FALSE(missing);
    EXPECT_FALSE(service.isLoading());
    // Other failures still reach the caller.
    container_->faults().failNext(1, cloud::Error::Code::networkUnavailable);
    std::exception_ptr error;
    // The same name was found above, so the planted network failure is what makes this call throw.
    // The loading flag must drop on this path too.
    run<std::optional<CatalogRecord>>([&]() { return service.fetchCatalog("main_discover_v2"); }, &error);
    ASSERT_TRUE(error);
    EXPECT_FALSE(service.isLoading());
}

TEST_F(CatalogServiceLookupTests, ShelfSectionKeepsExistingVideosOnly) {
    save("Marivolt", "v1");
    save("Marivolt", "v2");
    save("MarivoltScene", "s1");
    save("ShelfSection", "empty");
    // Of the four references, v1 and v2 name saved videos, s1 names a record of another type, and
    // "deleted" names nothing saved. Only the first two may come back, and the other two must not
    // fail the lookup.
    save("ShelfSection", "mixed", [](const cloud::RecordPtr& record) {
        ShelfSectionRecord(record).setMarivolts(
            {Reference(cloud::RecordID("v1")), Reference(cloud::RecordID("s1")),
             Reference(cloud::RecordID("deleted")), Reference(cloud::RecordID("v2"))});
    });
    CatalogService service(database());
    // The empty section answers after its own fetch: a planted failure of a second request
    // would otherwise surface.
    container_->faults().failNext(1, cloud::Error::Code::internalError, cloud::CallKind::fetch);
    std::exception_ptr planted;
    run<std::vector<MarivoltRecord>>([&]() { return service.fetchShelfSectionMarivolts("empty"); }, &planted);
    EXPECT_TRUE(planted) << "the section fetch itself is the one request";
    container_->faults().reset();
    EXPECT_TRUE(run<std::vector<MarivoltRecord>>([&]() {
                    return service.fetchShelfSectionMarivolts("empty");
                }).empty());

    auto got = names(
        run<std::vector<MarivoltRecord>>([&]() { return service.fetchShelfSectionMarivolts("mixed"); }));
    // Sorted because the check is about which videos survive, not about their order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"v1", "v2"}));
    EXPECT_FALSE(service.isLoading());
    // A missing section is an error here.
    std::exception_ptr error;
    run<std::vector<MarivoltRecord>>([&]() { return service.fetchShelfSectionMarivolts("gone"); }, &error);
    EXPECT_TRUE(error);
}

TEST_F(CatalogServiceLookupTests, OneShotQueriesReturnOnlyTheFirstBatch) {
    // Eight categories against a batch of 5 leave three behind; a lookup that followed the cursor
    // would return 8.
    for (int i = 0; i < 8; ++i)
        save("Category", "category-" + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        save("Resolution", "tier-" + std::to_string(i), [i](const cloud::RecordPtr& record) {
            // Display order runs against save order: tier-0 gets 2, tier-1 gets 1 and tier-2 gets
            // 0. Ascending display order therefore puts tier-2 first.
            record->setValue("displayOrder", cloud::FieldValue(static_cast<long long>(2 - i)));
        });
    CatalogService service(database());
    EXPECT_EQ(run<std::vector<CategoryRecord>>([&]() { return service.fetchCategories(); }).size(), 5u);
    EXPECT_EQ(names(run<std::vector<ResolutionRecord>>([&]() { return service.fetchResolutions(); })),
              (std::vector<std::string>{"tier-2", "tier-1", "tier-0"}));
    EXPECT_FALSE(service.isLoading());
    // A single failed record fails the whole lookup.
    container_->faults().failRecord(cloud::RecordID("category-0"), cloud::Error::Code::permissionFailure);
    std::exception_ptr error;
    // The other categories could still be read, yet the caller gets the error and no partial list.
    run<std::vector<CategoryRecord>>([&]() { return service.fetchCategories(); }, &error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(service.isLoading());
}

TEST_F(CatalogServiceLookupTests, KeywordPrefixIsLowerCasedButNotTrimmed) {
    save("Marivolt", "old", [](const cloud::RecordPtr& r) {
        r->setValue("keywords", cloud::FieldValue(std::vector<std::string>{"ocean waves"}));
    });
    save("Marivolt", "new", [](const cloud::RecordPtr& r) {
        r->setValue("keywords", cloud::FieldValue(std::vector<std::string>{"oceanic"}));
    });
    save("Marivolt", "spaced", [](const cloud::RecordPtr& r) {
        r->setValue("keywords", cloud::FieldValue(std::vector<std::string>{" ocean"}));
    });
    CatalogService service(database());
    // "OCEAN" becomes "ocean", which starts both "ocean waves" and "oceanic" but not " ocean" with
    // its leading space. The record saved later comes first.
    EXPECT_EQ(names(run<std::vector<MarivoltRecord>>([&]() { return service.fetchMarivolts("OCEAN"); })),
              (std::vector<std::string>{"new", "old"}));
    // The leading space stays part of the prefix. Trimmed, this search would give the same two
    // records as the one before.
    EXPECT_EQ(names(run<std::vector<MarivoltRecord>>([&]() { return service.fetchMarivolts(" Ocean"); })),
              (std::vector<std::string>{"spaced"}));
}

TEST_F(CatalogServiceLookupTests, DownloadRefusesAnErrorStatus) {
    platform::net::testing::TlsTestServer server(folder_.path());
    platform::net::URLSessionConfiguration configuration;
    // Sends the made-up host name to the loopback address at the server's port; names under .test
    // do not exist in public DNS.
    configuration.resolveOverrides = {"primary.test:" + std::to_string(server.port()) + ":127.0.0.1"};
    // Lets the TLS handshake accept the certificate of the test server.
    configuration.trustedCertificatesFile = server.certificateFile();
    configuration.timeoutIntervalForRequest = 5;
    CatalogService service(database(), std::make_shared<platform::net::URLSession>(configuration));
    const auto url =
        *platform::foundation::URL::parse("https://primary.test:" + std::to_string(server.port()) + "/t.jpg");

    server.setAnswer(200, "JPEGBYTES");
    auto body = run<platform::foundation::Data>([&]() { return service.downloadData(url); });
    EXPECT_EQ(std::string(body.begin(), body.end()), "JPEGBYTES");

    // The error answer carries a body as well, which must not reach the caller as if it were the
    // image.
    server.setAnswer(404, "<html>not found</html>");
    std::exception_ptr error;
    run<platform::foundation::Data>([&]() { return service.downloadData(url); }, &error);
    ASSERT_TRUE(error);
    // Two layers are opened in turn: the service's own error of kind unknownError, then the URL
    // error it wraps. An exception of another type would leave the test body, and GoogleTest would
    // report it as a failure.
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& failure) {
        ASSERT_EQ(failure.kind(), CloudKitError::Kind::unknownError);
        try {
            std::rethrow_exception(failure.underlyingError());
        } catch (const platform::net::URLError& urlError) {
            EXPECT_EQ(urlError.urlCode(), platform::net::URLErrorCode::badServerResponse);
        }
    }
}
