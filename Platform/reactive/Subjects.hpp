#pragma once

// Subjects: publishers that code sends values into. Copies of a subject share it (subjects are
// reference types); a subscription keeps the subject's core alive.

#include "Platform/reactive/Publisher.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace platform::reactive {

namespace detail {

/// The subscribers of a subject and its completion. Values are sent outside the lock, to a copy
/// of the list, so a subscriber may subscribe, cancel or send from inside its handler.
template <class T> class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    struct Entry {
        Subscriber<T> subscriber;
        std::shared_ptr<std::atomic<bool>> active;
    };

    /// Adds a subscriber; `onAdded` runs under the lock (the current value's snapshot is taken
    /// there). Returns 0 when the subject completed already (the subscriber got the completion).
    AnyCancellable add(Subscriber<T> subscriber,
                       const std::function<void(const Subscriber<T>&)>& first = {}) {
        std::unique_lock lock(mutex_);
        if (completion_) {
            auto completion = *completion_;
            lock.unlock();
            subscriber.complete(completion);
            return AnyCancellable();
        }
        auto id = nextId_++;
        auto active = std::make_shared<std::atomic<bool>>(true);
        // The first value goes to the stored subscriber itself, not to a copy, so a handler that
        // keeps state of its own (a mutable lambda) sees it and every later value alike.
        auto entry = std::make_shared<const Entry>(Entry{std::move(subscriber), active});
        entries_.emplace(id, entry);
        lock.unlock();
        if (first) {
            first(entry->subscriber);
        }
        std::weak_ptr<SubjectCore> weak = this->shared_from_this();
        return AnyCancellable([weak, id, active] {
            active->store(false);
            if (auto core = weak.lock()) {
                core->remove(id);
            }
        });
    }

    void send(const T& value) {
        for (auto& entry : snapshot()) {
            if (entry->active->load()) {
                entry->subscriber.receive(value);
            }
        }
    }

    void complete(const Completion& completion) {
        std::map<std::uint64_t, std::shared_ptr<const Entry>> entries;
        {
            std::lock_guard lock(mutex_);
            if (completion_) {
                return;
            }
            completion_ = completion;
            entries.swap(entries_);
        }
        for (auto& [id, entry] : entries) {
            if (entry->active->exchange(false)) {
                entry->subscriber.complete(completion);
            }
        }
    }

    bool isCompleted() const {
        std::lock_guard lock(mutex_);
        return completion_.has_value();
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        entries_.erase(id);
    }

    std::vector<std::shared_ptr<const Entry>> snapshot() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<const Entry>> copy;
        copy.reserve(entries_.size());
        for (auto& [id, entry] : entries_) {
            copy.push_back(entry);
        }
        return copy;
    }

    mutable std::mutex mutex_; // guards entries_, nextId_, completion_
    std::map<std::uint64_t, std::shared_ptr<const Entry>> entries_;
    std::uint64_t nextId_ = 1;
    std::optional<Completion> completion_;
};

} // namespace detail

/// Passes every value sent to the subscribers present at that moment.
template <class T> class PassthroughSubject {
public:
    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    void send(const T& value) const { core_->send(value); }
    /// Ends the subject: subscribers get the completion, later subscribers get it at once, later
    /// values are dropped.
    void send(const Completion& completion) const { core_->complete(completion); }
    void sendFinished() const { core_->complete(Completion::finished()); }

    AnyPublisher<T> eraseToAnyPublisher() const {
        auto core = core_;
        return AnyPublisher<T>([core](Subscriber<T> subscriber) { return core->add(std::move(subscriber)); });
    }
    AnyCancellable sink(std::function<void(const T&)> onValue) const {
        return eraseToAnyPublisher().sink(std::move(onValue));
    }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

/// Holds a current value: a new subscriber gets it at once, then every value sent. The value is
/// kept as one shared immutable object, so a reader can hold it without copying it (`shared()`)
/// and a sender can take back the value it replaced (`exchange`) to let it go where it likes.
template <class T> class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T initial)
        : state_(std::make_shared<State>(std::make_shared<const T>(std::move(initial)))),
          core_(std::make_shared<detail::SubjectCore<T>>()) {}

    T value() const { return *shared(); }
    /// The current value itself, shared: it never changes, a later send replaces it.
    std::shared_ptr<const T> shared() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    /// Stores `value`, then sends it to the subscribers.
    void send(const T& value) const { exchange(T(value)); }
    void send(T&& value) const { exchange(std::move(value)); }
    /// Stores `value` (moved in, not copied), sends it to the subscribers and returns the value
    /// it replaced; the last reference to that one goes wherever the caller lets it go.
    std::shared_ptr<const T> exchange(T value) const {
        auto fresh = std::make_shared<const T>(std::move(value));
        std::shared_ptr<const T> old;
        {
            std::lock_guard lock(state_->mutex);
            old = std::exchange(state_->value, fresh);
        }
        core_->send(*fresh);
        return old;
    }
    void send(const Completion& completion) const { core_->complete(completion); }

    AnyPublisher<T> eraseToAnyPublisher() const {
        auto core = core_;
        auto state = state_;
        return AnyPublisher<T>([core, state](Subscriber<T> subscriber) {
            return core->add(std::move(subscriber), [state](const Subscriber<T>& added) {
                std::shared_ptr<const T> current;
                {
                    std::lock_guard lock(state->mutex);
                    current = state->value;
                }
                added.receive(*current);
            });
        });
    }
    AnyCancellable sink(std::function<void(const T&)> onValue) const {
        return eraseToAnyPublisher().sink(std::move(onValue));
    }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    struct State {
        explicit State(std::shared_ptr<const T> initial) : value(std::move(initial)) {}
        std::mutex mutex; // guards value (the pointer; what it points to never changes)
        std::shared_ptr<const T> value;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

/// The change notice of an observable object: one Void per change.
using ObservableObjectPublisher = PassthroughSubject<Void>;

} // namespace platform::reactive
