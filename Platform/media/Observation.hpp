#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::media {

// The token of one observation of a media object's property or event. The observation lasts
// until invalidate() or the token's destruction, whichever comes first.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> canceller) : canceller_(std::move(canceller)) {}
    Observation(Observation&& other) noexcept : canceller_(std::exchange(other.canceller_, {})) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            invalidate();
            canceller_ = std::exchange(other.canceller_, {});
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { invalidate(); }

    void invalidate() {
        if (auto c = std::exchange(canceller_, {})) {
            c();
        }
    }
    bool isValid() const { return static_cast<bool>(canceller_); }

private:
    std::function<void()> canceller_;
};

// The observers of one property or event. Observers are called in the order they were added, on
// the thread that notifies (the owner's executor); one may invalidate itself or others, or add
// new ones, while being called.
template <class... Args> class ObserverList {
public:
    using Callback = std::function<void(Args...)>;

    Observation add(Callback callback) {
        std::uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
        }
        std::weak_ptr<State> weak = state_;
        return Observation([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->callbacks.erase(id);
            }
        });
    }

    void notify(Args... args) const {
        std::map<std::uint64_t, std::shared_ptr<Callback>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot = state_->callbacks;
        }
        for (auto& [id, callback] : snapshot) {
            bool stillThere;
            {
                std::lock_guard lock(state_->mutex);
                stillThere = state_->callbacks.count(id) != 0;
            }
            if (stillThere) {
                (*callback)(args...);
            }
        }
    }

    bool isEmpty() const {
        std::lock_guard lock(state_->mutex);
        return state_->callbacks.empty();
    }

private:
    struct State {
        std::mutex mutex; // guards nextId and callbacks
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace platform::media
