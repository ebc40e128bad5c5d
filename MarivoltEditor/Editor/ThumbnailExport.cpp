// Exporting what the editor makes for a draft: one preview movie to a chosen file, or both
// thumbnails, both previews and a description file into a dated subfolder of a chosen folder.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/ContentType.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace marivolt {

namespace core = platform::core;
namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::Task;
using platform::graphics::Size;

namespace {

// Uses the reentrant time functions, which fill the local struct, because exportAllThumbnails
// calls this on a pool thread. The buffer holds 63 characters plus the terminator, so a pattern
// must expand to no more than that: "%Y-%m-%d %H:%M:%S +0000" gives 25 characters.
std::string formatTime(std::time_t now, bool utc, const char* pattern) {
    std::tm parts{};
    if (utc) {
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    char text[64];
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

// Replaces whatever the file held, and throws if opening, writing or closing fails.
void writeFile(const fs::path& file, const platform::foundation::Data& data) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the last buffered bytes, so the stream is tested only after it; a full disk
    // may show up no earlier.
    out.close();
    if (!out) {
        // Streams need not set errno, so EIO stands in when it is zero and the exception still
        // carries a real error code.
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot write " + file.string());
    }
}

// Written beside the file and renamed over it: a reader never sees half of it.
void writeAtomically(const fs::path& file, const std::string& text) {
    auto temporary = file;
    // The temporary file shares the target's folder, and so normally its file system, which the
    // rename needs to replace the file in one step.
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                    "cannot write " + file.string());
        }
    }
    // This overload throws on failure, so a failed rename reaches the caller like a failed write.
    fs::rename(temporary, file);
}

// Turns the dialog's callback into something a coroutine can await: the task stays suspended until
// the response handler resumes the continuation. The request is taken by value because a
// coroutine's reference parameters could dangle once it suspends.
Task<long> askAlert(platform::ui::AlertRequest request) {
    auto show = [request](core::Continuation<long> continuation) {
        platform::ui::dialogPresenter().runAlert(
            request, nullptr, [continuation](long response) { continuation.resume(response); });
    };
    co_return co_await core::withContinuation<long>(show);
}

// Same bridge as askAlert. The path is optional, and the caller treats both no path and an empty
// path as a cancelled panel.
Task<std::optional<fs::path>> askSavePanel(platform::ui::SavePanelRequest request) {
    auto show = [request](core::Continuation<std::optional<fs::path>> continuation) {
        platform::ui::dialogPresenter().runSavePanel(
            request, nullptr,
            [continuation](std::optional<fs::path> path) { continuation.resume(std::move(path)); });
    };
    co_return co_await core::withContinuation<std::optional<fs::path>>(show);
}

// Same bridge again for a list of paths; an empty list counts as cancelled in exportAllThumbnails.
Task<std::vector<fs::path>> askOpenPanel(platform::ui::OpenPanelRequest request) {
    auto show = [request](core::Continuation<std::vector<fs::path>> continuation) {
        platform::ui::dialogPresenter().runOpenPanel(
            request, nullptr,
            [continuation](std::vector<fs::path> paths) { continuation.resume(std::move(paths)); });
    };
    co_return co_await core::withContinuation<std::vector<fs::path>>(show);
}

} // namespace

// The "+0000" in the pattern is literal text, so it is true only because formatTime is asked for
// UTC here. The file names listed must stay equal to those exportAllThumbnails writes.
std::string MarivoltEditor::thumbnailExportInfo(double timestamp, std::time_t now) {
    return "Marivolt Thumbnails Export\nGenerated: " + formatTime(now, true, "%Y-%m-%d %H:%M:%S +0000") +
           "\n\nThumbnail Timestamp: " + shortestText(timestamp) +
           " seconds\n\nFiles:\n- thumbnail_small.heic: 640×400 HEIC image\n- thumbnail_large.heic: "
           "1920×1200 HEIC "
           "image\n- preview_small.mov: 640×400 5-second HEVC video\n- preview_large.mov: 1920×1200 "
           "10-second HEVC "
           "video";
}

