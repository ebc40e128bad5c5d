#include "MarivoltUI/Cards/CardScrollActivity.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

bool cardContainerIsScrolling(const declarative::EnvironmentValues& environment) {
    return environment.get<CardContainerIsScrollingKey>();
}

void setCardContainerIsScrolling(declarative::EnvironmentValues& environment, bool scrolling) {
    environment.set<CardContainerIsScrollingKey>(scrolling);
}

CardPromotionScrollState& CardPromotionScrollState::shared() {
    static CardPromotionScrollState* state = new CardPromotionScrollState(); // kept for the process
    return *state;
}

void CardPromotionScrollState::containerScrolling(bool scrolling) {
    std::lock_guard guard(lock);
    scrollingContainerCount = std::max(0, scrollingContainerCount + (scrolling ? 1 : -1));
}

int CardPromotionScrollState::count() {
    std::lock_guard guard(lock);
    return scrollingContainerCount;
}

void CardScrollActivityContainer::setScrolling(const declarative::State<bool>& isScrolling, bool scrolling) {
    if (isScrolling.get() == scrolling)
        return;
    CardPromotionScrollState::shared().containerScrolling(scrolling);
    isScrolling.set(scrolling);
}

AnyView CardScrollActivityContainer::body() const {
    if (diagnosticsName) {
        const auto name = *diagnosticsName;
        MarivoltPerformanceIsolation::traceChanges([name] { return name; },
                                                   [name] { declarative::printChanges(name); });
    }
    AnyView shown =
        pausesDescendants ? content.environment<CardContainerIsScrollingKey>(*isScrolling) : content;
    const auto scrolling = isScrolling;
    shown = declarative::onScrollPhaseChange(
        std::move(shown), [scrolling](declarative::ScrollPhase, declarative::ScrollPhase phase) {
            setScrolling(scrolling, phase != declarative::ScrollPhase::idle);
        });
    shown = shown.onDisappear([scrolling] { setScrolling(scrolling, false); });
    return shown.preference<CardContainerIsScrollingPreferenceKey>(*isScrolling);
}

AnyView cardScrollHoverPause(AnyView view) {
    return CardScrollActivityContainer(true, std::string("CardScrollHoverPauseContainer"), std::move(view));
}

AnyView cardScrollActivityReporter(AnyView view) {
    return CardScrollActivityContainer(false, std::nullopt, std::move(view));
}

} // namespace marivolt
