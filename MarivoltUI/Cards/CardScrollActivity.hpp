#pragma once

// A scrolling container telling the cards inside that it scrolls. `cardScrollHoverPause(view)`
// (also `pausesCardHoverWhileScrolling`) wraps a view holding a scroll view: while that scroll
// view's phase is anything but idle, the content's environment says the container is scrolling
// (`cardContainerIsScrolling`, which the cards' hover tracking reads to pause), the flag is
// published upwards (`CardContainerIsScrollingPreferenceKey`) and the process-wide count of
// scrolling containers (`CardPromotionScrollState`) holds one for it. `cardScrollActivityReporter`
// only publishes and counts, leaving the content's environment alone. A container that goes while
// scrolling gives its count back.

#include "Platform/declarative/Declarative.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace marivolt {

struct CardContainerIsScrollingKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};
bool cardContainerIsScrolling(const platform::declarative::EnvironmentValues& environment);
void setCardContainerIsScrolling(platform::declarative::EnvironmentValues& environment, bool scrolling);

// True when any container below scrolls (the rest is not asked for once one is).
struct CardContainerIsScrollingPreferenceKey {
    using Value = bool;
    static bool defaultValue() { return false; }
    template <class Next> static void reduce(bool& value, Next next) {
        if (!value)
            value = next();
    }
};

// How many card containers scroll now. Every read and write holds `lock`.
class CardPromotionScrollState {
public:
    static CardPromotionScrollState& shared();

    std::mutex lock;
    int scrollingContainerCount = 0; // never below 0

    // One container started (true) or stopped (false) scrolling.
    void containerScrolling(bool scrolling);
    int count();

private:
    CardPromotionScrollState() = default;
};

struct CardScrollActivityContainer : platform::declarative::View<CardScrollActivityContainer> {
    bool pausesDescendants = true;
    std::optional<std::string> diagnosticsName;
    platform::declarative::AnyView content;
    platform::declarative::State<bool> isScrolling{false, "isScrolling"};

    CardScrollActivityContainer(bool pauses, std::optional<std::string> name,
                                platform::declarative::AnyView wrapped)
        : pausesDescendants(pauses), diagnosticsName(std::move(name)), content(std::move(wrapped)) {}

    // A parent evaluated again that wraps the very content it wrapped before (the same
    // description, not an equal one) hands the container nothing new: the container's wrappers
    // stay, and its content takes only what its environment changed.
    bool operator==(const CardScrollActivityContainer& other) const {
        return pausesDescendants == other.pausesDescendants && diagnosticsName == other.diagnosticsName &&
               content.description() == other.content.description();
    }

    platform::declarative::AnyView body() const;

    // Moves the container to `scrolling`, adjusting the shared count once per change.
    static void setScrolling(const platform::declarative::State<bool>& isScrolling, bool scrolling);
};

platform::declarative::AnyView cardScrollHoverPause(platform::declarative::AnyView view);
inline platform::declarative::AnyView pausesCardHoverWhileScrolling(platform::declarative::AnyView view) {
    return cardScrollHoverPause(std::move(view));
}
platform::declarative::AnyView cardScrollActivityReporter(platform::declarative::AnyView view);

} // namespace marivolt
