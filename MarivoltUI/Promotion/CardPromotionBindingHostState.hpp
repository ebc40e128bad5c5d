#pragma once

// The promotion state machine of the binding host, kept for as long as the host's overlay keeps
// its identity. The caller owns the active card through a binding (written in a transaction
// without animation) and may receive the set of cards drawn promoted through a second one
// (written only when it changes). Hover makes a card active at once; its transform switches on
// one main-executor turn later; leaving a card starts a 0.26 s exit on the clock, during which
// the card stays drawn (and, if it was active, stays the caller's active card) without its
// transform; a hover returning to it cancels the exit. Scrolling and disabling exit the active
// card. Every change is announced through `objectWillChange`, so the layer draws it.
//
// Main thread only. The tasks reach the state weakly and change nothing once cancelled.

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

class CardPromotionBindingHostState : public platform::reactive::ObservableObject,
                                      public std::enable_shared_from_this<CardPromotionBindingHostState> {
public:
    using ID = CardPromotionID;
    using Point = platform::graphics::Point;
    using IDSet = std::set<ID>;

    static constexpr std::uint64_t exitRemovalDelayNanoseconds = 260'000'000;

    // What the host hands over on every pass: the caller's bindings and the pass's flags.
    struct Inputs {
        platform::declarative::Binding<std::optional<ID>> activeID;
        std::optional<platform::declarative::Binding<IDSet>> promotedIDs;
        bool isTrackingEnabled = false;
        bool effectiveIsScrolling = false;
        std::string diagnosticsLabel;
    };

    explicit CardPromotionBindingHostState(
        platform::core::Clock& clock = platform::core::defaultClock(),
        CardPromotionDiagnostics& diagnostics = CardPromotionDiagnostics::shared())
        : clock_(clock), diagnostics_(diagnostics) {}
    ~CardPromotionBindingHostState();

    void setInputs(Inputs inputs) { inputs_ = std::move(inputs); }
    const Inputs& inputs() const { return inputs_; }
    CardPromotionDiagnostics& diagnostics() const { return diagnostics_; }

    // The tracking view's hover report: a card and the pointer inside it, or none.
    void track(const std::optional<ID>& id, const std::optional<Point>& location);
    // The triggers of the host's change reactions.
    void enabledChanged(bool isEnabled, bool effectiveIsScrolling);
    void scrollingChanged(bool effectiveIsScrolling, bool isEnabled);
    // The host left the tree: the tasks are cancelled and the caller is told that nothing is
    // promoted any more (none active, an empty promoted set), so a host that comes back shows no
    // stale card.
    void disappeared();

    // The cards to draw: the exiting ones in the order their exits began (less the active one),
    // then the active card, on top.
    std::vector<ID> renderedIDs() const;
    // The pointer location a card is drawn with.
    std::optional<Point> location(const ID& id) const;

    const std::optional<Point>& hoverLocation() const { return hoverLocation_; }
    const std::vector<std::pair<ID, std::optional<Point>>>& exitingLocations() const {
        return exitingLocations_;
    }
    const std::optional<ID>& transformActiveID() const { return transformActiveID_; }
    const std::optional<ID>& pendingTransformID() const { return pendingTransformID_; }
    bool hasExitTask(const ID& id) const;
    bool hasTransformTask() const { return transformTask_.has_value(); }

private:
    std::optional<ID> activeID() const { return inputs_.activeID.get(); }
    void beginExit(ID id, std::optional<Point> location);
    void cancelExit(const ID& id);
    void exitActiveCard();
    void beginScrollExit();
    void scheduleTransformActivation(const ID& id);
    void syncPromotedIDs();
    void recordStateWrite(const std::string& field);
    void removeExiting(const ID& id);
    void changed() { objectWillChange.send(platform::reactive::Void{}); }
    static platform::core::Task<void> activateTransform(std::weak_ptr<CardPromotionBindingHostState> weak,
                                                        ID id);
    static platform::core::Task<void> removeAfterDelay(std::weak_ptr<CardPromotionBindingHostState> weak,
                                                       ID id, platform::core::Clock* clock,
                                                       platform::core::Clock::TimePoint deadline);

    platform::core::Clock& clock_;
    CardPromotionDiagnostics& diagnostics_;
    Inputs inputs_;
    std::optional<Point> hoverLocation_;
    // In the order the exits began (few entries: a linear list).
    std::vector<std::pair<ID, std::optional<Point>>> exitingLocations_;
    std::optional<ID> transformActiveID_;
    std::optional<ID> pendingTransformID_;
    std::optional<platform::core::TaskHandle<void>> transformTask_;
    std::vector<std::pair<ID, platform::core::TaskHandle<void>>> exitTasks_;
};

} // namespace marivolt
