#pragma once

#include "Platform/core/Executor.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <deque>
#include <mutex>

namespace platform::core {

/// Runs posted work one item at a time, in the order posted, on a target executor (the shared
/// pool by default). It is the home of an actor's state: state touched only from work on one
/// serial executor needs no lock. Work items never overlap, even when they run on different
/// threads of the pool; each one sees everything the previous one wrote.
class SerialExecutor final : public Executor {
public:
    static std::shared_ptr<SerialExecutor> make(std::string label, Executor& target = ThreadPool::shared());

    void post(Work work) override;
    bool isCurrent() const override;
    std::string label() const override { return label_; }

private:
    SerialExecutor(std::string label, std::shared_ptr<Executor> target);
    void drain();

    /// Items run per turn on the target before the executor yields it to other work.
    static constexpr std::size_t kBatch = 64;

    std::string label_;
    std::shared_ptr<Executor> target_;
    std::mutex mutex_; // guards queue_ and scheduled_
    std::deque<Work> queue_;
    bool scheduled_ = false;
};

} // namespace platform::core
