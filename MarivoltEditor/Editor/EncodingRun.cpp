// The encoding run: the session drives its video encoder and mirrors the encoder's progress and
// states in the export state that the editor's views observe.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <atomic>
#include <cmath>
#include <iostream>

namespace marivolt {

using platform::core::MainExecutor;
namespace core = platform::core;
using platform::core::Task;

namespace {

// What the diagnostic lines say of an asset: the file of a movie, else the composition's length.
std::string assetDescription(const platform::media::Asset& asset) {
    if (auto* file = dynamic_cast<const platform::media::URLAsset*>(&asset)) {
        return "<URLAsset: " + file->url() + ">";
    }
    return "<Composition: " + std::to_string(asset.duration().seconds()) + " s>";
}

} // namespace

void MarivoltEditor::setupEncoderCallbacks() {
    // Dropping the old subscriptions first lets this be called again without double reports.
    cancellables_.clear();
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    // Subscribers run right after the store, on the writer's thread: every effect is posted to
    // the main executor, where the export state lives.
    cancellables_.push_back(videoEncoder_->progress.publisher().sink([weak](const double& value) {
        MainExecutor::shared().post([weak, value] {
            if (auto self = weak.lock()) {
                self->exportState_->progress = static_cast<float>(value);
            }
        });
    }));
    cancellables_.push_back(videoEncoder_->encodingState.publisher().sink([weak](const EncodingState& state) {
        MainExecutor::shared().post([weak, state] {
            // Logged even when the session is gone; applying the state needs it alive.
            pelwarn::AppLogger::info("Encoding state: " + toString(state));
            if (auto self = weak.lock()) {
                self->applyEncodingState(state);
            }
        });
    }));
}

// Runs on the main executor. Idle and encoding change nothing: during encoding the progress comes
// from the progress subscription and the run's own callback.
void MarivoltEditor::applyEncodingState(const EncodingState& state) {
    auto& exportState = *exportState_;
    switch (state.kind()) {
    case EncodingState::Case::idle:
    case EncodingState::Case::encoding:
        return;
    case EncodingState::Case::analyzing:
        exportState.progress = 0.0f;
        return;
    case EncodingState::Case::writing:
        // Writing shows 95 %, leaving the last step to the completed state.
        exportState.progress = 0.95f;
        return;
    case EncodingState::Case::completed:
        exportState.progress = 1.0f;
        // A create run keeps the progress shown until the create flow ends it.
        if (exportState.operation.get() == ExportOperation::exportVideo) {
            exportState.isExporting = false;
        }
        return;
    case EncodingState::Case::failed:
        exportState.error = state.error();
        exportState.isExporting = false;
        return;
    }
}

Task<void> MarivoltEditor::encodeVideo(std::string outputURL) {
    co_await core::resumeOnMain();
    std::cout << "🔍 encodeVideo called - outputURL: " << outputURL << std::endl;
    // A trimmed video takes precedence over the user's file; with neither there is nothing to
    // encode. Once chosen, the asset is held by this coroutine, so a later change of the session's
    // assets does not replace it.
    AssetPtr asset = currentTrimmedAsset_ ? currentTrimmedAsset_ : AssetPtr(sourceAsset_);
    if (!asset) {
        throw CreateAndPublishError::noVideoLoaded();
    }
    std::cout << "🔍 Asset available: " << assetDescription(*asset) << std::endl;
    // Reset before the start, so the views do not show the previous run's progress or error.
    exportState_->isExporting = true;
    exportState_->progress = 0.0f;
    exportState_->error = nullptr;
    std::cout << "🔍 Starting exportWithEncoder..." << std::endl;
    // Kept for after the handler, where co_await is allowed again, because the export state is
    // written on the main thread.
    std::exception_ptr failure;
    try {
        co_await exportWithEncoder(asset, outputURL);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (!failure) {
        std::cout << "🔍 exportWithEncoder completed successfully" << std::endl;
        // On success isExporting is not touched here: the completed state clears it for an export,
        // and create() does so for a create run.
        co_return;
    }
    std::cout << "🔍 exportWithEncoder failed: " << localizedDescription(failure) << std::endl;
    exportState_->error = failure;
    exportState_->isExporting = false;
    std::rethrow_exception(failure);
}

// Turns the encoder's callback into something to co_await: the coroutine stays suspended until the
// callback reports completed or failed. An encoder that reports neither leaves the caller waiting.
Task<void> MarivoltEditor::exportWithEncoder(AssetPtr asset, std::string outputURL) {
    std::cout << "🔍 exportWithEncoder started" << std::endl;
    std::weak_ptr<MarivoltEditor> weak = weak_from_this();
    // A startEncode in the configuration takes the encoder's place. It and the encoder are copied
    // into the closure, which holds the session itself only weakly.
    auto start = configuration_.startEncode;
    auto encoder = videoEncoder_;
    auto body = [weak, start, encoder, asset, outputURL](core::Continuation<void> continuation) {
        std::cout << "🔍 Starting encoding with progress callback" << std::endl;
        // The run's once-only flag: the first terminal event resumes the caller, later ones are
        // dropped.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        EncodingCallback callback = [weak, finished, continuation](const EncodingEvent& event) {
            switch (event.kind) {
            case EncodingEvent::Kind::progress: {
                double p = event.value;
                // Cut, not rounded: 0.579 is logged as 57%.
                std::cout << "🔍 Encoding progress: " << static_cast<long long>(std::trunc(p * 100)) << "%"
                          << std::endl;
                MainExecutor::shared().post([weak, p] {
                    if (auto self = weak.lock()) {
                        self->exportState_->progress = static_cast<float>(p);
                    }
                });
                return;
            }
            case EncodingEvent::Kind::failed:
                // exchange returns the previous value, so of two terminal events, even on
                // different threads, just the first sees false. One suspension may be resumed only
                // once, hence the guard.
                if (!finished->exchange(true)) {
                    std::cout << "🔍 Encoding failed via callback: " << localizedDescription(event.error)
                              << std::endl;
                    // The caller gets the encoder's error wrapped as exportFailed, the same
                    // wrapping createAsset uses for a missing track or source.
                    continuation.resumeThrowing(CreateAndPublishError::exportFailed(event.error));
                }
                return;
            case EncodingEvent::Kind::completed:
                if (!finished->exchange(true)) {
                    std::cout << "🔍 Encoding completed successfully via callback" << std::endl;
                    continuation.resume();
                }
                return;
            }
        };
        // The callback is moved into whichever of the two runs; the continuation and the flag live
        // on inside it after this closure returns.
        if (start) {
            start(asset, outputURL, std::move(callback));
        } else {
            encoder->encodeVideo(asset, outputURL, std::move(callback));
        }
    };
    co_await core::withContinuation<void>(body);
}

} // namespace marivolt
