#pragma once

#include "MarivoltEditor/Editor/CreateAndPublishError.hpp"
#include "MarivoltEditor/Editor/EditorPlayer.hpp"
#include "MarivoltEditor/Editor/ExportState.hpp"
#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The editing session: the video being edited (the user's file, its keyframe-optimised copy, a
// trimmed version), the player showing it, the encoder with its facts and parameters, the draft,
// and the progress of export and create runs. One per process, made by the services container.
// Main thread; background work hops back to it for every change and is adopted only while the
// asset revision (or the asset) it started with is still current.
class MarivoltEditor : public platform::reactive::ObservableObject,
                       public std::enable_shared_from_this<MarivoltEditor> {
public:
    using AssetPtr = std::shared_ptr<const platform::media::Asset>;
    using DidCreate = std::function<void(const MarivoltDraft&, bool publish)>;
    template <class T> using Task = platform::core::Task<T>;

    struct Configuration {
        platform::core::Clock* clock = nullptr; // the readiness wait and the analysis's limit
        EncoderSettings encoderSettings;
        platform::media::Player::Configuration player;
        // Starts an encode in place of the video encoder (tests script the events with it).
        std::function<void(AssetPtr, std::string, EncodingCallback)> startEncode;
        // Measures a movie's motion (0 to 1) in place of VideoQualityAnalyzer::motionScore.
        std::function<Task<double>(std::string)> measureMotion;
    };

    struct EncodedInfo {
        std::int64_t fileSize = 0;
        double duration = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    static std::shared_ptr<MarivoltEditor> make() { return make(Configuration{}); }
    static std::shared_ptr<MarivoltEditor> make(Configuration configuration);
    ~MarivoltEditor();

    const std::shared_ptr<EditorPlayer>& editorPlayer() const { return editorPlayer_; }
    const std::shared_ptr<MarivoltVideoEncoder>& videoEncoder() const { return videoEncoder_; }
    const std::shared_ptr<const platform::media::URLAsset>& sourceAsset() const { return sourceAsset_; }
    const platform::foundation::UUID& assetRevision() const { return assetRevision_; }
    const AssetPtr& optimizedOriginalAsset() const { return optimizedOriginalAsset_; }
    const AssetPtr& currentTrimmedAsset() const { return currentTrimmedAsset_; }

    platform::reactive::Published<AssetPtr> currentAsset{*this, nullptr};
    platform::reactive::Published<bool> canBeginTrimming{*this, false};
    platform::reactive::Published<bool> hasBeenTrimmed{*this, false};
    platform::reactive::Published<MarivoltDraft> draft{*this, MarivoltDraft{}};
    platform::reactive::Published<bool> shouldPublish{*this, false};
    platform::reactive::Published<bool> isCreating{*this, false};
    platform::reactive::Published<bool> isTrimming{*this, false};

    // A plain reference: its changes reach observers of the state, not of the session.
    ExportState& exportState() { return *exportState_; }
    std::optional<EncodedInfo> lastEncodedInfo;
    // Gets each finished draft and the publish flag; what it throws goes back to the editor.
    DidCreate onDidCreate;

    void setLoopingEnabled(bool enabled);
    void toggleAudio();
    // The open panel; a chosen file goes to loadVideo.
    void selectVideo();
    void loadVideo(const std::string& url);
    void beginTrimming();
    double currentPlaybackTime() const;
    void useCurrentFrameAsThumbnail();
    Task<void> updateThumbnail(double seconds);
    Task<void> generateThumbnails(double seconds);
    void removeVideo();
    void updateCanBeginTrimming();
    Task<void> waitForPlayerReady();
    void revertToOriginal();
    void observeIncludeAudio();
    void updatePlayerMuted();

    // ---- trims and the keyframe pass ----

    // The kept span set on the shown item, when both ends are set.
    std::optional<platform::media::MediaTimeRange> trimRange() const;
    void applyTrim(const platform::media::MediaTimeRange& range);
    Task<void> applyTrimmedRange(platform::media::MediaTimeRange range, platform::foundation::UUID revision);
    void keepThumbnailInTrimmedRange(const platform::media::MediaTimeRange& range);
    static Task<AssetPtr> createTrimmedComposition(AssetPtr asset, platform::media::MediaTimeRange range);
    // True when the first stored video sample of the 0.1 s window at `time` (ending at the
    // duration for a time at the duration) is not a sync sample; false otherwise or unreadable.
    static Task<bool> checkKeyframeAtTime(platform::media::MediaTime time, AssetPtr asset);
    Task<void> optimizeKeyframesIfNeeded(AssetPtr asset, platform::foundation::UUID revision);
    Task<AssetPtr> ensureKeyframesAtStartAndEnd(AssetPtr asset, platform::foundation::UUID revision);

    // ---- encoding run, create flow, previews and publish gates ----

    // Encodes the trimmed video (else the source) into `outputURL`, mirroring the run in the
    // export state; throws noVideoLoaded without a video, exportFailed when the encoder fails.
    Task<void> encodeVideo(std::string outputURL);
    // One encode with the encoder's callback turned into one awaited outcome.
    Task<void> exportWithEncoder(AssetPtr asset, std::string outputURL);
    // The create button: checks, encodes, measures and hashes, previews and gates, then hands
    // the draft to onDidCreate.
    Task<void> create();
    // Measures and hashes the encoded movie; sets lastEncodedInfo and the draft's asset.
    Task<void> createAsset(std::string encodedURL);
    // The SHA-256 of a file read in chunks, as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(const std::filesystem::path& file);

    // The video previews are cut from: the trimmed one, else the source.
    AssetPtr previewSourceAsset() const;
    const std::shared_ptr<ThumbnailPreviewEncoder>& thumbnailPreviewEncoder() const {
        return thumbnailPreviewEncoder_;
    }
    // Renders one preview into the temporary folder; returns the movie's path.
    Task<std::string> generateThumbnailPreview(platform::graphics::Size size, bool isLargePreview);
    // With publishing on, makes both previews and records them in the draft's thumbnail; a
    // failure is printed and nothing is attached. Never throws.
    Task<void> makeDraftPreviews();
    // The resolution and quality gates; yields the publish flag for onDidCreate. Never throws.
    Task<bool> runPublishGates();
    void attachPreviewURLs(const std::string& small, const std::string& large);
    Task<void> showResolutionTooLowAlert();
    Task<void> showQualityTooLowAlert(std::int64_t score);
    // The quality score of an encoded movie with the given motion (the quality gate's measure).
    static std::int64_t publishQualityScore(const EncodedInfo& info, double motion);

    // ---- exporting thumbnails and previews ----

    // Asks for a size and a file, then renders one preview movie there in the background.
    void exportThumbnailPreview();
    // Asks for a folder, then writes both thumbnails, both previews and "info.txt" into a dated
    // subfolder of it in the background, and shows the subfolder in the file viewer.
    void exportAllThumbnails();
    // The text of "info.txt" for a thumbnail at `timestamp`, generated at `now`.
    static std::string thumbnailExportInfo(double timestamp, std::time_t now);

    // For the trimming interface's result.
    void handleTrimResult(platform::ui::PlayerView::TrimResult result);

    // Tasks the session started and that may still run (tests wait for them).
    bool hasRunningWork() const;

    // The session's own folder for the movies it makes (the encoded movie, keyframe copies and
    // the draft's previews): private (0700) under the system's temporary folder, made on first
    // use, removed with everything in it when the session goes, and also when the process ends
    // with the session still alive (the application's container is never destroyed). A folder
    // left by a session whose process was killed or crashed goes when the next session of this
    // user makes its own. Main thread. Throws the system's error when the folder cannot be made.
    std::filesystem::path temporaryFolder();

private:
    explicit MarivoltEditor(Configuration configuration);
    void setupEncoderCallbacks();
    void applyEncodingState(const EncodingState& state);
    Task<void> showUnsupportedFormatAlert(std::exception_ptr error);
    struct Restore {
        std::shared_ptr<const platform::media::URLAsset> sourceAsset;
        AssetPtr optimizedOriginalAsset;
    };
    Task<void> loadTask(std::shared_ptr<const platform::media::URLAsset> asset,
                        platform::foundation::UUID revision, Restore previous);
    void startReadinessWait();
    Task<void> renderPreview(AssetPtr asset, double timestamp, platform::graphics::Size size,
                             bool isLargePreview, std::string outputURL, EncodingCallback onEvent);
    void track(platform::core::TaskHandle<void> handle);
    platform::core::Clock& clock() const;

    // First member, so that it goes last, after everything that may still name a file in it.
    std::optional<platform::foundation::HeldTemporaryDirectory> temporaryFolder_;
    Configuration configuration_;
    std::shared_ptr<MarivoltVideoEncoder> videoEncoder_;
    std::shared_ptr<const platform::media::URLAsset> sourceAsset_;
    platform::foundation::UUID assetRevision_;
    AssetPtr optimizedOriginalAsset_;
    AssetPtr currentTrimmedAsset_;
    std::shared_ptr<ExportState> exportState_;
    std::shared_ptr<ThumbnailPreviewEncoder> thumbnailPreviewEncoder_;
    std::shared_ptr<EditorPlayer> editorPlayer_;
    std::vector<platform::reactive::AnyCancellable> cancellables_;
    std::vector<platform::core::TaskHandle<void>> work_;
};

} // namespace marivolt
