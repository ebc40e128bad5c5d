// The draft's preview movies and the two publish gates (resolution and quality) that decide,
// with their alerts, whether a created draft may go to the submission.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltKit/Video/VideoQualityAnalyzer.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/AssetReader.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
using platform::core::MainExecutor;
using platform::core::Task;
using platform::foundation::URL;

namespace {

// Both sizes have the ratio 1.6 (640/400 and 1920/1200) and equal the two still sizes used in
// generateThumbnails.
constexpr platform::graphics::Size kSmallPreview{640, 400};
constexpr platform::graphics::Size kLargePreview{1920, 1200};

// The texts are taken by value so that the coroutine's frame owns them across the hop to the main
// thread.
Task<void> showWarning(std::string message, std::string informative) {
    co_await core::resumeOnMain();
    platform::ui::AlertRequest request;
    request.messageText = std::move(message);
    request.informativeText = std::move(informative);
    request.style = platform::ui::Alert::Style::warning;
    request.buttons = {editorLocalizedString("OK")};
    // Awaited through the completion: returns once the user has dismissed the alert.
    auto show = [request](core::Continuation<long> continuation) {
        platform::ui::dialogPresenter().runAlert(
            request, nullptr, [continuation](long response) { continuation.resume(response); });
    };
    co_await core::withContinuation<long>(show);
}

} // namespace

MarivoltEditor::AssetPtr MarivoltEditor::previewSourceAsset() const {
    return currentTrimmedAsset_ ? currentTrimmedAsset_ : AssetPtr(sourceAsset_);
}

