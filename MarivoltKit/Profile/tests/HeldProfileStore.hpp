#pragma once

#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace profiletest {

// A profile store whose answers the test holds back. A user-identifier request waits in
// `heldUsers` until the test answers it; with `holdsFetches`, a profile fetch asks the live store
// (when there is one) and then waits in `heldFetches` before it hands its outcome back. Without
// holding, the user request asks the live store, or answers `user` without one. Creating and
// saving go to the live store. Use on the main executor.
class HeldProfileStore final : public marivolt::UserProfileCloudStore {
public:
    using RecordID = platform::cloud::RecordID;
    template <class T> using Task = platform::core::Task<T>;
    template <class T> using Continuation = platform::core::Continuation<T>;

    explicit HeldProfileStore(std::shared_ptr<marivolt::LiveUserProfileCloudStore> live = nullptr)
        : live_(std::move(live)) {}

    bool canWrite = true;
    bool holdsUsers = true;
    bool holdsFetches = false;
    std::string user = "_ada";
    int userRequests = 0;
    int fetchRequests = 0;
    std::deque<Continuation<RecordID>> heldUsers;
    std::deque<Continuation<void>> heldFetches;
    // Answered by a fetch of that record name instead of asking the live store.
    std::map<std::string, RecordPtr> forgedRecords;
    // Runs before each save reaches the live store; what it throws is the save's failure.
    std::function<void(const RecordPtr&)> beforeSave;
    int saveRequests = 0;

    // Answers the oldest held user request; runs the main executor until it is idle.
    void answerUser(const std::string& name) {
        settle([&](auto& c) { c.resume(RecordID(name)); });
    }
    void failUser(std::exception_ptr error) {
        settle([&](auto& c) { c.resumeThrowing(error); });
    }
    // Lets the oldest held fetch go on.
    void releaseFetch() {
        if (heldFetches.empty())
            throw std::logic_error("no fetch is held");
        auto next = heldFetches.front();
        heldFetches.pop_front();
        next.resume();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    bool canWriteUserProfile() const override { return canWrite && (!live_ || live_->canWriteUserProfile()); }

    Task<RecordID> fetchUserRecordID() override {
        ++userRequests;
        if (!holdsUsers) {
            if (live_)
                co_return co_await live_->fetchUserRecordID();
            co_return RecordID(user);
        }
        auto hold = [this](Continuation<RecordID> continuation) { heldUsers.push_back(continuation); };
        co_return co_await platform::core::withContinuation<RecordID>(hold);
    }

    Task<RecordPtr> fetchProfileRecord(std::string recordName) override {
        ++fetchRequests;
        RecordPtr record;
        std::exception_ptr failure;
        try {
            if (auto forged = forgedRecords.find(recordName); forged != forgedRecords.end())
                record = forged->second;
            else if (!live_)
                throw std::logic_error("no live store");
            else
                record = co_await live_->fetchProfileRecord(recordName);
        } catch (...) {
            failure = std::current_exception();
        }
        if (holdsFetches) {
            auto hold = [this](Continuation<void> continuation) { heldFetches.push_back(continuation); };
            co_await platform::core::withContinuation<void>(hold);
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return record;
    }

    Task<RecordPtr> createProfile(std::string userRecordName, RecordPtr seed,
                                  EnsureCurrent ensureCurrent) override {
        co_return co_await liveStore().createProfile(std::move(userRecordName), std::move(seed),
                                                     std::move(ensureCurrent));
    }
    Task<RecordPtr> fetchOrCreateProfile(std::string userRecordName, RecordPtr seed) override {
        co_return co_await liveStore().fetchOrCreateProfile(std::move(userRecordName), std::move(seed));
    }
    Task<RecordPtr> saveProfileRecord(RecordPtr record) override {
        ++saveRequests;
        if (beforeSave)
            beforeSave(record);
        co_return co_await liveStore().saveProfileRecord(std::move(record));
    }

private:
    marivolt::LiveUserProfileCloudStore& liveStore() {
        if (!live_)
            throw std::logic_error("no live store");
        return *live_;
    }
    template <class F> void settle(F answer) {
        if (heldUsers.empty())
            throw std::logic_error("no user request is held");
        auto next = heldUsers.front();
        heldUsers.pop_front();
        answer(next);
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    std::shared_ptr<marivolt::LiveUserProfileCloudStore> live_;
};

} // namespace profiletest
