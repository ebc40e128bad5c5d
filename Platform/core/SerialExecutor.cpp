#include "Platform/core/SerialExecutor.hpp"

namespace platform::core {

namespace {
thread_local const SerialExecutor* tCurrentSerial = nullptr;
}

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string label, Executor& target) {
    return std::shared_ptr<SerialExecutor>(new SerialExecutor(std::move(label), target.shared()));
}

SerialExecutor::SerialExecutor(std::string label, std::shared_ptr<Executor> target)
    : label_(std::move(label)), target_(std::move(target)) {}

void SerialExecutor::post(Work work) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (!scheduled_) {
            scheduled_ = true;
            schedule = true;
        }
    }
    if (schedule) {
        auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
        target_->post([self] { self->drain(); });
    }
}

bool SerialExecutor::isCurrent() const {
    return tCurrentSerial == this;
}

void SerialExecutor::drain() {
    const SerialExecutor* outer = tCurrentSerial;
    tCurrentSerial = this;
    for (std::size_t i = 0; i < kBatch; ++i) {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                scheduled_ = false;
                tCurrentSerial = outer;
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        if (work) {
            try {
                work();
            } catch (...) {
                // Let the error reach whoever runs the target, but keep this executor going:
                // the rest of the queue runs in a later turn.
                tCurrentSerial = outer;
                auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
                target_->post([self] { self->drain(); });
                throw;
            }
        }
    }
    tCurrentSerial = outer;
    // More is waiting: give the target's other work a turn, then carry on. scheduled_ stays true,
    // so nobody else schedules a second drain meanwhile.
    auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
    target_->post([self] { self->drain(); });
}

} // namespace platform::core
