#include "Platform/media/Player.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/PlaybackPipeline.hpp"
#include "Platform/media/PlayerLayer.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::media {

namespace {

// A picture or an end this close to the present counts as due (the clock's instants and the
// item's times are converted into each other with rounding).
constexpr double kDueSlack = 1e-6;

// A wake-up that finds the item's time this far past the newest decoded picture is late.
constexpr double kLateSlack = 1e-3;

// The window of the rates in the statistics.
constexpr auto kStatisticsWindow = std::chrono::seconds(2);

// How long an item plays behind before the player says so.
constexpr auto kBehindBeforeSaying = std::chrono::seconds(2);

constexpr std::size_t kLoopEndsKept = 16;

// A clock that moved this far since the wake-up before jumped (the machine slept, a test's manual
// clock): the time follows it to where it says, through item ends, rather than wait for pictures
// that are long past.
constexpr auto kClockJump = std::chrono::seconds(1);

int processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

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
      anchorInstant_(clock_.now()),
      pace_(configuration_.paceRules,
            configuration_.maxDecoderThreads > 0 ? configuration_.maxDecoderThreads : processorsAvailable()),
      maxThreads_(configuration_.maxDecoderThreads > 0 ? configuration_.maxDecoderThreads
                                                       : processorsAvailable()) {}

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
    if (!d.isNumeric()) {
        auto loaded = item->asset() ? item->asset()->durationIfLoaded() : std::nullopt;
        if (!loaded) {
            return MediaTime::indefinite();
        }
        d = *loaded;
    }
    // A forward end time inside the item ends it there.
    MediaTime forwardEnd = item->forwardPlaybackEndTime();
    if (forwardEnd.isNumeric() && forwardEnd.seconds() >= 0 && forwardEnd.seconds() < d.seconds()) {
        return forwardEnd;
    }
    return d;
}

double Player::keptStartSeconds() const {
    auto item = currentItem();
    MediaTime start = item ? item->reversePlaybackEndTime() : MediaTime::invalid();
    return start.isNumeric() ? std::max(0.0, start.seconds()) : 0.0;
}

bool Player::timelineRuns() const {
    return rate_ > 0 && knownDuration().isNumeric();
}

