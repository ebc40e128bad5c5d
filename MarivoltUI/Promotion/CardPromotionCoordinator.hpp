#pragma once

// The state machine behind a promotion host: which card of a scrolling grid is promoted (drawn a
// second time above the grid), when its lift transform switches on, and how long a card that
// stops being promoted stays drawn. Its one output is `snapshot`.
//
// A newly active card is first drawn untransformed over its cell; its transform switches on one
// main-executor turn later (a task that yields once). A card that stops being promoted stays
// drawn, untransformed and with its last pointer location, for 0.26 s on the clock and is then
// removed. Every state change publishes at once, unless what is drawn (at half-point resolution)
// and the active card are unchanged.
//
// Exiting cards are drawn in the order their exits began; the active card is always last. Main
// executor only; each task holds the coordinator while it waits.

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "MarivoltUI/Promotion/CardPromotionMainTurn.hpp"
#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

template <class Payload>
class CardPromotionCoordinator : public platform::reactive::ObservableObject,
                                 public std::enable_shared_from_this<CardPromotionCoordinator<Payload>> {
public:
    using ID = CardPromotionID;
    using Point = platform::graphics::Point;
    using Rect = platform::graphics::Rect;
    using Source = CardPromotionResolvedSource<Payload>;
    using Rendered = CardPromotionRenderedSource<Payload>;
    using Snapshot = CardPromotionCoordinatorSnapshot<Payload>;
    using Sources = std::map<ID, Source>;
    using Context = std::optional<std::string>;

    static constexpr std::uint64_t defaultExitRemovalDelayNanoseconds = 260'000'000;

    // The delays run on `clock`; the diagnostics lines go to `diagnostics` (only ever with a
    // context, which hosts give only while diagnostics are on).
    explicit CardPromotionCoordinator(
        platform::core::Clock& clock = platform::core::defaultClock(),
        CardPromotionDiagnostics& diagnostics = CardPromotionDiagnostics::shared())
        : clock_(clock), diagnostics_(diagnostics) {}
    ~CardPromotionCoordinator() { *self_ = nullptr; }
    CardPromotionCoordinator(const CardPromotionCoordinator&) = delete;
    CardPromotionCoordinator& operator=(const CardPromotionCoordinator&) = delete;

    platform::reactive::Published<Snapshot> snapshot{*this, Snapshot{}};

    // A hover report of the tracking view: the card under the pointer (absent when none), the
    // promoted layer's live source for it and the pointer in the card's coordinates.
    void hoverChanged(const std::optional<ID>& id, const std::optional<Source>& source,
                      const std::optional<Point>& location, bool isTrackingEnabled, bool isScrolling,
                      const Context& context) {
        if (!isTrackingEnabled) {
            if (context)
                diagnostics_.record([](auto& c) { c.suppressedTrackingCallbacks += 1; });
            return;
        }
        if (!id || !source) {
            exitActive(context, "trackingNoSource", false);
            return;
        }
        sources_.insert_or_assign(*id, *source);
        cancelExit(*id, context);
        if (activeID_ && *activeID_ == *id) {
            if (locationChanged(location)) {
                hoverLocation_ = location;
                if (context)
                    diagnostics_.recordStateWrite(*context, "location", isScrolling);
                publish(context, "trackedLocation");
            }
            if (!transformActiveID_ && !pendingTransformID_)
                scheduleTransformActivation(*id);
            return;
        }
        if (activeID_)
            beginExit(*activeID_, hoverLocation_, context, "activeChanged", false);
        cancelTransformTask();
        pendingTransformID_.reset();
        transformActiveID_.reset();
        hoverLocation_ = location;
        activeID_ = *id;
        if (context)
            diagnostics_.recordStateWrite(*context, "active", isScrolling);
        publish(context, "trackedActive");
        scheduleTransformActivation(*id);
    }

    // The host's sources, replacing those known ("appear", "membership").
    void updateSources(Sources sources, const Context& context, const std::string& reason) {
        std::optional<ID> notedActive;
        std::optional<Rect> previousFrame;
        std::optional<Rect> incomingFrame;
        bool membershipChanged = false;
        if (context) {
            notedActive = activeID_;
            if (activeID_) {
                previousFrame = frameIn(sources_, *activeID_);
                incomingFrame = frameIn(sources, *activeID_);
            }
            membershipChanged = keysDiffer(sources_, sources);
        }
        sources_ = std::move(sources);
        bool removed = removeExitsWithoutLiveSource();
        bool missing = false;
        if (activeID_ && !sources_.contains(*activeID_)) {
            missing = true;
            exitActive(context, "missingSource", false);
        }
        bool published = publish(context, "updateSources:" + reason + (removed ? ":sourceMissing" : ""));
        if (context && (notedActive || missing) && diagnostics_.enabled()) {
            auto active = idText(notedActive);
            auto previous = frameText(previousFrame);
            auto incoming = frameText(incomingFrame);
            auto signature = joined({reason, active, previous, incoming, boolText(membershipChanged),
                                     boolText(missing), boolText(published)});
            diagnostics_.recordDetail(
                [](auto& c) { c.sourceUpdates += 1; }, "updateSources:" + *context, signature, 0.15,
                [&] {
                    return *context + " updateSources reason=" + reason + " active=" + active +
                           " previous=" + previous + " incoming=" + incoming +
                           " sourceMembershipChanged=" + boolText(membershipChanged) +
                           " missing=" + boolText(missing) + " published=" + boolText(published);
                });
        }
    }

    // A descendant scroll view started or stopped scrolling; `isEnabled` is the host's switch.
    void scrollingChanged(bool isScrolling, bool isEnabled, const Context& context) {
        if (context && (isScrolling || activeID_ || transformActiveID_ || pendingTransformID_) &&
            diagnostics_.enabled()) {
            auto signature =
                joined({boolText(isScrolling), boolText(isEnabled), idText(activeID_),
                        boolText(transformActiveID_.has_value()), boolText(pendingTransformID_.has_value())});
            diagnostics_.recordDetail(
                [](auto&) {}, "scrolling:" + *context, signature, 0,
                [&] {
                    return *context + " scrollingChanged scrolling=" + boolText(isScrolling) +
                           " enabled=" + boolText(isEnabled) + " active=" + idText(activeID_) +
                           " transformActive=" + boolText(transformActiveID_.has_value()) +
                           " pendingTransform=" + boolText(pendingTransformID_.has_value());
                });
        }
        if (isScrolling)
            beginScrollExits(context);
        else if (!isEnabled)
            exitActive(context, "disabledAfterScroll", false);
    }

    // Begins the active card's exit, when there is one.
    void exitActive(const Context& context, const std::string& reason, bool liveSourceRequired) {
        if (activeID_)
            beginExit(*activeID_, hoverLocation_, context, reason, liveSourceRequired);
    }

    // Every card leaves the overlay at once, with no exit; no task changes anything afterwards.
    void cancel() {
        cancelTransformTask();
        for (auto& [id, task] : exitTasks_)
            task.cancel();
        exitTasks_.clear();
        liveSourceRequiredExitIDs_.clear();
        sources_.clear();
        exitingSources_.clear();
        exitingLocations_.clear();
        activeID_.reset();
        hoverLocation_.reset();
        transformActiveID_.reset();
        pendingTransformID_.reset();
        publish(std::nullopt, "cancel");
    }

    // Whether the known sources' identifiers differ from `ids`.
    bool sourceMembershipDiffers(const std::set<ID>& ids) const {
        if (ids.size() != sources_.size())
            return true;
        auto id = ids.begin();
        for (const auto& entry : sources_) {
            if (!(entry.first == *id))
                return true;
            ++id;
        }
        return false;
    }

    // What `snapshot.rendered` would be now: the exiting cards with an exit record, in the order
    // their exits began, then the active card.
    std::vector<Rendered> renderedSources() const {
        std::vector<Rendered> rendered;
        rendered.reserve(exitingSources_.size() + 1);
        for (const auto& [id, source] : exitingSources_) {
            if (activeID_ && id == *activeID_)
                continue;
            rendered.push_back(entryFor(id));
        }
        if (activeID_)
            rendered.push_back(entryFor(*activeID_));
        return rendered;
    }

    // The active card's live source, else its exit record; for other cards the other way round.
    std::optional<Source> resolvedSource(const ID& id) const {
        const Source* live = find(sources_, id);
        const Source* record = exitRecord(id);
        const Source* chosen =
            (activeID_ && *activeID_ == id) ? (live ? live : record) : (record ? record : live);
        return chosen ? std::optional<Source>(*chosen) : std::nullopt;
    }

    std::optional<Point> hoverLocation(const ID& id) const {
        if (activeID_ && *activeID_ == id)
            return hoverLocation_;
        auto found = exitingLocations_.find(id);
        return found == exitingLocations_.end() ? std::nullopt : found->second;
    }

    // Publishes what is drawn now unless it equals the last publish at half-point resolution and
    // the active card is the same; true when it published.
    bool publish(const Context& context, const std::string& reason) {
        auto rendered = renderedSources();
        std::vector<CardPromotionRenderSignature> signatures;
        signatures.reserve(rendered.size());
        for (const auto& entry : rendered)
            signatures.push_back(CardPromotionRenderSignature::of(entry));
        bool renderChanged = signatures != lastRenderSignature_;
        bool activeChanged = snapshot.get().activeID != activeID_;
        bool published = renderChanged || activeChanged;
        if (published) {
            lastRenderSignature_ = std::move(signatures);
            snapshot = Snapshot{activeID_, rendered};
        }
        if (context && diagnostics_.enabled())
            recordPublish(*context, reason, published, renderChanged, activeChanged, rendered);
        if (publishObserver_)
            publishObserver_(reason, published);
        return published;
    }

    // Told of every publish request after it was decided: its reason and whether it published
    // (the gallery shows the last one; tests follow the coordinator's decisions with it).
    void setPublishObserver(std::function<void(const std::string& reason, bool published)> observer) {
        publishObserver_ = std::move(observer);
    }

    // Read-only views of the state, for the hosts' diagnostics and for tests.
    const std::optional<ID>& activeID() const { return activeID_; }
    const std::optional<ID>& transformActiveID() const { return transformActiveID_; }
    const std::optional<ID>& pendingTransformID() const { return pendingTransformID_; }
    const Sources& sources() const { return sources_; }
    bool isExiting(const ID& id) const { return exitTasks_.contains(id); }
    std::vector<ID> exitingIDs() const {
        std::vector<ID> ids;
        for (const auto& entry : exitTasks_)
            ids.push_back(entry.first);
        return ids;
    }
    bool requiresLiveSource(const ID& id) const { return liveSourceRequiredExitIDs_.contains(id); }
    bool hasExitRecord(const ID& id) const { return exitRecord(id) != nullptr; }
    std::uint64_t exitRemovalDelay() const { return exitRemovalDelay_; }

private:
    static std::string boolText(bool value) { return value ? "true" : "false"; }
    static std::string idText(const std::optional<ID>& id) { return id ? id->description() : "nil"; }
    static std::string frameText(const std::optional<Rect>& frame) {
        return frame ? CardPromotionDiagnostics::rectDescription(*frame) : "nil";
    }
    static std::string joined(std::initializer_list<std::string> values) {
        std::string text;
        bool first = true;
        for (const auto& value : values) {
            if (!first)
                text += '|';
            text += value;
            first = false;
        }
        return text;
    }
    static const Source* find(const Sources& map, const ID& id) {
        auto found = map.find(id);
        return found == map.end() ? nullptr : &found->second;
    }
    static std::optional<Rect> frameIn(const Sources& map, const ID& id) {
        const Source* source = find(map, id);
        return source ? std::optional<Rect>(source->frame) : std::nullopt;
    }
    static bool keysDiffer(const Sources& a, const Sources& b) {
        if (a.size() != b.size())
            return true;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (!(x->first == y->first))
                return true;
        }
        return false;
    }

    const Source* exitRecord(const ID& id) const {
        for (const auto& entry : exitingSources_) {
            if (entry.first == id)
                return &entry.second;
        }
        return nullptr;
    }

    Rendered entryFor(const ID& id) const {
        // No fallback: every entry is the active card or has an exit record, and the promoted
        // layer draws those from its own live source.
        return Rendered{id, std::nullopt, hoverLocation(id), transformActiveID_ && *transformActiveID_ == id};
    }

    bool locationChanged(const std::optional<Point>& location) const {
        if (location.has_value() != hoverLocation_.has_value())
            return true;
        if (!location)
            return false;
        return std::fabs(location->x - hoverLocation_->x) >= 0.5 ||
               std::fabs(location->y - hoverLocation_->y) >= 0.5;
    }

    void cancelTransformTask() {
        if (transformTask_) {
            transformTask_->cancel();
            transformTask_.reset();
        }
    }

    // The cell every task reaches the coordinator through (cleared when it goes), and the strong
    // hold a task keeps while it waits when the coordinator is shared.
    struct Hold {
        std::shared_ptr<CardPromotionCoordinator*> self;
        std::shared_ptr<CardPromotionCoordinator> keep;
    };
    Hold hold() { return Hold{self_, this->weak_from_this().lock()}; }

    void scheduleTransformActivation(const ID& id) {
        if (pendingTransformID_ && *pendingTransformID_ == id)
            return;
        pendingTransformID_ = id;
        cancelTransformTask();
        transformTask_ =
            platform::core::spawnOnMain([hold = hold(), id]() { return activateTransform(hold, id); });
    }

    static platform::core::Task<void> activateTransform(Hold hold, ID id) {
        co_await nextMainTurn();
        if (co_await platform::core::taskIsCancelled())
            co_return;
        auto* self = *hold.self;
        if (!self)
            co_return;
        if (self->activeID_ && *self->activeID_ == id) {
            self->transformActiveID_ = id;
            self->publish(std::nullopt, "activateTransform");
        }
        self->pendingTransformID_.reset();
    }

    // `id` and `location` are copies: callers pass the active card's own fields, which this clears.
    void beginExit(ID id, std::optional<Point> location, const Context& context, const std::string& reason,
                   bool liveSourceRequired) {
        if (exitTasks_.contains(id))
            return;
        auto captured = resolvedSource(id);
        if (captured) {
            if (Source* record = const_cast<Source*>(exitRecord(id)))
                *record = *captured;
            else
                exitingSources_.emplace_back(id, *captured);
        }
        if (liveSourceRequired)
            liveSourceRequiredExitIDs_.insert(id);
        else
            liveSourceRequiredExitIDs_.erase(id);
        if (context && diagnostics_.enabled()) {
            auto idString = id.description();
            auto frame = frameText(captured ? std::optional<Rect>(captured->frame) : std::nullopt);
            auto point =
                location ? CardPromotionDiagnostics::pointDescription(*location) : std::string("nil");
            auto signature = joined({reason, idString, frame, point, "false"});
            diagnostics_.recordDetail([](auto&) {}, "beginExit:" + *context + ":" + idString, signature, 0,
                                      [&] {
                                          return *context + " beginExit reason=" + reason +
                                                 " id=" + idString + " captured=" + frame +
                                                 " location=" + point + " alreadyExiting=false";
                                      });
        }
        cancelTransformTask();
        pendingTransformID_.reset();
        transformActiveID_.reset();
        activeID_.reset();
        hoverLocation_.reset();
        exitingLocations_.insert_or_assign(id, location);
        publish(context, "beginExit:" + reason);
        // The deadline is fixed now, whenever the task first runs.
        auto deadline = clock_.now() + std::chrono::nanoseconds(exitRemovalDelay_);
        exitTasks_.insert_or_assign(
            id, platform::core::spawnOnMain([hold = hold(), id, context, reason, deadline]() {
                return removeAfterDelay(hold, id, context, reason, deadline);
            }));
    }

    static platform::core::Task<void> removeAfterDelay(Hold hold, ID id, Context context, std::string reason,
                                                       platform::core::Clock::TimePoint deadline) {
        auto* clock = *hold.self ? &(*hold.self)->clock_ : nullptr;
        if (clock) {
            try {
                co_await platform::core::sleepUntil(deadline, *clock);
            } catch (const platform::core::CancellationError&) {
            }
        }
        if (co_await platform::core::taskIsCancelled())
            co_return;
        auto* self = *hold.self;
        if (!self)
            co_return;
        self->removeExit(id);
        self->publish(context, "exitRemoval:" + reason);
    }

    void cancelExit(const ID& id, const Context& context) {
        if (!exitTasks_.contains(id) && !exitRecord(id))
            return;
        removeExit(id);
        if (context)
            diagnostics_.recordCancelExit(*context, id.description());
        publish(context, "cancelExit");
    }

    void removeExit(const ID& id) {
        if (auto task = exitTasks_.find(id); task != exitTasks_.end()) {
            task->second.cancel();
            exitTasks_.erase(task);
        }
        exitingLocations_.erase(id);
        std::erase_if(exitingSources_, [&](const auto& entry) { return entry.first == id; });
        liveSourceRequiredExitIDs_.erase(id);
    }

    bool removeExitsWithoutLiveSource() {
        std::vector<ID> gone;
        for (const auto& entry : exitingSources_) {
            if (!sources_.contains(entry.first))
                gone.push_back(entry.first);
        }
        for (const auto& id : gone)
            removeExit(id);
        return !gone.empty();
    }

    void beginScrollExits(const Context& context) {
        if (!activeID_ && exitingSources_.empty())
            return;
        bool newlyMarked = false;
        for (const auto& entry : exitingSources_)
            newlyMarked = liveSourceRequiredExitIDs_.insert(entry.first).second || newlyMarked;
        bool removed = removeExitsWithoutLiveSource();
        exitActive(context, "scroll", true);
        if (removed)
            publish(context, "scrollSourceMissing");
        else if (newlyMarked)
            publish(context, "scrollLiveSourceRequired");
        if (context)
            diagnostics_.record([](auto& c) { c.scrollExits += 1; });
    }

    void recordPublish(const std::string& context, const std::string& reason, bool published,
                       bool renderChanged, bool activeChanged, const std::vector<Rendered>& rendered) {
        // The frame the promoted layer draws a card from: its live source.
        std::string renderedFrames;
        bool anyFrame = false;
        for (const auto& entry : rendered) {
            std::optional<Rect> frame = frameIn(sources_, entry.id);
            if (!frame && entry.fallbackSource)
                frame = entry.fallbackSource->frame;
            if (!frame)
                continue;
            if (anyFrame)
                renderedFrames += ';';
            renderedFrames +=
                entry.id.description() + "=" + CardPromotionDiagnostics::rectDescription(*frame);
            anyFrame = true;
        }
        if (!activeID_ && !anyFrame)
            return;
        if (!anyFrame)
            renderedFrames = "[]";
        auto active = idText(activeID_);
        std::optional<Rect> trackingFrame = activeID_ ? frameIn(sources_, *activeID_) : std::nullopt;
        std::optional<Rect> renderedFrame = trackingFrame;
        if (!renderedFrame && activeID_ && !rendered.empty() && rendered.back().fallbackSource)
            renderedFrame = rendered.back().fallbackSource->frame;
        auto tracking = frameText(trackingFrame);
        auto drawn = frameText(renderedFrame);
        auto publishedText = boolText(published);
        auto renderText = boolText(published && renderChanged);
        auto activeText = boolText(published && activeChanged);
        auto signature = joined({reason, publishedText, "false", renderText, activeText, active, tracking,
                                 drawn, renderedFrames});
        auto text = [&] {
            return context + " publish reason=" + reason + " published=" + publishedText +
                   " trackingChanged=false renderChanged=" + renderText + " activeChanged=" + activeText +
                   " active=" + active + " tracking=" + tracking + " rendered=" + drawn +
                   " renderedFrames=" + renderedFrames;
        };
        if (published)
            diagnostics_.recordDetail([](auto& c) { c.publishedSnapshots += 1; }, "publish:" + context,
                                      signature, 0.15, text);
        else
            diagnostics_.recordDetail([](auto& c) { c.skippedPublishes += 1; }, "publish:" + context,
                                      signature, 0.5, text);
    }

    platform::core::Clock& clock_;
    CardPromotionDiagnostics& diagnostics_;
    std::function<void(const std::string&, bool)> publishObserver_;
    Sources sources_;
    // Exit records in the order the exits began (few entries: a linear list).
    std::vector<std::pair<ID, Source>> exitingSources_;
    std::map<ID, std::optional<Point>> exitingLocations_;
    std::optional<ID> activeID_;
    std::optional<Point> hoverLocation_;
    std::optional<ID> transformActiveID_;
    std::optional<ID> pendingTransformID_;
    std::optional<platform::core::TaskHandle<void>> transformTask_;
    std::map<ID, platform::core::TaskHandle<void>> exitTasks_;
    std::set<ID> liveSourceRequiredExitIDs_;
    std::vector<CardPromotionRenderSignature> lastRenderSignature_;
    const std::uint64_t exitRemovalDelay_ = defaultExitRemovalDelayNanoseconds;
    std::shared_ptr<CardPromotionCoordinator*> self_ = std::make_shared<CardPromotionCoordinator*>(this);
};

} // namespace marivolt
