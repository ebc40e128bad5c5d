#include "Platform/media/Player.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/PlaybackPipeline.hpp"
#include "Platform/media/PlayerLayer.hpp"

#include <algorithm>
#include <cmath>

namespace platform::media {

namespace {

// A picture or an end this close to the present counts as due (the clock's instants and the
// item's times are converted into each other with rounding).
constexpr double kDueSlack = 1e-6;

double toSeconds(core::Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

core::Clock::Duration fromSeconds(double s) {
    return std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(s));
}

} // namespace

std::shared_ptr<Player> Player::make(std::shared_ptr<PlayerItem> item, Configuration configuration) {
    auto player = std::shared_ptr<Player>(new Player(std::move(configuration)));
    if (item) {
        player->replaceCurrentItem(std::move(item));
    }
    return player;
}

Player::Player(Configuration configuration)
    : configuration_(std::move(configuration)),
      clock_(configuration_.clock ? *configuration_.clock : core::defaultClock()),
      executor_(configuration_.executor
                    ? configuration_.executor
                    : static_cast<core::Executor&>(core::MainExecutor::shared()).shared()),
      anchorInstant_(clock_.now()) {}

Player::~Player() {
    wake_.cancel();
    active_.clear(); // joins the workers
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    return queue_.empty() ? nullptr : queue_.front();
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (!queue_.empty()) {
        queue_.erase(queue_.begin());
    }
    if (item) {
        queue_.insert(queue_.begin(), std::move(item));
    }
    queueChanged(true);
}

void Player::setRate(float rate) {
    if (!std::isfinite(rate) || rate < 0) {
        rate = 0;
    }
    if (rate == rate_) {
        return;
    }
    reanchor();
    rate_ = rate;
    reanchor();
    scheduleWake();
    notifyTimeControl();
}

Player::TimeControlStatus Player::timeControlStatus() const {
    if (rate_ == 0 || queue_.empty()) {
        return TimeControlStatus::paused;
    }
    return timelineRuns() ? TimeControlStatus::playing : TimeControlStatus::waitingToPlayAtSpecifiedRate;
}

void Player::notifyTimeControl() {
    TimeControlStatus now = timeControlStatus();
    if (now != lastTimeControl_) {
        lastTimeControl_ = now;
        timeControlObservers_.notify(now);
    }
}

MediaTime Player::knownDuration() const {
    auto item = currentItem();
    if (!item || item->status() == PlayerItem::Status::failed) {
        return MediaTime::indefinite();
    }
    MediaTime d = item->duration();
    if (d.isNumeric()) {
        return d;
    }
    if (auto loaded = item->asset() ? item->asset()->durationIfLoaded() : std::nullopt) {
        return *loaded;
    }
    return MediaTime::indefinite();
}

bool Player::timelineRuns() const {
    return rate_ > 0 && knownDuration().isNumeric();
}

double Player::elapsedSeconds() const {
    if (!running_) {
        return 0;
    }
    return toSeconds(clock_.now() - anchorInstant_) * rate_;
}

void Player::reanchor() {
    double seconds = anchorSeconds_ + elapsedSeconds();
    MediaTime d = knownDuration();
    if (d.isNumeric()) {
        seconds = std::min(seconds, d.seconds());
    }
    anchorSeconds_ = std::max(0.0, seconds);
    anchorInstant_ = clock_.now();
    running_ = timelineRuns();
}

MediaTime Player::currentTime() const {
    if (queue_.empty()) {
        return MediaTime::zero();
    }
    double seconds = anchorSeconds_ + elapsedSeconds();
    MediaTime d = knownDuration();
    if (d.isNumeric()) {
        seconds = std::min(seconds, d.seconds());
    }
    return MediaTime::fromSeconds(std::max(0.0, seconds), 600000);
}

void Player::seek(MediaTime time, MediaTime toleranceBefore, MediaTime /*toleranceAfter*/,
                  std::function<void(bool)> completion) {
    if (auto previous = std::exchange(seekCompletion_, {})) {
        previous(false);
    }
    auto item = currentItem();
    if (!item || !time.isNumeric()) {
        if (completion) {
            completion(false);
        }
        return;
    }
    double seconds = std::max(0.0, time.seconds());
    MediaTime d = knownDuration();
    if (d.isNumeric()) {
        seconds = std::min(seconds, d.seconds());
    }
    anchorSeconds_ = seconds;
    anchorInstant_ = clock_.now();
    running_ = timelineRuns();
    Active* a = activeFor(item);
    if (!a) {
        // A failed item has nothing to seek in.
        if (completion) {
            completion(false);
        }
        return;
    }
    seekCompletion_ = std::move(completion);
    a->generation = ++seekGeneration_;
    a->pipeline->seek(MediaTime::fromSeconds(seconds, 600000), toleranceBefore, a->generation);
    scheduleWake();
}

void Player::seekSettled(const std::weak_ptr<PlayerItem>& weakItem, std::uint64_t generation) {
    auto item = weakItem.lock();
    Active* a = item ? activeFor(item) : nullptr;
    if (!a || a->generation != generation || item != currentItem()) {
        return;
    }
    // Show the new place at once, also while paused.
    present(currentTime().seconds());
    scheduleWake();
    if (auto completion = std::exchange(seekCompletion_, {})) {
        completion(true);
    }
}

void Player::frameQueued(const std::weak_ptr<PlayerItem>& weakItem) {
    if (weakItem.lock() == currentItem()) {
        scheduleWake();
    }
}

long Player::framesDecoded() const {
    auto item = currentItem();
    for (const Active& a : active_) {
        if (a.item == item) {
            return a.pipeline->framesDecoded();
        }
    }
    return 0;
}

MediaTime Player::bufferedUntil() const {
    return bufferedUntil(currentItem());
}

MediaTime Player::bufferedUntil(const std::shared_ptr<PlayerItem>& item) const {
    for (const Active& a : active_) {
        if (a.item == item) {
            if (a.pipeline->reachedEnd()) {
                return MediaTime::positiveInfinity();
            }
            return a.pipeline->lastFrameTime();
        }
    }
    return MediaTime::invalid();
}

// ---- Queue and pipelines --------------------------------------------------------------------

void Player::queueChanged(bool currentChanged) {
    if (currentChanged) {
        if (auto completion = std::exchange(seekCompletion_, {})) {
            completion(false);
        }
        anchorSeconds_ = 0;
        anchorInstant_ = clock_.now();
        for (auto& weak : layers_) {
            if (auto layer = weak.lock()) {
                layer->clear();
            }
        }
    }
    ensurePipelines();
    if (currentChanged) {
        running_ = timelineRuns();
        currentItemObservers_.notify(currentItem());
    }
    scheduleWake();
    notifyTimeControl();
}

Player::Active* Player::activeFor(const std::shared_ptr<PlayerItem>& item) {
    for (Active& a : active_) {
        if (a.item == item) {
            return &a;
        }
    }
    return nullptr;
}

bool Player::nextItemDue() const {
    if (queue_.size() < 2) {
        return false;
    }
    MediaTime d = knownDuration();
    if (!d.isNumeric()) {
        return false;
    }
    double lead = toSeconds(configuration_.nextItemLead);
    return d.seconds() - currentTime().seconds() <= lead + kDueSlack;
}

void Player::ensurePipelines() {
    // The current item, and the next one once the current one is about to end (or already open).
    std::vector<std::shared_ptr<PlayerItem>> wanted;
    if (!queue_.empty()) {
        wanted.push_back(queue_[0]);
    }
    if (queue_.size() > 1 && (activeFor(queue_[1]) || nextItemDue())) {
        wanted.push_back(queue_[1]);
    }
    std::vector<Active> kept;
    for (Active& a : active_) {
        if (std::find(wanted.begin(), wanted.end(), a.item) != wanted.end()) {
            kept.push_back(std::move(a));
        }
    }
    active_ = std::move(kept); // dropped pipelines stop here
    for (const auto& item : wanted) {
        if (!activeFor(item) && item->status() != PlayerItem::Status::failed) {
            active_.push_back(Active{item, makePipeline(item)});
        }
    }
}

std::unique_ptr<PlaybackPipeline> Player::makePipeline(const std::shared_ptr<PlayerItem>& item) {
    std::weak_ptr<Player> weakSelf = weak_from_this();
    std::weak_ptr<PlayerItem> weakItem = item;
    std::weak_ptr<core::Executor> executor = executor_;
    auto post = [executor](core::Work work) {
        if (auto e = executor.lock()) {
            e->post(std::move(work));
        }
    };
    PlaybackPipeline::Events events;
    events.ready = [=](const PlaybackSource& source) {
        MediaTime duration = source.duration;
        post([=] {
            if (auto self = weakSelf.lock()) {
                self->pipelineReady(weakItem, duration);
            }
        });
    };
    events.failed = [=](const MediaError& error) {
        post([=] {
            if (auto self = weakSelf.lock()) {
                self->pipelineFailed(weakItem, error);
            }
        });
    };
    events.seekSettled = [=](std::uint64_t generation) {
        post([=] {
            if (auto self = weakSelf.lock()) {
                self->seekSettled(weakItem, generation);
            }
        });
    };
    events.frameQueued = [=] {
        post([=] {
            if (auto self = weakSelf.lock()) {
                self->frameQueued(weakItem);
            }
        });
    };
    PlaybackPipeline::Options options;
    options.decoderThreads = configuration_.decoderThreads;
    options.sharesDecoding = configuration_.sharesDecoding;
    return std::make_unique<PlaybackPipeline>(item->asset(), item, options, std::move(events),
                                              outputTargets());
}

void Player::pipelineReady(const std::weak_ptr<PlayerItem>& weakItem, MediaTime duration) {
    auto item = weakItem.lock();
    if (!item) {
        return;
    }
    bool isCurrent = item == currentItem();
    if (isCurrent) {
        reanchor(); // the time stood until now if the duration was not known
    }
    item->markReady(duration);
    if (isCurrent) {
        running_ = timelineRuns();
        anchorInstant_ = clock_.now();
        scheduleWake();
        notifyTimeControl();
    }
}

void Player::pipelineFailed(const std::weak_ptr<PlayerItem>& weakItem, const MediaError& error) {
    auto item = weakItem.lock();
    if (!item) {
        return;
    }
    bool isCurrent = item == currentItem();
    if (isCurrent) {
        reanchor();
    }
    item->markFailed(error);
    // The worker has stopped; drop it so the failed item holds no thread.
    active_.erase(
        std::remove_if(active_.begin(), active_.end(), [&](const Active& a) { return a.item == item; }),
        active_.end());
    if (isCurrent) {
        running_ = false;
        scheduleWake();
        notifyTimeControl();
    }
}

// ---- Layers ---------------------------------------------------------------------------------

void Player::attachLayer(const std::shared_ptr<PlayerLayer>& layer) {
    layers_.push_back(layer);
    layerChanged();
}

void Player::detachLayer(const PlayerLayer* layer) {
    layers_.erase(std::remove_if(layers_.begin(), layers_.end(),
                                 [&](const std::weak_ptr<PlayerLayer>& w) {
                                     auto l = w.lock();
                                     return !l || l.get() == layer;
                                 }),
                  layers_.end());
    layerChanged();
}

std::vector<OutputTarget> Player::outputTargets() const {
    std::vector<OutputTarget> targets;
    for (const auto& weak : layers_) {
        if (auto layer = weak.lock()) {
            targets.push_back(OutputTarget{layer->outputId(), layer->pixelSize(), layer->videoGravity()});
        }
    }
    return targets;
}

void Player::layerChanged() {
    auto targets = outputTargets();
    auto current = currentItem();
    for (Active& a : active_) {
        a.pipeline->setOutputs(targets);
        // Pictures queued so far were made for the old layers: make them again from where each
        // item stands. A seek waiting for its first picture is answered by this one.
        MediaTime at = a.item == current ? currentTime() : MediaTime::zero();
        a.generation = ++seekGeneration_;
        a.pipeline->seek(at, MediaTime::zero(), a.generation);
    }
}

// ---- Timing ---------------------------------------------------------------------------------

core::Clock::TimePoint Player::instantOf(double itemSeconds) const {
    double after = std::max(0.0, (itemSeconds - anchorSeconds_) / static_cast<double>(rate_));
    return anchorInstant_ + std::chrono::ceil<core::Clock::Duration>(std::chrono::duration<double>(after));
}

// One timer at a time, for the next thing that is due: the next queued picture, the item's end,
// or the moment the next item's pipeline has to open. With no picture queued the pipeline says
// when one comes (frameQueued), so a player that keeps up wakes once per picture it shows.
void Player::scheduleWake() {
    ensurePipelines();
    bool wanted = rate_ > 0 && !queue_.empty() && running_;
    if (!wanted) {
        wake_.cancel();
        wake_ = core::WorkHandle();
        return;
    }
    double now = anchorSeconds_ + elapsedSeconds();
    double end = knownDuration().seconds();
    double due = end;
    if (Active* a = activeFor(currentItem())) {
        if (auto next = a->pipeline->nextFrameTimeOrNotify()) {
            due = std::min(due, std::max(now, next->seconds()));
        }
    }
    if (queue_.size() > 1 && !activeFor(queue_[1])) {
        double open = end - toSeconds(configuration_.nextItemLead);
        if (open > now) {
            due = std::min(due, open);
        }
    }
    bool dueNow = due <= now + kDueSlack;
    core::Clock::TimePoint at = dueNow ? core::Clock::TimePoint::min() : instantOf(due);
    if (wake_.isValid() && at == wakeAt_) {
        return;
    }
    wake_.cancel();
    wakeAt_ = at;
    std::weak_ptr<Player> weakSelf = weak_from_this();
    auto work = [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->wake_ = core::WorkHandle();
            self->tick();
        }
    };
    // Something already due (a picture that came late) runs at once, without a timer.
    wake_ = dueNow ? core::postCancellable(*executor_, std::move(work))
                   : core::postAt(*executor_, at, std::move(work), clock_);
}

