#pragma once

// A scrolling container telling the cards inside that it scrolls. `cardScrollHoverPause(view)`
// (also `pausesCardHoverWhileScrolling`) wraps a view holding a scroll view: while that scroll
// view's phase is anything but idle, the content's environment says the container is scrolling
// (`cardContainerIsScrolling`, which the cards' hover tracking reads to pause), the flag is
// published upwards (`CardContainerIsScrollingPreferenceKey`) and the process-wide count of
// scrolling containers (`CardPromotionScrollState`) holds one for it. `cardScrollActivityReporter`
// only publishes and counts, leaving the content's environment alone. A container that goes while
// scrolling gives its count back.
//
// The pausing container does not hand its phase down as a value: it sets over its content, once,
// the object holding it (`CardScrollActivity`, `CardScrollActivityKey`) and `cardContainerIsScrolling`
// false, so a change of phase walks none of the content's views and evaluates only those that read
// it (`CardContainerScrolling`, which observes the object). `MARIVOLT_SCROLL_ACTIVITY_IN_ENVIRONMENT=1`
// sets the flag itself over the content at each change, as before.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marivolt {

struct CardContainerIsScrollingKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};
// The scroll phase of one pausing container (true while not idle), observed by its content's readers.
class CardScrollActivity : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<bool> isScrolling{*this, false};
};
// The activity of the innermost pausing container around a view (none outside any).
struct CardScrollActivityKey {
    using Value = std::shared_ptr<CardScrollActivity>;
    static Value defaultValue() { return nullptr; }
};

// Whether the innermost card container around a view scrolls: the flag set over it, or the phase of
// the container's activity.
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

// A view's field that reads `cardContainerIsScrolling` where the view is bound (`*field`): it
// declares the flag and the activity as environment values it depends on, and observes the
// activity, so the view is evaluated again when the container's phase changes, and it alone.
class CardContainerScrolling {
public:
    CardContainerScrolling() = default;
    CardContainerScrolling(const CardContainerScrolling& other);
    CardContainerScrolling& operator=(const CardContainerScrolling& other);

    bool get() const { return *flag_ || (activity_ && activity_->isScrolling.get()); }
    bool operator*() const { return get(); }
    bool operator==(const CardContainerScrolling&) const { return true; }

private:
    void bind();

    platform::declarative::Environment<CardContainerIsScrollingKey> flag_;
    std::shared_ptr<CardScrollActivity> activity_;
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
    platform::declarative::StateObject<CardScrollActivity> activity{
        [] { return std::make_shared<CardScrollActivity>(); }};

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
    static void setScrolling(const platform::declarative::State<bool>& isScrolling,
                             const std::shared_ptr<CardScrollActivity>& activity, bool scrolling);
    // Set to 1, the container sets `cardContainerIsScrolling` over its content at each change
    // (every view below is walked to take it) rather than the activity once.
    static constexpr const char* flagInEnvironmentKey = "MARIVOLT_SCROLL_ACTIVITY_IN_ENVIRONMENT";
    static bool flagInEnvironment();
};

platform::declarative::AnyView cardScrollHoverPause(platform::declarative::AnyView view);
inline platform::declarative::AnyView pausesCardHoverWhileScrolling(platform::declarative::AnyView view) {
    return cardScrollHoverPause(std::move(view));
}
platform::declarative::AnyView cardScrollActivityReporter(platform::declarative::AnyView view);

} // namespace marivolt
