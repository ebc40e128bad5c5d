#pragma once

// The editor canvas: without a video, an empty state inviting a drop or a browse; with one, the
// session's player in a dark card and below it two cards, the video details (the source-and-
// output table, "Analyzing..." or "Analysis Failed") and the settings (quality slider, current
// and estimated size, a hint). Its toolbar holds Remove Video, Browse, Trim, Undo Changes and the
// audio switch; it names the window "Editor" with the source file name as subtitle. Everything
// is disabled while the session creates.
//
// The three copies the canvas keeps of encoder values (audio, quality, file name) are the
// encoder's published values read at each evaluation: the canvas observes the encoder's records,
// so a published change redraws it, and the slider's thumb and the percentage follow the
// encoder's quality, never the drag itself.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// One dropped item as the canvas tests it: the type identifiers it can be loaded as and what it
// delivers (a file URL, or data described by `description`).
struct DropItemProvider {
    std::vector<std::string> typeIdentifiers;
    std::optional<std::string> fileURL;
    std::string description;
    bool hasItemConformingTo(const std::string& identifier) const;
};

struct EditorAssetView : platform::declarative::View<EditorAssetView> {
    platform::declarative::ObservedObject<MarivoltEditor> marivoltEditor;
    std::function<void()> onCancel;
    double toolbarTrailingInset = 0;
    platform::declarative::State<bool> isDragOver{false, "isDragOver"};
    // The encoder's records, observed so that their changes redraw the canvas.
    platform::declarative::ObservedObject<MarivoltVideoEncoder> encoder;
    platform::declarative::ObservedObject<SourceAssetInfo> sourceInfo;
    platform::declarative::ObservedObject<VideoOutputInfo> outputInfo;
    platform::declarative::ObservedObject<EncodingParameters> parameters;

    EditorAssetView(std::shared_ptr<MarivoltEditor> marivoltEditor, std::function<void()> onCancel,
                    double toolbarTrailingInset);

    // The drop accepted content in its order of preference.
    static const std::vector<std::string>& acceptedTypeIdentifiers();
    // The providers of a drop of files and images: a file is of the type its name's extension
    // says (a movie or video, else plain data), an image is data without a file.
    static std::vector<DropItemProvider> providers(const platform::declarative::DropInfo& info);
    // Takes the first provider conforming to an accepted type and loads it (a URL goes to the
    // session's `loadVideo(from:)` on the main queue); false when none conforms.
    static bool handleDrop(const std::shared_ptr<MarivoltEditor>& editor, const std::vector<DropItemProvider>& providers);
    // 1,200,000,000 bytes with passthrough at a quality of 100 or more, else 600,000,000.
    static std::int64_t fileSizeLimit(bool isPassthrough, double compressionPercentage);
    // The estimate is marked red while publishing and above the limit.
    static bool showsSizeWarning(bool shouldPublish, std::int64_t estimatedFileSize, std::int64_t limit);
    // "🔍 UI received estimatedOutputFileSize change: <n> bytes (<n / 1,000,000>MB)".
    static std::string estimateLine(std::int64_t estimatedFileSize);
    // The hint under the settings, with the trim symbol's private-use character.
    static std::string hintText();
    // The toolbar's placement for an inset on a system version (1: the buttons as a group in the
    // principal place; 2: one stack with the trailing inset; 3: that stack on a glass capsule).
    static int toolbarVariant(double toolbarTrailingInset, std::int64_t systemMajorVersion);

    platform::declarative::AnyView body() const;
    bool operator==(const EditorAssetView& other) const {
        return marivoltEditor == other.marivoltEditor && toolbarTrailingInset == other.toolbarTrailingInset;
    }

private:
    platform::declarative::AnyView emptyState() const;
    platform::declarative::AnyView playerArea() const;
    platform::declarative::AnyView settingsPanel() const;
    std::vector<platform::declarative::AnyView> toolbarButtons(bool iconOnly) const;
};

} // namespace marivolt