// Runs one preview from range to finished movie on the editor's single encoder, so a second call
// has to wait for the first, as exportAllThumbnails does. Only progress events go to onEvent;
// success shows as a normal return and failure as an exception, and the caller reports either one.
Task<void> MarivoltEditor::renderPreview(AssetPtr asset, double timestamp, Size size, bool isLargePreview,
                                         std::string outputURL, EncodingCallback onEvent) {
    co_await core::resumeOn(core::ThreadPool::shared());
    auto encoder = thumbnailPreviewEncoder_;
    // The encoder keeps its inputs as members, and exportPreview refuses to run without an output
    // path, a composition and a video composition, so all three are set before it is called.
    encoder->asset = asset;
    encoder->outputURL = outputURL;
    encoder->isEncoding = true;
    encoder->progress = 0.0;
    encoder->error = nullptr;
    std::exception_ptr failure;
    try {
        auto range = co_await ThumbnailPreviewEncoder::previewTimeRange(asset, timestamp, isLargePreview);
        auto pair = co_await encoder->makePreviewComposition(asset, range, isLargePreview);
        encoder->composition = pair.first;
        encoder->videoComposition = pair.second;
        co_await encoder->exportPreview(size, isLargePreview, onEvent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error is stored before isEncoding drops, so the encoder is not marked idle while a
        // failed run still lacks its error. The same exception then goes on to the caller.
        encoder->error = failure;
        encoder->isEncoding = false;
        std::rethrow_exception(failure);
    }
    encoder->isEncoding = false;
}

// Checks the asset and the thumbnail time up front and returns at once; the dialogs and the
// encoding run in the spawned task. With either one absent it only logs, and no dialog appears.
void MarivoltEditor::exportThumbnailPreview() {
    auto asset = previewSourceAsset();
    if (!asset) {
        std::cout << "🔍 No asset available for thumbnail preview export" << std::endl;
        return;
    }
    auto thumbnail = draft.get().thumbnail;
    if (!thumbnail) {
        std::cout << "🔍 No thumbnail timestamp available for preview export" << std::endl;
        return;
    }
    // The task holds this strong reference, so the editor outlives the dialogs and the export. The
    // time is copied as well, so a later change to the draft does not move the preview.
    auto self = shared_from_this();
    double timestamp = thumbnail->timestamp;
    track(core::spawn(MainExecutor::shared(), [self, asset, timestamp]() -> Task<void> {
        platform::ui::AlertRequest choice;
        choice.messageText = editorLocalizedString("Choose Preview Size");
        choice.informativeText =
            editorLocalizedString("Select the resolution for the thumbnail preview video");
        choice.style = platform::ui::Alert::Style::informational;
        choice.buttons = {editorLocalizedString("Small (640×400)"),
                          editorLocalizedString("Large (1920×1200)"), editorLocalizedString("Cancel")};
        long answer = co_await askAlert(choice);
        // Responses count up from firstButton in the order of the buttons list, so the third
        // button, Cancel, is firstButton + 2. Reordering the list means changing this test and the
        // one for the small size.
        if (answer == platform::ui::ModalResponse::firstButton + 2) {
            co_return;
        }
        const bool small = answer == platform::ui::ModalResponse::firstButton;
        const Size size = small ? Size{640, 400} : Size{1920, 1200};
        platform::ui::SavePanelRequest panel;
        panel.title = editorLocalizedString("Export Thumbnail Preview");
        panel.nameFieldStringValue = std::string("thumbnail_preview_") + (small ? "small" : "large") + ".mov";
        // The inner call fills in the width and the outer one the height, so the small choice
        // reads 640×400.
        panel.message = substituteNumber(
            substituteNumber(editorLocalizedString("Export a 5-second preview video at %lld×%lld"),
                             static_cast<long long>(size.width)),
            static_cast<long long>(size.height));
        panel.allowedContentTypes = {platform::foundation::ContentType::quickTimeMovie};
        auto chosen = co_await askSavePanel(panel);
        // The export state is changed on the main thread, so the task makes sure it is there
        // before touching it.
        co_await core::resumeOnMain();
        if (!chosen || chosen->empty()) {
            co_return;
        }
        auto& exportState = *self->exportState_;
        exportState.operation = ExportOperation::exportVideo;
        exportState.progress = 0.0f;
        exportState.error = nullptr;
        // The callback holds the editor weakly, because an event posted near the end can run after
        // the task has released its own reference. Such an event is dropped.
        std::weak_ptr<MarivoltEditor> weak = self;
        EncodingCallback onEvent = [weak](const EncodingEvent& event) {
            // Events can come from a worker thread, so each is copied into a block for the main
            // thread, where the export state may be written.
            MainExecutor::shared().post([weak, event] {
                auto editor = weak.lock();
                if (!editor) {
                    return;
                }
                switch (event.kind) {
                case EncodingEvent::Kind::progress:
                    editor->exportState_->progress = static_cast<float>(event.value);
                    return;
                case EncodingEvent::Kind::failed:
                    editor->exportState_->error = event.error;
                    std::cout << "❌ Thumbnail preview export failed: " << localizedDescription(event.error)
                              << std::endl;
                    return;
                case EncodingEvent::Kind::completed:
                    editor->exportState_->progress = 1.0f;
                    std::cout << "✅ Thumbnail preview exported successfully" << std::endl;
                    return;
                }
            });
        };
        // Selects the longer time range and the higher bit rate cap; 640×400 gives false.
        const bool isLarge = size.width == 1920 && size.height == 1200;
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the failure path below needs one.
        std::exception_ptr failure;
        try {
            co_await self->renderPreview(asset, timestamp, size, isLarge, chosen->string(), onEvent);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // renderPreview sends no final event, so completion is reported here, which puts the
            // progress at 1 even if the last frame stopped short of it.
            onEvent(EncodingEvent::completed());
            co_return;
        }
        onEvent(EncodingEvent::failedWith(failure));
        std::cout << "❌ Thumbnail preview export failed: " << localizedDescription(failure) << std::endl;
        // renderPreview moves to the thread pool and can end there, so the task returns to the
        // main thread before writing the error.
        co_await core::resumeOnMain();
        self->exportState_->error = failure;
    }));
}

// Makes five files in turn: small image, large image, small preview, large preview, description.
// Progress rises by a quarter after each of the first four, and the first failure stops the rest.
void MarivoltEditor::exportAllThumbnails() {
    auto asset = previewSourceAsset();
    if (!asset) {
        std::cout << "🔍 No asset available for thumbnail export" << std::endl;
        return;
    }
    auto thumbnail = draft.get().thumbnail;
    if (!thumbnail) {
        std::cout << "🔍 No thumbnail timestamp available for export" << std::endl;
        return;
    }
    auto self = shared_from_this();
    // A copy of the thumbnail, image data included, so the files match the moment of the request
    // even if the draft changes while the folder panel is open.
    MarivoltDraft::Thumbnail images = *thumbnail;
    track(core::spawn(MainExecutor::shared(), [self, asset, images]() -> Task<void> {
        platform::ui::OpenPanelRequest panel;
        panel.title = editorLocalizedString("Choose Output Folder");
        panel.message = editorLocalizedString("Select a folder to export all thumbnails and preview videos");
        panel.canChooseFiles = false;
        panel.canChooseDirectories = true;
        panel.canCreateDirectories = true;
        panel.allowsMultipleSelection = false;
        auto chosen = co_await askOpenPanel(panel);
        co_await core::resumeOnMain();
        if (chosen.empty() || chosen.front().empty()) {
            co_return;
        }
        const fs::path folder = chosen.front();
        auto& exportState = *self->exportState_;
        exportState.operation = ExportOperation::exportVideo;
        exportState.progress = 0.0f;
        exportState.error = nullptr;
        // Folder creation and file writes block, so they are kept off the main thread.
        co_await core::resumeOn(core::ThreadPool::shared());
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine, so
        // setProgress must outlive each task it returns. It does, as a local whose tasks are
        // awaited at once.
        auto setProgress = [self](float value) -> Task<void> {
            co_await core::resumeOnMain();
            self->exportState_->progress = value;
        };
        std::exception_ptr failure;
        try {
            std::cout << "📁 Exporting thumbnails to: " << folder.string() << std::endl;
            // One clock reading serves both the folder name, in local time, and the description,
            // in UTC, so the two name the same instant.
            auto now = std::time(nullptr);
            auto subfolder = folder / ("marivolt_thumbnails_" + formatTime(now, false, "%Y-%m-%d_%H-%M-%S"));
            fs::create_directories(subfolder);
            writeFile(subfolder / "thumbnail_small.heic", images.data);
            std::cout << "✅ Small thumbnail exported: thumbnail_small.heic" << std::endl;
            co_await setProgress(0.25f);
            // setProgress moves to the main thread, so the task goes back to the pool before the
            // next blocking write. The renderPreview calls need no such step because they start
            // with their own.
            co_await core::resumeOn(core::ThreadPool::shared());
            writeFile(subfolder / "thumbnail_large.heic", images.largeData);
            std::cout << "✅ Large thumbnail exported: thumbnail_large.heic" << std::endl;
            co_await setProgress(0.5f);
            // Progress within a movie is ignored here; passing it on would make the overall value
            // jump back, for example from 0.5 to near 0 when the small preview starts.
            EncodingCallback onEvent = [](const EncodingEvent&) {};
            co_await self->renderPreview(asset, images.timestamp, {640, 400}, false,
                                         (subfolder / "preview_small.mov").string(), onEvent);
            std::cout << "✅ Small preview video exported: preview_small.mov" << std::endl;
            co_await setProgress(0.75f);
            co_await self->renderPreview(asset, images.timestamp, {1920, 1200}, true,
                                         (subfolder / "preview_large.mov").string(), onEvent);
            std::cout << "✅ Large preview video exported: preview_large.mov" << std::endl;
            co_await setProgress(1.0f);
            co_await core::resumeOn(core::ThreadPool::shared());
            // Written last, so info.txt is present only once both images and both previews are
            // finished.
            writeAtomically(subfolder / "info.txt", thumbnailExportInfo(images.timestamp, now));
            std::cout << "✅ All thumbnails exported successfully to: " << subfolder.string() << std::endl;
            platform::system::Workspace::openFileViewerRootedAt(subfolder);
        } catch (...) {
            failure = std::current_exception();
        }
        // Files finished before the failure stay in the subfolder; only the error is recorded,
        // again on the main thread.
        if (failure) {
            std::cout << "❌ Thumbnail export failed: " << localizedDescription(failure) << std::endl;
            co_await core::resumeOnMain();
            self->exportState_->error = failure;
        }
    }));
}

} // namespace marivolt
