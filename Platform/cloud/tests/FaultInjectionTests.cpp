/*
 * Plants faults through the container's faults() and checks how they surface: as an Error thrown
 * from direct database and container calls, or as the error handed to an operation's completion
 * block. The order matters, since a fault has to be planted before the call meant to meet it.
 * Counted faults are used up by the calls they hit, while a fault set on a single record stays in
 * force until reset().
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/Operations.hpp"

using namespace cloudtest;

namespace {

class FaultInjectionTests : public CloudFixture {};
CLOUD_ENGINES(FaultInjectionTests);

TEST_P(FaultInjectionTests, EveryErrorCodeCanBeInjectedIntoEveryKindOfCall) {
    // The fetch and the query below need a working store with this record in it, because each call
    // must succeed once its fault is used up.
    saved("Marivolt", "a", {});
    struct Call {
        CallKind kind;
        std::function<void()> run;
    };
    const Call calls[] = {
        {CallKind::fetch, [&] { database().record(RecordID("a")); }},
        {CallKind::query, [&] { database().records(Query("Marivolt", Predicate())); }},
        {CallKind::modify, [&] { database().save(*Record::make("Marivolt")); }},
        {CallKind::accountStatus, [&] { container->accountStatus(); }},
        {CallKind::userRecordID, [&] { container->userRecordID(); }},
    };
    // Walks the numeric codes from first to last. The result of codeFromValue is dereferenced
    // unchecked, so each number in the range has to stand for a code.
    for (int value = Error::kFirstCode; value <= Error::kLastCode; ++value) {
        auto code = *Error::codeFromValue(value);
        for (const auto& call : calls) {
            // The third part is left as nullopt, so the description is expected to be the code's
            // default text, while the 2.5 seconds and the user info must come back unchanged.
            container->faults().failNext(1, {code, 2.5, std::nullopt, {{"ServerErrorDescription", "detail"}}},
                                         call.kind);
            try {
                call.run();
                // ADD_FAILURE notes the failure and goes on, where FAIL would leave the test and
                // hide the remaining codes and calls.
                ADD_FAILURE() << Error::codeName(code) << " not raised for " << callKindName(call.kind);
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), code);
                EXPECT_EQ(error.codeValue(), value);
                EXPECT_EQ(error.retryAfterSeconds(), 2.5);
                EXPECT_EQ(error.userInfo().at("ServerErrorDescription"), "detail");
                EXPECT_EQ(error.localizedDescription(), Error::defaultDescription(code));
            }
            // The fault is used up: the same call succeeds again.
            EXPECT_NO_THROW(call.run()) << Error::codeName(code) << " " << callKindName(call.kind);
        }
    }
}

TEST_P(FaultInjectionTests, FaultsAimAtTheirKindAndCountDown) {
    saved("Marivolt", "a", {});
    container->faults().failNext(2, Error::Code::requestRateLimited, CallKind::query);
    EXPECT_NO_THROW(database().record(RecordID("a"))); // a fetch is not aimed at
    EXPECT_THROW(database().records(Query("Marivolt", Predicate())), Error);
    EXPECT_THROW(database().records(Query("Marivolt", Predicate())), Error);
    EXPECT_NO_THROW(database().records(Query("Marivolt", Predicate())));
    // Failed calls count too: two queries that threw and one that passed make 3. Saving the record
    // at the start adds nothing to the fetch count.
    EXPECT_EQ(container->faults().callCount(CallKind::query), 3);
    EXPECT_EQ(container->faults().callCount(CallKind::fetch), 1);

    // A failure planted behind passing calls lets those through first, counting its kind only.
    container->faults().failAfter(1, 1, Error::Code::zoneBusy, CallKind::query);
    // This fetch leaves the planted sequence untouched; the first query then spends the one pass,
    // the second meets the one failure and the third finds nothing left.
    EXPECT_NO_THROW(database().record(RecordID("a")));
    EXPECT_NO_THROW(database().records(Query("Marivolt", Predicate())));
    EXPECT_THROW(database().records(Query("Marivolt", Predicate())), Error);
    EXPECT_NO_THROW(database().records(Query("Marivolt", Predicate())));
}

TEST_P(FaultInjectionTests, DelaysBeyondTheRequestTimeoutFailAsTimeouts) {
    saved("Marivolt", "a", {});
    OperationConfiguration interactive{15, 30};
    container->faults().delayNext(1, 3);
    EXPECT_NO_THROW(database().record(RecordID("a"), interactive));
    container->faults().delayNext(1, 20);
    try {
        database().record(RecordID("a"), interactive);
        FAIL() << "expected a time-out";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::networkFailure);
        EXPECT_EQ(error.localizedDescription(), "The request timed out.");
    }
    // The resource time-out bounds the request too.
    container->faults().delayNext(1, 40);
    EXPECT_THROW(database().record(RecordID("a"), OperationConfiguration{60, 30}), Error);
    // The recorded waits show where each delay was cut: 3 is below 15 and waited in full, 20 stops
    // at the request's 15, and 40 stops at the smaller of 60 and 30.
    EXPECT_EQ(sleeps, (std::vector<double>{3, 15, 30}));
}

TEST_P(FaultInjectionTests, SingleRecordsCanFailOrVanishInFetchesAndQueries) {
    for (auto name : {"a", "b", "c"})
        saved("Marivolt", name, {});
    // A failed record keeps its place in the results with an error instead of a record; a dropped
    // one leaves no entry at all. So three saved records give two results.
    container->faults().failRecord(RecordID("b"), Error::Code::permissionFailure);
    container->faults().dropRecord(RecordID("c"));
    auto response = database().records(Query("Marivolt", Predicate()));
    ASSERT_EQ(response.matchResults.size(), 2u);
    EXPECT_TRUE(response.matchResults[0].second.record);
    EXPECT_EQ(response.matchResults[1].second.error->code(), Error::Code::permissionFailure);
    auto fetched = database().records({RecordID("a"), RecordID("b"), RecordID("c")});
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[1].first, RecordID("b"));

    // Through an operation, the failed record makes the whole fetch a partial failure.
    auto operation =
        std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("a"), RecordID("b")});
    ErrorPtr completion;
    operation->fetchRecordsResultBlock = [&](const ErrorPtr& error) { completion = error; };
    database().add(operation);
    // The block writes to a local of this test, so the operation has to be finished before
    // completion is read or goes out of scope.
    database().waitUntilIdle();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Error::Code::partialFailure);
    EXPECT_EQ(completion->partialErrors().at(RecordID("b"))->code(), Error::Code::permissionFailure);

    // Both record faults held for the query, the fetch and the operation above; only the reset
    // brings all three records back.
    container->faults().reset();
    EXPECT_EQ(database().records(Query("Marivolt", Predicate())).matchResults.size(), 3u);
}

TEST_P(FaultInjectionTests, InjectedFailuresReachOperationCompletions) {
    // Without a kind the fault is not aimed, so it hits the next call, here the operation's query.
    // It is planted before add(), as the operation may start right then.
    container->faults().failNext(1, Error::Code::zoneBusy);
    auto operation = std::make_shared<QueryOperation>(Query("Marivolt", Predicate()));
    ErrorPtr completion;
    bool matched = false;
    operation->recordMatchedBlock = [&](const RecordID&, const RecordResult&) { matched = true; };
    operation->queryResultBlock = [&](const std::optional<QueryCursor>&, const ErrorPtr& error) {
        completion = error;
    };
    database().add(operation);
    database().waitUntilIdle();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Error::Code::zoneBusy);
    EXPECT_FALSE(matched);
}

} // namespace
