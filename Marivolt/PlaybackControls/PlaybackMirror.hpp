#pragma once

// How the playback views keep copies of the player manager's published values as view state:
// each subscription writes its state only when the delivered value differs from the one held, so
// an unchanged publication leaves the view alone. The subscriptions live in a `Subscriptions`
// object of the view's storage, made while the view is shown and dropped when it goes.

#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

namespace marivolt {

class PlaybackSubscriptions final : public platform::reactive::ObservableObject {
public:
    platform::reactive::Cancellables list;
};

// Writes the publisher's values into `state`, each only when it differs from the held value.
template <class T>
void mirrorInto(platform::reactive::AnyPublisher<T> publisher, platform::declarative::State<T> state,
                platform::reactive::Cancellables& into) {
    into.push_back(publisher.sink([state](const T& value) {
        if (!(state.get() == value))
            state.set(value);
    }));
}

} // namespace marivolt