double Player::elapsedSeconds() const {
    if (!running_ || stalled_) {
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
    // Within the kept span: from the reverse end time to the (forward) end.
    double seconds = std::max(keptStartSeconds(), time.seconds());
    MediaTime d = knownDuration();
    if (d.isNumeric()) {
        seconds = std::min(seconds, d.seconds());
    }
    anchorSeconds_ = seconds;
    anchorInstant_ = clock_.now();
    running_ = timelineRuns();
    stalled_ = false;
    samples_.clear();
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
        itemBegins();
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

const Player::Active* Player::activeFor(const std::shared_ptr<PlayerItem>& item) const {
    for (const Active& a : active_) {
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
    if (pace_.behind()) {
        // Near the end in decoded pictures: what is left to decode takes about the lead at the
        // decoder's pace, so two decoders share the processors no longer than they do in time.
        const Active* a = activeFor(currentItem());
        if (!a) {
            return false;
        }
        if (a->pipeline->reachedEnd()) {
            return true;
        }
        MediaTime until = a->pipeline->availableUntil();
        double pace = std::clamp(statistics().decoderPace, 0.05, 1.0);
        return until.isNumeric() && d.seconds() - until.seconds() <= lead * pace + kDueSlack;
    }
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
            applyLoad();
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
    options.decoderThreads = pace_.threads() > 0 ? pace_.threads() : configuration_.decoderThreads;
    options.sharesDecoding = configuration_.sharesDecoding;
    options.pacer = configuration_.decodePacer;
    return std::make_unique<PlaybackPipeline>(item->asset(), item, options, std::move(events),
                                              outputTargets(item));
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

std::vector<OutputTarget> Player::outputTargets(const std::shared_ptr<PlayerItem>& item) const {
    graphics::Size cap = item ? item->preferredMaximumResolution() : graphics::Size{};
    std::vector<OutputTarget> targets;
    for (const auto& weak : layers_) {
        if (auto layer = weak.lock()) {
            graphics::Size size = layer->pixelSize();
            // An item's preferred maximum resolution caps the picture its pipeline makes; the
            // layer draws that picture scaled to its own size.
            if (cap.width > 0 && cap.height > 0 && size.width > 0 && size.height > 0) {
                double factor = std::min({1.0, cap.width / size.width, cap.height / size.height});
                if (factor < 1.0) {
                    size = {std::max(1.0, std::floor(size.width * factor)),
                            std::max(1.0, std::floor(size.height * factor))};
                }
            }
            targets.push_back(OutputTarget{layer->outputId(), size, layer->videoGravity()});
        }
    }
    return targets;
}

void Player::layerChanged() {
    auto current = currentItem();
    for (Active& a : active_) {
        a.pipeline->setOutputs(outputTargets(a.item));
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
        auto next = a->pipeline->nextFrameTimeOrNotify();
        if (stalled_) {
            // The time stands until a picture comes (or the decoder says none will).
            if (!next && !a->pipeline->reachedEnd()) {
                wake_.cancel();
                wake_ = core::WorkHandle();
                return;
            }
            due = now;
        } else if (next) {
            due = std::min(due, std::max(now, next->seconds()));
        } else if (pace_.behind()) {
            // Behind, the time must not run past the newest picture unnoticed.
            MediaTime until = a->pipeline->availableUntil();
            if (until.isNumeric() && !a->pipeline->reachedEnd()) {
                due = std::min(due, std::max(now, until.seconds()));
            }
        }
    }
    if (queue_.size() > 1 && !activeFor(queue_[1]) && !pace_.behind()) {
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
    ++picturesShown_;
    lastShown_ = frame->time;
    // The shortest picture seen is the clip's frame step (a clip's last sample often lasts longer).
    if (frame->duration.isNumeric() && frame->duration > MediaTime::zero() &&
        (!lastShownDuration_.isNumeric() || frame->duration < lastShownDuration_)) {
        lastShownDuration_ = frame->duration;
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
        if (!followDecoder(durationSeconds)) {
            scheduleWake();
            return; // the time waits for the decoder
        }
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
        itemFinished(item);
        switch (actionAtItemEnd_) {
        case ActionAtItemEnd::advance: {
            queue_.erase(queue_.begin());
            itemBegins();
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

// ---- Following the decoder -----------------------------------------------------------------

// One wake-up's look at the decoder: is it late, and must the time wait for it? False while the
// time stands at the newest picture.
bool Player::followDecoder(double durationSeconds) {
    Active* a = activeFor(currentItem());
    if (!a) {
        return true;
    }
    PlaybackPipeline& pipeline = *a->pipeline;
    MediaTime until = pipeline.availableUntil();
    bool ended = pipeline.reachedEnd();
    bool waited = pipeline.takeWaitedForRoom();
    core::Clock::TimePoint instant = clock_.now();
    const bool clockJumped = lastFollowed_ && instant - *lastFollowed_ >= kClockJump;
    lastFollowed_ = instant;
    std::optional<bool> late;
    if (stalled_) {
        if (!ended && !pipeline.nextFrameTime() &&
            !(until.isNumeric() && until.seconds() > anchorSeconds_ + kDueSlack)) {
            return false;
        }
        // The next picture is there: the time runs on from where it stood. Standing at all was
        // being late.
        stalled_ = false;
        anchorInstant_ = instant;
        late = instant - stallSince_ >= std::chrono::milliseconds(1);
    }
    double now = anchorSeconds_ + elapsedSeconds();
    if (!until.isNumeric() || !lastShown_.isValid()) {
        return true; // nothing shown yet: the item is starting, or a seek waits for its picture
    }
    // Everything decoded is due: behind, the time waits here for the next picture.
    bool exhausted = !ended && now + kDueSlack >= until.seconds();
    if (!late.has_value() && !(pace_.behind() && exhausted)) {
        late = !ended && !waited && now > until.seconds() + kLateSlack;
    }
    if (late.has_value()) {
        bool wasBehind = pace_.behind();
        int threadsBefore = pace_.threads();
        pace_.observe(instant, *late, pipeline.decoderThreads());
        if (pace_.behind() != wasBehind || pace_.threads() != threadsBefore) {
            applyLoad();
        }
    }
    if (pace_.behind() && !behindSeen_) {
        behindSeen_ = true;
        behindSince_ = instant;
    }
    samples_.push_back(sampleNow());
    while (samples_.size() > 2 && instant - samples_[1].at >= kStatisticsWindow) {
        samples_.pop_front();
    }
    if (behindSeen_ && !behindLogged_ && pace_.behind() && instant - behindSince_ >= kBehindBeforeSaying) {
        behindLogged_ = true;
        behindObservers_.notify(statistics().playbackPace);
    }
    // A loop is not cut short: at the item's end the time waits for the rest of its pictures,
    // behind or not. (A player starved of the processor wakes too seldom to count as behind, and
    // would otherwise end the item by the wall clock with a part of it never shown.) A clock
    // that jumped is followed instead.
    bool atItemEnd = now + kDueSlack >= durationSeconds && !clockJumped;
    if ((pace_.behind() || atItemEnd) && exhausted) {
        // Stand at the end of the newest picture (at the item's end at the latest) until the next.
        anchorSeconds_ = std::min(until.seconds(), durationSeconds);
        anchorInstant_ = instant;
        stalled_ = true;
        stallSince_ = instant;
        present(anchorSeconds_);
        return false;
    }
    return true;
}

void Player::applyLoad() {
    VideoDecoder::Skipping skipping = VideoDecoder::Skipping::none;
    if (pace_.behind()) {
        // The loop filter goes too once there are no more threads to give.
        skipping = pace_.threads() >= maxThreads_ ? VideoDecoder::Skipping::nonReferenceFramesAndLoopFilter
                                                  : VideoDecoder::Skipping::nonReferenceFrames;
    }
    for (Active& a : active_) {
        a.pipeline->setLoad(skipping, pace_.threads());
    }
}

void Player::itemFinished(const std::shared_ptr<PlayerItem>& item) {
    if (const Active* a = activeFor(item)) {
        droppedBefore_ += a->pipeline->framesDroppedAtDecoder();
    }
    if (lastShown_.isValid()) {
        loopEnds_.push_back(lastShown_);
        while (loopEnds_.size() > kLoopEndsKept) {
            loopEnds_.pop_front();
        }
    }
    MediaTime d = knownDuration();
    secondsBefore_ += d.isNumeric() ? d.seconds() : 0;
}

void Player::itemBegins() {
    stalled_ = false;
    lastShown_ = MediaTime::invalid();
    behindSeen_ = pace_.behind();
    behindSince_ = clock_.now();
    behindLogged_ = false;
    pace_.itemStarted(clock_.now());
    applyLoad();
}

Player::Sample Player::sampleNow() const {
    Sample sample{clock_.now(), secondsBefore_, secondsBefore_, picturesShown_};
    auto item = currentItem();
    if (const Active* a = activeFor(item)) {
        MediaTime until = a->pipeline->availableUntil();
        sample.decoded += until.isNumeric() ? std::max(0.0, until.seconds()) : 0;
    }
    if (item) {
        sample.played += currentTime().seconds();
    }
    return sample;
}

Player::Statistics Player::statistics() const {
    Statistics out;
    out.picturesShown = picturesShown_;
    out.behind = pace_.behind();
    out.framesDroppedAtDecoder = droppedBefore_;
    if (const Active* a = activeFor(currentItem())) {
        out.framesDroppedAtDecoder += a->pipeline->framesDroppedAtDecoder();
        out.decoderThreads = a->pipeline->decoderThreads();
    }
    out.lastFramesOfLoops.assign(loopEnds_.begin(), loopEnds_.end());
    out.frameDuration = lastShownDuration_;
    Sample now = sampleNow();
    out.secondsPlayed = now.played;
    // The oldest sample within the window, else the oldest there is.
    const Sample* from = nullptr;
    for (const Sample& s : samples_) {
        if (now.at - s.at <= kStatisticsWindow) {
            from = &s;
            break;
        }
    }
    if (!from && !samples_.empty()) {
        from = &samples_.back();
    }
    double span = from ? toSeconds(now.at - from->at) : 0;
    if (span > 0.2) {
        out.picturesPerSecond = double(now.shown - from->shown) / span;
        out.playbackPace = (now.played - from->played) / span;
        out.decoderPace = (now.decoded - from->decoded) / span;
    }
    return out;
}

} // namespace platform::media
