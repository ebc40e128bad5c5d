/*
 * Checks that the task-returning wrappers around the database and container give the same values
 * and errors as the direct calls. Each task is started on the shared thread pool while the test
 * thread blocks for its result, so the steps run strictly one after another.
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/AsyncDatabase.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <chrono>

using namespace cloudtest;
namespace core = platform::core;

namespace {

class AsyncDatabaseTests : public CloudFixture {
protected:
    // A timeout is only a recorded failure, and result() is still called. An error raised inside
    // the task comes out of here as an exception.
    template <class T> T await(core::Task<T> task) {
        auto handle = core::spawn(core::ThreadPool::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(std::chrono::seconds(10)));
        return handle.result();
    }
};
CLOUD_ENGINES(AsyncDatabaseTests);

TEST_P(AsyncDatabaseTests, TasksAnswerWithTheResultsAndErrorsOfTheCalls) {
    auto record = Record::make("Marivolt", RecordID("a"));
    record->setValue("title", "Dunes");
    auto stored = await(saveRecord(database(), record));
    EXPECT_EQ(*stored->valueForKey("title")->string(), "Dunes");
    EXPECT_EQ(*await(fetchRecord(database(), RecordID("a")))->valueForKey("title")->string(), "Dunes");
    auto page = await(
        queryRecords(database(), Query("Marivolt", Predicate::fromFormat("title BEGINSWITH %@", {"Du"}))));
    EXPECT_EQ(names(page), (std::vector<std::string>{"a"}));
    EXPECT_EQ(await(accountStatus(*container)), AccountStatus::available);
    EXPECT_EQ(await(userRecordID(*container)), RecordID("_localUser"));
    try {
        await(fetchRecord(database(), RecordID("missing")));
        FAIL() << "expected unknownItem";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::unknownItem);
    }
    // Armed only now, because the one failure would otherwise hit the successful status check
    // above.
    container->faults().failNext(1, Error::Code::serviceUnavailable, CallKind::accountStatus);
    EXPECT_THROW(await(accountStatus(*container)), Error);
}

} // namespace
