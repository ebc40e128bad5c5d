#pragma once

// A small base for observable view models, their subscription operations (the current value at
// once, later values at most every 50 ms on the main executor), and WithState, a view keeping a
// piece of view state in step with a publisher while its content edits it.

#include "PelwarnCore/Declarative/Bindings.hpp"

#include <memory>
#include <type_traits>

namespace pelwarn {

// The later values' window of the view-model operations.
inline constexpr platform::core::Clock::Duration viewModelThrottle = std::chrono::milliseconds(50);

// Base of view models: observable, with the set of subscription tokens the operations below
// store theirs in. Made through makeViewModel, which calls setup() once the object is built (a
// base constructor cannot reach a subclass's override), so setup() sees `cancellables` empty.
class ViewModel : public platform::reactive::ObservableObject,
                  public std::enable_shared_from_this<ViewModel> {
public:
    virtual ~ViewModel() = default;
    platform::reactive::Cancellables cancellables;

    // The hook subclasses override; empty here.
    virtual void setup() {}

    // Both paths: the publisher's first value at once (where it emits), then every later value,
    // the latest of each 50 ms window, on the main executor. Each path's token goes into
    // `cancellables`, the first-value path first.
    template <class T, class F> void observe(platform::reactive::AnyPublisher<T> publisher, F handler) {
        subscribe<T>(std::move(publisher), false, [handler](const T& value) { handler(value); });
    }
    // The same; the later values also skip one equal to the previous one that passed the window.
    template <class T, class F>
    void observeDistinct(platform::reactive::AnyPublisher<T> publisher, F handler) {
        subscribe<T>(std::move(publisher), true, [handler](const T& value) { handler(value); });
    }
    // Writes each delivered value into `member` of this view model (held weakly: nothing happens
    // once it is gone), after sending objectWillChange.
    template <class T, class Self, class M>
    void assign(platform::reactive::AnyPublisher<T> publisher, M Self::*member) {
        assignTransformed<T>(std::move(publisher), member, [](const T& value) { return value; });
    }
    template <class T, class Self, class M, class F>
    void assign(platform::reactive::AnyPublisher<T> publisher, M Self::*member, F transform) {
        assignTransformed<T>(std::move(publisher), member, std::move(transform));
    }
    template <class T, class Self, class M>
    void assignDistinct(platform::reactive::AnyPublisher<T> publisher, M Self::*member) {
        auto weak = weakSelf<Self>();
        subscribe<T>(std::move(publisher), true,
                     [weak, member](const T& value) { write(weak, member, value); });
    }
    // A binding reading `member` and writing through `set`; no subscription.
    template <class Self, class M, class F>
    platform::declarative::Binding<M> binding(M Self::*member, F set) {
        auto weak = weakSelf<Self>();
        return platform::declarative::Binding<M>::make(
            [weak, member] {
                auto self = weak.lock();
                return self ? M((*self).*member) : M{};
            },
            std::function<void(const M&)>(std::move(set)));
    }

    // The clock the windows are timed on (the default clock unless a test gives another).
    platform::core::Clock* clock = &platform::core::defaultClock();

protected:
    ViewModel() = default;

private:
    template <class Self> std::weak_ptr<Self> weakSelf() {
        return std::static_pointer_cast<Self>(shared_from_this());
    }
    template <class Self, class M, class V>
    static void write(const std::weak_ptr<Self>& weak, M Self::*member, const V& value) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->objectWillChange.send(platform::reactive::Void{});
        if constexpr (requires { ((*self).*member).set(value); }) {
            ((*self).*member).set(value);
        } else {
            (*self).*member = value;
        }
    }
    template <class T, class Self, class M, class F>
    void assignTransformed(platform::reactive::AnyPublisher<T> publisher, M Self::*member, F transform) {
        auto weak = weakSelf<Self>();
        subscribe<T>(std::move(publisher), false,
                     [weak, member, transform](const T& value) { write(weak, member, transform(value)); });
    }
    template <class T>
    void subscribe(platform::reactive::AnyPublisher<T> publisher, bool distinct,
                   std::function<void(const T&)> deliver) {
        std::move(firstOnly(publisher).sink(deliver)).store(cancellables);
        auto later = throttleLatestAfterSubscription(publisher.dropFirst(), viewModelThrottle,
                                                     platform::core::MainExecutor::shared(), *clock);
        if (distinct) {
            later = later.removeDuplicates();
        }
        std::move(later.sink(deliver)).store(cancellables);
    }
};

// Makes a view model and runs its setup() once.
template <class VM, class... Args> std::shared_ptr<VM> makeViewModel(Args&&... args) {
    static_assert(std::is_base_of_v<ViewModel, VM>);
    auto model = std::make_shared<VM>(std::forward<Args>(args)...);
    model->setup();
    return model;
}

// A view over a piece of state: the content edits it through a binding (each edit is handed to
// `set`), and the publisher's values replace it (without reaching `set`): the first at once,
// then the latest of each 100 ms on the main executor.
template <class T> struct WithState : platform::declarative::View<WithState<T>> {
    platform::declarative::State<T> value;
    std::optional<platform::reactive::AnyPublisher<T>> publisher;
    std::function<platform::declarative::AnyView(platform::declarative::Binding<T>)> content;
    std::function<void(const T&)> set;
    platform::core::Clock* clock = &platform::core::defaultClock();

    WithState(T initial, std::optional<platform::reactive::AnyPublisher<T>> p,
              std::function<void(const T&)> s,
              std::function<platform::declarative::AnyView(platform::declarative::Binding<T>)> c)
        : value(std::move(initial), "value"), publisher(std::move(p)), content(std::move(c)),
          set(std::move(s)) {}

    platform::declarative::AnyView body() const {
        auto state = value;
        auto told = set;
        auto edits = platform::declarative::Binding<T>(
            [state] { return *state; },
            [state, told](const T& next, const platform::declarative::Transaction&) {
                state.set(next);
                if (told) {
                    told(next);
                }
            });
        return onReceive<T>(content(edits), publisher, state.binding(), std::chrono::milliseconds(100),
                            platform::core::MainExecutor::shared(), *clock);
    }
};

} // namespace pelwarn
