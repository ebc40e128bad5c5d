/*
 * Runs the main-thread side of an editing session: loading a movie, showing it in the player,
 * starting a trim, going back, removing the video and taking thumbnails. A load stores the new
 * source first, lets the encoder analyse it, and hands it to the player only if the analysis
 * succeeds. Longer steps are coroutines spawned on the main executor and tracked in one list of
 * handles. A newer load, a revert or a removal can overtake them, so after a wait they compare the
 * asset or revision they began with against the session's present one.
 */
#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "MarivoltEditor/Editor/VideoThumbnailGenerator.hpp"
#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/ContentType.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace marivolt {

using platform::core::MainExecutor;
using platform::foundation::UUID;
using platform::media::MediaTime;
namespace core = platform::core;
using platform::core::Task;

namespace {

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Construction takes two steps because weak_from_this gives an empty pointer until a shared_ptr
// owns the object, so the observers are set up here and not in the constructor. The private
// constructor rules out make_shared, hence the plain new.
std::shared_ptr<MarivoltEditor> MarivoltEditor::make(Configuration configuration) {
    auto editor = std::shared_ptr<MarivoltEditor>(new MarivoltEditor(std::move(configuration)));
    // The player's readiness callback and the audio observation hold the session weakly.
    std::weak_ptr<MarivoltEditor> weak = editor;
    editor->editorPlayer_->onPlayerReady = [weak](const std::shared_ptr<platform::media::Player>&) {
        if (auto self = weak.lock()) {
            self->updatePlayerMuted();
        }
    };
    editor->setupEncoderCallbacks();
    editor->observeIncludeAudio();
    return editor;
}

// clock() reads configuration_ while members are still being initialised. This works only because
// the class declares configuration_ before videoEncoder_: initialisation follows declaration
// order, so swapping the two would read an unbuilt object.
MarivoltEditor::MarivoltEditor(Configuration configuration)
    : configuration_(std::move(configuration)),
      videoEncoder_(MarivoltVideoEncoder::make(clock(), configuration_.encoderSettings)),
      exportState_(std::make_shared<ExportState>()),
      thumbnailPreviewEncoder_(std::make_shared<ThumbnailPreviewEncoder>()),
      editorPlayer_(std::make_shared<EditorPlayer>()) {
    editorPlayer_->playerConfiguration = configuration_.player;
}

MarivoltEditor::~MarivoltEditor() {
    for (auto& handle : work_) {
        handle.cancel();
    }
}

// If creating the folder throws, the optional stays empty and the next call tries again; after a
// success the same path is returned each time.
std::filesystem::path MarivoltEditor::temporaryFolder() {
    if (!temporaryFolder_) {
        temporaryFolder_.emplace("marivolt-editor");
    }
    return temporaryFolder_->path();
}

core::Clock& MarivoltEditor::clock() const {
    return configuration_.clock ? *configuration_.clock : core::defaultClock();
}

// Drops finished handles whenever a new one is added, so the list does not grow with each load or
// thumbnail. Handles that finish later stay until the next call, which is why hasRunningWork asks
// each one instead of testing for an empty list.
void MarivoltEditor::track(core::TaskHandle<void> handle) {
    work_.erase(std::remove_if(work_.begin(), work_.end(), [](const auto& h) { return h.isDone(); }),
                work_.end());
    work_.push_back(std::move(handle));
}

bool MarivoltEditor::hasRunningWork() const {
    return std::any_of(work_.begin(), work_.end(), [](const auto& h) { return !h.isDone(); });
}

void MarivoltEditor::setLoopingEnabled(bool enabled) {
    editorPlayer_->setLoopingEnabled(enabled);
}

// ---- Audio ----------------------------------------------------------------------------------

void MarivoltEditor::toggleAudio() {
    if (!videoEncoder_->sourceAsset()->hasAudio.get()) {
        return;
    }
    auto& parameters = *videoEncoder_->parameters();
    parameters.includeAudio = !parameters.includeAudio.get();
    videoEncoder_->outputInfo()->estimatedFileSize = videoEncoder_->calculateEstimatedFileSize();
    updatePlayerMuted();
}

void MarivoltEditor::observeIncludeAudio() {
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    cancellables_.push_back(videoEncoder_->parameters()->includeAudio.publisher().sink([weak](const bool&) {
        // The value passed to the sink is ignored: the posted task reads the stored flag through
        // updatePlayerMuted, on the main thread whichever thread made the change.
        MainExecutor::shared().post([weak] {
            if (auto self = weak.lock()) {
                self->updatePlayerMuted();
            }
        });
    }));
}

// Derives the mute flag afresh from three conditions, so it must be called again whenever one of
// them changes. With autoplay on and a sound track present but includeAudio false, !(true && true
// && false) is true and the player is muted. Without a player nothing happens; one that becomes
// ready later is covered by the onPlayerReady callback set in make.
void MarivoltEditor::updatePlayerMuted() {
    auto player = editorPlayer_->player();
    if (!player) {
        return;
    }
    player->isMuted = !(editorPlayer_->autoPlays && videoEncoder_->sourceAsset()->hasAudio.get() &&
                        videoEncoder_->parameters()->includeAudio.get());
}

// ---- Choosing and loading -------------------------------------------------------------------

void MarivoltEditor::selectVideo() {
    platform::ui::OpenPanelRequest request;
    request.title = editorLocalizedString("Select Video File");
    // The panel offers the files of these types (Platform/foundation's ContentType).
    namespace types = platform::foundation::ContentType;
    request.allowedContentTypes = {types::movie, types::video, types::quickTimeMovie, types::mpeg4Movie};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    platform::ui::dialogPresenter().runOpenPanel(request, nullptr,
                                                 [weak](std::vector<std::filesystem::path> paths) {
                                                     auto self = weak.lock();
                                                     if (self && !paths.empty()) {
                                                         self->loadVideo(paths.front().string());
                                                     }
                                                 });
}

void MarivoltEditor::loadVideo(const std::string& url) {
    if (isCreating.get()) {
        return;
    }
    UUID revision;
    assetRevision_ = revision;
    isTrimming = false;
    // A failed analysis puts these back, so the session never holds a file the player does not
    // show (a create would otherwise encode it under the shown video's thumbnail).
    Restore previous{sourceAsset_, optimizedOriginalAsset_};
    optimizedOriginalAsset_ = nullptr;
    // Opened with precise timing: this stand-in reads exact durations and times always.
    auto asset = platform::media::URLAsset::make(url);
    // Set before the analysis starts so that loadTask can recognise an overtaken load by its
    // pointer. The player and currentAsset are left alone here, so the previous video stays on
    // show until the new one has passed.
    sourceAsset_ = asset;
    hasBeenTrimmed = false;
    currentTrimmedAsset_ = nullptr;
    videoEncoder_->parameters()->includeAudio = true;
    auto self = shared_from_this();
    track(core::spawn(MainExecutor::shared(), [self, asset, revision, previous]() -> Task<void> {
        co_await self->loadTask(asset, revision, previous);
    }));
}

// Takes a load from analysis to display. If A is loaded and then B, sourceAsset_ already points at
// B when A's analysis ends, so A returns without touching the player or showing an alert.
Task<void> MarivoltEditor::loadTask(std::shared_ptr<const platform::media::URLAsset> asset, UUID revision,
                                    Restore previous) {
    co_await videoEncoder_->analyzeSourceAsset(asset);
    co_await core::resumeOnMain();
    if (sourceAsset_ != asset) {
        co_return; // a newer load or a removal came first
    }
    if (auto error = videoEncoder_->sourceAsset()->analysisError.get()) {
        // Put back before the alert is awaited, because other main-thread work can run while the
        // alert is open.
        sourceAsset_ = previous.sourceAsset;
        optimizedOriginalAsset_ = previous.optimizedOriginalAsset;
        co_await showUnsupportedFormatAlert(error);
        co_return;
    }
    videoEncoder_->setQualityPercentage(100.0);
    updatePlayerMuted();
    if (sourceAsset_ == asset) {
        editorPlayer_->setAsset(asset);
        currentAsset = asset;
        updateCanBeginTrimming();
        startReadinessWait();
    }
    auto self = shared_from_this();
    // The keyframe pass gets a tracked task of its own, so the readiness wait below need not wait
    // for it to finish.
    track(core::spawn(MainExecutor::shared(), [self, asset, revision]() -> Task<void> {
        co_await self->optimizeKeyframesIfNeeded(asset, revision);
    }));
    co_await waitForPlayerReady();
    updateCanBeginTrimming();
}

Task<void> MarivoltEditor::showUnsupportedFormatAlert(std::exception_ptr error) {
    platform::ui::AlertRequest request;
    request.messageText = editorLocalizedString("Video format not supported");
    request.informativeText = localizedDescription(error);
    request.style = platform::ui::Alert::Style::warning;
    request.buttons = {editorLocalizedString("OK")};
    // Awaited through the completion: no nested event loop runs while the alert shows.
    auto show = [&request](core::Continuation<long> continuation) {
        platform::ui::dialogPresenter().runAlert(
            request, nullptr, [continuation](long response) { continuation.resume(response); });
    };
    co_await core::withContinuation<long>(show);
}

// Lets callers that are not coroutines, such as revertToOriginal, have the trimming flag refreshed
// later without blocking. The flag is also recomputed after a timeout.
void MarivoltEditor::startReadinessWait() {
    auto self = shared_from_this();
    track(core::spawn(MainExecutor::shared(), [self]() -> Task<void> {
        co_await self->waitForPlayerReady();
        self->updateCanBeginTrimming();
    }));
}

// ---- Readiness ------------------------------------------------------------------------------

void MarivoltEditor::updateCanBeginTrimming() {
    bool answer = editorPlayer_->canBeginTrimming();
    bool old = canBeginTrimming.get();
    if (answer != old) {
        pelwarn::AppLogger::debug("Trimming availability changed: " + boolText(old) + " -> " +
                                  boolText(answer));
    }
    canBeginTrimming = answer;
}

// Polls the player with up to 100 checks, each failed one followed by a 100 ms sleep, so the limit
// is 100 × 100 ms = 10 s on the configured clock. A player that is ready at the first check costs
// no sleep. A timeout is only logged, so callers must ask canBeginTrimming again after the return.
Task<void> MarivoltEditor::waitForPlayerReady() {
    auto& clock = this->clock();
    for (int check = 0; check < 100; ++check) {
        co_await core::resumeOnMain();
        if (editorPlayer_->canBeginTrimming()) {
            co_return;
        }
        try {
            co_await core::sleepFor(std::chrono::milliseconds(100), clock);
        } catch (const core::CancellationError&) {
            // a sleep cut short counts as done
        }
    }
    pelwarn::AppLogger::warning("Player did not become ready for trimming within timeout (10 seconds)");
}

// ---- Trimming -------------------------------------------------------------------------------

void MarivoltEditor::beginTrimming() {
    if (!editorPlayer_->canBeginTrimming()) {
        pelwarn::AppLogger::warning("Cannot begin trimming - no video loaded or player not ready");
        return;
    }
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    editorPlayer_->playerView()->beginTrimming([weak](platform::ui::PlayerView::TrimResult result) {
        MainExecutor::shared().post([weak, result] {
            if (auto self = weak.lock()) {
                self->handleTrimResult(result);
            }
        });
    });
}

void MarivoltEditor::handleTrimResult(platform::ui::PlayerView::TrimResult result) {
    switch (result) {
    case platform::ui::PlayerView::TrimResult::cancelButton:
        return;
    case platform::ui::PlayerView::TrimResult::okButton:
        if (auto range = trimRange()) {
            applyTrim(*range);
        }
        return;
    }
    pelwarn::AppLogger::warning("Unknown trimming result");
}

// ---- Going back and removing ----------------------------------------------------------------

void MarivoltEditor::revertToOriginal() {
    if (isCreating.get()) {
        return;
    }
    UUID revision;
    // Replaced before the asset check, so work holding an older revision turns stale even when
    // there is nothing to go back to.
    assetRevision_ = revision;
    isTrimming = false;
    // Prefers the keyframe-optimised copy and falls back to the source while there is none.
    AssetPtr asset = optimizedOriginalAsset_ ? optimizedOriginalAsset_ : AssetPtr(sourceAsset_);
    if (!asset) {
        return;
    }
    editorPlayer_->setAsset(asset);
    currentAsset = asset;
    updateCanBeginTrimming();
    startReadinessWait();
    currentTrimmedAsset_ = nullptr;
    hasBeenTrimmed = false;
    auto self = shared_from_this();
    track(core::spawn(MainExecutor::shared(), [self, asset, revision]() -> Task<void> {
        std::weak_ptr<MarivoltEditor> weak = self;
        // Lets the encoder ask whether this revert is still the latest change. A load, another
        // revert or a removal stores a new revision, and from then on the answer is false, as it
        // is once the session is gone.
        auto isCurrent = [weak, revision] {
            auto s = weak.lock();
            return s && s->assetRevision_ == revision;
        };
        co_await self->videoEncoder_->updateForTrimmedAsset(asset, isCurrent);
    }));
}

void MarivoltEditor::removeVideo() {
    if (isCreating.get()) {
        return;
    }
    // Running tasks are not cancelled here. The new revision and the cleared source let them
    // notice that they are out of date; a pending loadTask finds sourceAsset_ null and returns.
    assetRevision_ = UUID();
    sourceAsset_ = nullptr;
    optimizedOriginalAsset_ = nullptr;
    currentTrimmedAsset_ = nullptr;
    isTrimming = false;
    editorPlayer_->setAsset(nullptr);
    currentAsset = nullptr;
    updateCanBeginTrimming();
    hasBeenTrimmed = false;
    videoEncoder_->sourceAsset()->reset();
    draft = MarivoltDraft{};
    lastEncodedInfo.reset();
}

// ---- Thumbnails -----------------------------------------------------------------------------

double MarivoltEditor::currentPlaybackTime() const {
    auto player = editorPlayer_->player();
    return player ? player->currentTime().seconds() : 0.0;
}

void MarivoltEditor::useCurrentFrameAsThumbnail() {
    auto self = shared_from_this();
    track(core::spawn(MainExecutor::shared(), [self]() -> Task<void> {
        // Read when the task runs, so playback may have moved on a little since the call.
        double seconds = self->currentPlaybackTime();
        co_await self->generateThumbnails(seconds);
    }));
}

Task<void> MarivoltEditor::updateThumbnail(double seconds) {
    co_await generateThumbnails(seconds);
}

// Renders both sizes at the same time position and writes the draft only when both succeed. A
// failure is printed and leaves the earlier thumbnail in place.
Task<void> MarivoltEditor::generateThumbnails(double seconds) {
    co_await core::resumeOnMain();
    AssetPtr asset = currentAsset.get();
    if (!asset) {
        co_return;
    }
    auto generator = std::make_shared<VideoThumbnailGenerator>(asset);
    std::vector<std::uint8_t> small;
    std::vector<std::uint8_t> large;
    try {
        small = co_await generator->generateThumbnail(seconds, {640, 400}, 0.9);
        large = co_await generator->generateThumbnail(seconds, {1920, 1200}, 0.85);
    } catch (...) {
        std::cout << "Error generating thumbnails: " << localizedDescription(std::current_exception())
                  << std::endl;
        co_return;
    }
    co_await core::resumeOnMain();
    if (currentAsset.get() != asset) {
        co_return; // another video is shown now
    }
    // Copied from the draft only now, after the awaits, so changes made to its other fields during
    // rendering are kept. The thumbnail is replaced whole, so preview URLs attached to an earlier
    // one do not carry over.
    MarivoltDraft updated = draft.get();
    updated.thumbnail = MarivoltDraft::Thumbnail{platform::foundation::Data(std::move(small)),
                                                 platform::foundation::Data(std::move(large)), seconds,
                                                 std::nullopt, std::nullopt};
    draft = updated;
}

} // namespace marivolt
