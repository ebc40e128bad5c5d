// The create button's flow: the checks, the encode, measuring and hashing the movie into the
// draft's video asset, the previews and publish gates, and handing the draft on.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
using platform::core::Task;
using platform::foundation::URL;

namespace {

// The editor's own failures of measuring the encoded movie, wrapped as exportFailed.
class CreateAssetError : public pelwarn::LocalizedError {
public:
    explicit CreateAssetError(const std::string& englishText)
        : pelwarn::LocalizedError(editorLocalizedString(englishText)) {}
};

// Casting an out-of-range double to an integer is undefined behaviour, so NaN and infinities
// become 0 and the rest is clamped to 9.2e18, just under the type's limit of about 9.22e18. The
// cast drops the fraction: a height of 1079.9 is stored as 1079.
std::int64_t wholeNumber(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(value, -9.2e18, 9.2e18));
}

std::string categoryName(const std::optional<MarivoltCategory>& category) {
    if (!category) {
        return "nil";
    }
    return category->title();
}

} // namespace

std::string MarivoltEditor::sha256Hex(const std::filesystem::path& file) {
    // Read in chunks: a source of several gigabytes never has to fit in memory.
    return platform::foundation::Sha256::hashFile(file).hexString();
}

// The checks throw before the session is marked busy. A failure after that is kept until the busy
// flags are cleared and is then thrown on to the caller.
Task<void> MarivoltEditor::create() {
    co_await core::resumeOnMain();
    // No suspension lies between this test and isCreating = true below, and both run on the main
    // thread, so two quick taps cannot both pass. The second returns without an error.
    if (isCreating.get()) {
        co_return;
    }
    if (isTrimming.get()) {
        throw CreateAndPublishError::editingInProgress();
    }
    if (draft.get().title.empty()) {
        throw CreateAndPublishError::missingTitle();
    }
    if (!currentAsset.get()) {
        throw CreateAndPublishError::noVideoLoaded();
    }
    if (shouldPublish.get()) {
        // The normalized tags go back into the draft before the other publishing checks, so they
        // stay there even when the category or thumbnail is missing. Without publishing, the tags
        // are left as typed and neither of the two is required here.
        auto tags = MarivoltTags::normalized(draft.get().tags);
        if (!tags) {
            throw CreateAndPublishError::invalidTags();
        }
        MarivoltDraft updated = draft.get();
        updated.tags = *tags;
        draft = updated;
        if (!draft.get().category) {
            throw CreateAndPublishError::missingCategory();
        }
        if (!draft.get().thumbnail) {
            throw CreateAndPublishError::missingThumbnail();
        }
    }
    // Named before the session is marked busy, so a folder that cannot be made leaves it idle.
    auto output = temporaryFolder() / (platform::foundation::UUID().uuidString() + ".mov");
    isCreating = true;
    exportState_->operation = ExportOperation::create;
    // co_await is not allowed inside a catch handler, so the exception is stored and the clean-up
    // follows after the hop to the main thread.
    std::exception_ptr failure;
    try {
        // The order matters: createAsset opens and hashes the finished file, and stores the asset
        // that onDidCreate receives within the draft.
        co_await encodeVideo(output.string());
        co_await createAsset(output.string());
        co_await core::resumeOnMain();
        co_await makeDraftPreviews();
        bool publish = co_await runPublishGates();
        co_await core::resumeOnMain();
        // Without a handler the run ends with the video still loaded, and the flag is cleared by
        // the common clean-up below.
        if (onDidCreate) {
            onDidCreate(draft.get(), publish);
            isCreating = false;
            removeVideo();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    // This also reports failures that come after the encode, which encodeVideo has not seen.
    if (failure) {
        exportState_->error = failure;
    }
    isCreating = false;
    // The encoder's completed state leaves isExporting set during a create run, so it has to be
    // cleared here.
    exportState_->isExporting = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Task<void> MarivoltEditor::createAsset(std::string encodedURL) {
    auto path = media::URLAsset::localPathFromURL(encodedURL).value_or(std::filesystem::path(encodedURL));
    std::cout << "🔍 Creating asset from encoded video at: " << path.string() << std::endl;
    co_await core::resumeOnMain();
    // The session's source is read on the main thread. Opening, measuring and hashing then run on
    // the pool, so that reading two whole files does not block the interface.
    auto source = sourceAsset_;
    co_await core::resumeOn(core::ThreadPool::shared());
    auto encoded = media::URLAsset::make(encodedURL);
    auto tracks = co_await encoded->loadTracks(media::MediaType::video);
    if (tracks.empty()) {
        throw CreateAndPublishError::exportFailed(
            std::make_exception_ptr(CreateAssetError("No video track found in encoded video")));
    }
    if (!source) {
        throw CreateAndPublishError::exportFailed(
            std::make_exception_ptr(CreateAssetError("Source asset missing")));
    }
    auto track = tracks.front();
    double duration = (co_await encoded->loadDuration()).seconds();
    auto size = co_await track->loadNaturalSize();
    float dataRate = co_await track->loadEstimatedDataRate();
    // The file system's error, unchanged, when the attributes cannot be read.
    auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    VideoInfo info;
    info.width = wholeNumber(size.width);
    info.height = wholeNumber(size.height);
    info.duration = duration;
    info.fileSize = fileSize;
    info.bitrate = wholeNumber(dataRate);
    std::cout << "🔍 Video metadata: " << info.width << "x" << info.height << ", " << shortestText(duration)
              << "s, " << fileSize << " bytes, " << info.bitrate << " bps" << std::endl;
    auto sourcePath =
        media::URLAsset::localPathFromURL(source->url()).value_or(std::filesystem::path(source->url()));
    std::string checksum = sha256Hex(path);
    std::string sourceChecksum = sha256Hex(sourcePath);
    std::cout << "🔍 Checksums calculated - encoded: " << checksum.substr(0, 8)
              << "..., source: " << sourceChecksum.substr(0, 8) << "..." << std::endl;
    VideoAsset asset(URL::fileURL(path), info, checksum, sourceChecksum);
    // Nothing has been stored up to here, so a failed measurement leaves the draft as it was. The
    // draft is read after the hop, which keeps edits made to it during the hashing.
    co_await core::resumeOnMain();
    lastEncodedInfo = EncodedInfo{fileSize, duration, info.width, info.height};
    MarivoltDraft updated = draft.get();
    updated.asset = AnyAsset(asset);
    draft = updated;
    const auto& now = draft.get();
    std::cout << "🔍 Draft asset updated successfully\n"
              << "  - Asset URL: " << asset.url().absoluteString() << "\n"
              << "  - Asset checksum: " << checksum << "\n"
              << "  - Draft title: '" << now.title << "'\n"
              << "  - Draft thumbnail: " << (now.thumbnail ? "present" : "nil") << "\n"
              << "  - Draft category: " << categoryName(now.category) << std::endl;
}

} // namespace marivolt