void Player::present(double seconds) {
    auto item = currentItem();
    Active* a = item ? activeFor(item) : nullptr;
    if (!a) {
        return;
    }
    auto frame = a->pipeline->takeFrame(MediaTime::fromSeconds(seconds + kDueSlack, 600000));
    if (!frame) {
        return;
    }
    for (const auto& weak : layers_) {
        auto layer = weak.lock();
        if (!layer) {
            continue;
        }
        for (const auto& out : frame->outputs) {
            if (out.id == layer->outputId()) {
                layer->present(VideoFrame{out.image, out.destination, out.targetSize, frame->time});
            }
        }
    }
}

void Player::tick() {
    // Several item ends can fall into one tick when the clock jumps: handle them in order.
    for (int guard = 0; guard < 1000; ++guard) {
        auto item = currentItem();
        if (!item || rate_ <= 0) {
            return;
        }
        if (!running_) {
            if (timelineRuns()) {
                reanchor();
                notifyTimeControl();
                scheduleWake();
            }
            return;
        }
        MediaTime d = knownDuration();
        double durationSeconds = d.seconds();
        double now = anchorSeconds_ + elapsedSeconds();
        if (now + kDueSlack < durationSeconds) {
            present(now);
            scheduleWake();
            return;
        }
        // The item has ended: the instant it did, so the next item starts exactly there.
        present(durationSeconds);
        core::Clock::TimePoint endInstant =
            anchorInstant_ + fromSeconds((durationSeconds - anchorSeconds_) / static_cast<double>(rate_));
        switch (actionAtItemEnd_) {
        case ActionAtItemEnd::advance: {
            queue_.erase(queue_.begin());
            if (auto completion = std::exchange(seekCompletion_, {})) {
                completion(false);
            }
            anchorSeconds_ = 0;
            anchorInstant_ = endInstant;
            ensurePipelines();
            running_ = timelineRuns();
            if (!running_) {
                anchorInstant_ = clock_.now();
            }
            item->notifyDidPlayToEnd();
            currentItemObservers_.notify(currentItem());
            scheduleWake();
            notifyTimeControl();
            continue;
        }
        case ActionAtItemEnd::pause:
            anchorSeconds_ = durationSeconds;
            anchorInstant_ = clock_.now();
            rate_ = 0;
            running_ = false;
            item->notifyDidPlayToEnd();
            scheduleWake();
            notifyTimeControl();
            return;
        case ActionAtItemEnd::none:
            anchorSeconds_ = durationSeconds;
            anchorInstant_ = clock_.now();
            running_ = false;
            item->notifyDidPlayToEnd();
            return;
        }
    }
}

} // namespace platform::media