// Collects the source, thumbnail and output path on the main thread, then moves to the thread pool
// to build and export the composition. Previews share one encoder object whose fields describe a
// single run, so two calls must not overlap. The caller gets the path or the rethrown failure, and
// should not assume it is back on the main thread.
Task<std::string> MarivoltEditor::generateThumbnailPreview(platform::graphics::Size size,
                                                           bool isLargePreview) {
    co_await core::resumeOnMain();
    auto asset = previewSourceAsset();
    if (!asset) {
        throw CreateAndPublishError::noVideoLoaded();
    }
    auto thumbnail = draft.get().thumbnail;
    if (!thumbnail) {
        throw CreateAndPublishError::missingThumbnail();
    }
    std::string label = isLargePreview ? "large" : "small";
    std::string title = isLargePreview ? "Large" : "Small";
    // The fresh UUID gives each run its own file, so a repeated preview does not overwrite one
    // that a draft still refers to.
    auto output = (temporaryFolder() /
                   ("thumbnail_preview_" + label + "_" + platform::foundation::UUID().uuidString() + ".mov"))
                      .string();
    auto encoder = thumbnailPreviewEncoder_;
    co_await core::resumeOn(core::ThreadPool::shared());
    // Each event is printed by a task of its own on the main thread.
    EncodingCallback onEvent = [title](const EncodingEvent& event) {
        MainExecutor::shared().post([title, event] {
            switch (event.kind) {
            case EncodingEvent::Kind::progress:
                // The percentage is cut, not rounded: 0.567 prints as 56%.
                std::cout << "🎬 " << title << " thumbnail preview progress: "
                          << static_cast<long long>(std::trunc(event.value * 100)) << "%" << std::endl;
                return;
            case EncodingEvent::Kind::failed:
                std::cout << "❌ " << title
                          << " thumbnail preview generation failed: " << localizedDescription(event.error)
                          << std::endl;
                return;
            case EncodingEvent::Kind::completed:
                std::cout << "✅ " << title << " thumbnail preview generated" << std::endl;
                return;
            }
        });
    };
    // The progress and error of an earlier run are cleared along with the new inputs, since the
    // same encoder object is used again.
    encoder->asset = asset;
    encoder->outputURL = output;
    encoder->isEncoding = true;
    encoder->progress = 0.0;
    encoder->error = nullptr;
    std::exception_ptr failure;
    try {
        auto range =
            co_await ThumbnailPreviewEncoder::previewTimeRange(asset, thumbnail->timestamp, isLargePreview);
        auto pair = co_await encoder->makePreviewComposition(asset, range, isLargePreview);
        encoder->composition = pair.first;
        encoder->videoComposition = pair.second;
        co_await encoder->exportPreview(size, isLargePreview, onEvent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        encoder->error = failure;
        encoder->isEncoding = false;
        onEvent(EncodingEvent::failedWith(failure));
        std::rethrow_exception(failure);
    }
    encoder->isEncoding = false;
    onEvent(EncodingEvent::completed());
    co_return output;
}

// Attaches both previews or neither: if the small one succeeds and the large one fails,
// attachPreviewURLs is not reached. They are made one after the other because they share the
// encoder.
Task<void> MarivoltEditor::makeDraftPreviews() {
    co_await core::resumeOnMain();
    if (!shouldPublish.get() || !draft.get().thumbnail) {
        co_return;
    }
    std::exception_ptr failure;
    std::string small;
    std::string large;
    try {
        small = co_await generateThumbnailPreview(kSmallPreview, false);
        std::cout << "🎬 Small thumbnail preview generated at: " << small << std::endl;
        large = co_await generateThumbnailPreview(kLargePreview, true);
        std::cout << "🎬 Large thumbnail preview generated at: " << large << std::endl;
    } catch (...) {
        failure = std::current_exception();
    }
    // The hop back to the main thread stands after the try block because co_await is not allowed
    // inside a catch handler, and both outcomes need it before the draft is touched.
    co_await core::resumeOnMain();
    if (failure) {
        std::cout << "⚠️ Failed to generate thumbnail previews: " << localizedDescription(failure)
                  << std::endl;
        co_return;
    }
    attachPreviewURLs(small, large);
}

// Each step copies the draft, changes one URL and stores the copy, so the draft is assigned twice.
// The second step reads the draft again and so keeps the first URL. Without a thumbnail nothing is
// stored.
void MarivoltEditor::attachPreviewURLs(const std::string& small, const std::string& large) {
    if (draft.get().thumbnail) {
        MarivoltDraft updated = draft.get();
        updated.thumbnail->previewURL = URL::fileURL(small);
        draft = updated;
    }
    if (draft.get().thumbnail) {
        MarivoltDraft updated = draft.get();
        updated.thumbnail->largePreviewURL = URL::fileURL(large);
        draft = updated;
    }
}

// Turns file size and duration into bits per second for each pixel. For example, 10,000,000 bytes
// over 10 s give 8,000,000 bit/s, and divided by 1920 × 1080 = 2,073,600 pixels that is about
// 3.86. An empty file or a zero duration leaves the value at 0, and the score is still computed.
std::int64_t MarivoltEditor::publishQualityScore(const EncodedInfo& info, double motion) {
    double bitsPerPixel = 0;
    if (info.fileSize >= 1 && info.duration > 0) {
        double rate = static_cast<double>(info.fileSize) * 8.0 / info.duration;
        // Converting a double beyond the range of a 64-bit integer is undefined, so rates from
        // 9.2e18 up are capped just under the limit of about 9.22e18.
        auto bitrate =
            rate >= 9.2e18 ? std::int64_t(9'200'000'000'000'000'000) : static_cast<std::int64_t>(rate);
        if (bitrate >= 1) {
            bitsPerPixel = static_cast<double>(bitrate) /
                           (static_cast<double>(info.width) * static_cast<double>(info.height));
        }
    }
    // A zero width or height makes the division infinite, which counts as 0 here.
    if (!std::isfinite(bitsPerPixel)) {
        bitsPerPixel = 0;
    }
    return VideoQualityAnalyzer::qualityScore(info.width, info.height, bitsPerPixel, motion);
}

// Checks the resolution first, so a video that is too small is turned down without the work of
// measuring its motion. A failed gate shows its alert and yields false once the user has dismissed
// it.
Task<bool> MarivoltEditor::runPublishGates() {
    co_await core::resumeOnMain();
    const bool publish = shouldPublish.get();
    // The gates run whenever publishing is asked and the movie was measured, previews or not: a
    // failed preview step must not let a low-resolution or poor video through.
    if (!publish || !lastEncodedInfo) {
        co_return publish;
    }
    const EncodedInfo info = *lastEncodedInfo;
    // The shorter side decides, whatever the orientation: 1920 × 1080 and 1080 × 1920 both pass,
    // while 1280 × 720 fails with 720.
    if (std::min(info.width, info.height) < 1080) {
        co_await showResolutionTooLowAlert();
        co_return false;
    }
    // Motion is measured on the large preview when there is one, else on the encoded movie.
    std::optional<std::string> measured;
    if (const auto& thumbnail = draft.get().thumbnail; thumbnail && thumbnail->largePreviewURL) {
        measured = thumbnail->largePreviewURL->absoluteString();
    } else if (const auto& asset = draft.get().asset) {
        measured = asset->url().absoluteString();
    }
    // Remains the motion value when the draft has neither a large preview nor an asset to measure.
    double motion = VideoQualityAnalyzer::kNeutralMotion;
    if (measured) {
        auto measure = configuration_.measureMotion;
        motion =
            measure ? co_await measure(*measured) : co_await VideoQualityAnalyzer::motionScore(*measured);
    }
    co_await core::resumeOnMain();
    auto score = publishQualityScore(info, motion);
    // The lowest passing score is 60; 59 leads to the alert.
    if (score > 59) {
        co_return publish;
    }
    co_await showQualityTooLowAlert(score);
    co_return false;
}

Task<void> MarivoltEditor::showResolutionTooLowAlert() {
    co_await showWarning(
        editorLocalizedString("Resolution too low to publish"),
        editorLocalizedString("Your Marivolt was saved locally but could not be submitted. A "
                              "minimum of 1080p is required. Try using a higher resolution source."));
}

Task<void> MarivoltEditor::showQualityTooLowAlert(std::int64_t score) {
    co_await showWarning(
        editorLocalizedString("Video quality too low to publish"),
        editorLocalizedFormat("Your Marivolt was saved locally but could not be submitted. The "
                              "quality of the encoded video is too low (score: %lld/100). Try "
                              "using a higher quality source.",
                              static_cast<long long>(score)));
}

} // namespace marivolt
