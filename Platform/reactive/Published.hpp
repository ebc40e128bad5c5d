#pragma once

#include "Platform/reactive/Subjects.hpp"

namespace platform::reactive {

/// An observable property. Reading gives the current value; setting stores it and then publishes
/// it. publisher() (the other platform's `$property`) gives the current value at once on
/// subscribing, then every value set, equal or not.
///
/// Unlike the other platform, which publishes before the new value is stored, subscribers here
/// run after the store: a subscriber that reads the property sees the value it was given.
/// Base of an observable object: `objectWillChange` sends before any of its published properties
/// made with `Published(owner, initial)` changes (the other platform's observable-object change
/// publisher), so an observer of the whole object hears of every change.
class ObservableObject {
public:
    ObservableObjectPublisher objectWillChange;

protected:
    ObservableObject() = default;
    ~ObservableObject() = default;
};

template <class T> class Published {
public:
    Published() : subject_(T{}) {}
    explicit Published(T initial) : subject_(std::move(initial)) {}
    /// A property of `owner`: each set first sends the owner's objectWillChange.
    Published(ObservableObject& owner, T initial)
        : subject_(std::move(initial)), willChange_(owner.objectWillChange) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const { return subject_.value(); }
    T operator*() const { return get(); }
    /// The current value without a copy: shared and immutable (a later set replaces it).
    std::shared_ptr<const T> shared() const { return subject_.shared(); }
    void set(const T& value) { exchange(T(value)); }
    void set(T&& value) { exchange(std::move(value)); }
    /// Sets `value` (moved in) and returns the value it replaced, so that a large one can be let
    /// go elsewhere than here (its last reference, unless a reader still shares it).
    std::shared_ptr<const T> exchange(T value) {
        if (willChange_) {
            willChange_->send(Void{});
        }
        return subject_.exchange(std::move(value));
    }
    Published& operator=(const T& value) {
        set(value);
        return *this;
    }
    Published& operator=(T&& value) {
        set(std::move(value));
        return *this;
    }

    AnyPublisher<T> publisher() const { return subject_.eraseToAnyPublisher(); }

    /// Keeps `subscription` for as long as this property lives (used by assign(to:)).
    void keep(AnyCancellable subscription) {
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(subscription));
    }

private:
    CurrentValueSubject<T> subject_;
    std::optional<ObservableObjectPublisher> willChange_; // a shared handle to the owner's publisher
    std::mutex mutex_;                                    // guards kept_
    Cancellables kept_;
};

template <class T> void AnyPublisher<T>::assign(Published<T>& property) const {
    property.keep(sink([&property](const T& value) { property.set(value); }));
}

} // namespace platform::reactive
