#pragma once

// The source-and-output table under the editor's player: a header ("Source", "Target") and six
// rows of two cells, the loaded video's facts on the left and the planned wallpaper movie's on
// the right. `DetailItem` is one cell (a blue symbol in a 12-point column and one line of text);
// `VideoPlayerView` shows the session's one `EditorPlayer` in declarative content. This
// `VideoPlayerView` is the editor's (namespace marivolt); the onboarding kit's player view of
// PelwarnProduct is another type in namespace pelwarn.

#include "MarivoltEditor/Editor/EditorPlayer.hpp"
#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/Views/DetailTexts.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <string>

namespace marivolt {

struct DetailItem : platform::declarative::View<DetailItem> {
    std::string icon;
    std::string value;
    DetailItem(std::string i, std::string v) : icon(std::move(i)), value(std::move(v)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const DetailItem&) const = default;
};

struct SourceAssetInfoTable : platform::declarative::View<SourceAssetInfoTable> {
    platform::declarative::ObservedObject<SourceAssetInfo> sourceAsset;
    platform::declarative::ObservedObject<VideoOutputInfo> outputInfo;
    platform::declarative::ObservedObject<MarivoltEditor> marivoltEditor;
    bool includeAudio = true;

    SourceAssetInfoTable(std::shared_ptr<SourceAssetInfo> sourceAsset, std::shared_ptr<VideoOutputInfo> outputInfo,
                         std::shared_ptr<MarivoltEditor> marivoltEditor, bool includeAudio)
        : sourceAsset(std::move(sourceAsset)), outputInfo(std::move(outputInfo)),
          marivoltEditor(std::move(marivoltEditor)), includeAudio(includeAudio) {}

    // The twelve texts for the objects' current values.
    static std::array<DetailRowTexts, 6> rows(const SourceAssetInfo& source, const VideoOutputInfo& output,
                                              const MarivoltEditor& editor, bool includeAudio,
                                              const std::string& localeIdentifier = "");
    platform::declarative::AnyView body() const;
    bool operator==(const SourceAssetInfoTable&) const = default;
};

struct VideoPlayerView : platform::declarative::ViewRepresentable<VideoPlayerView> {
    std::shared_ptr<MarivoltEditor> marivoltEditor;
    explicit VideoPlayerView(std::shared_ptr<MarivoltEditor> editor) : marivoltEditor(std::move(editor)) {}

    // The session's player, the same instance every time; nothing is updated or torn down.
    std::shared_ptr<EditorPlayer> makeView(platform::declarative::RepresentableContext<std::monostate>&) const {
        return marivoltEditor->editorPlayer();
    }
    void updateView(EditorPlayer&, platform::declarative::RepresentableContext<std::monostate>&) const {}
    std::optional<platform::declarative::Size> sizeThatFits(platform::declarative::ProposedSize proposal,
                                                            EditorPlayer&,
                                                            platform::declarative::RepresentableContext<std::monostate>&) const {
        return proposal.replacingUnspecified();
    }
    bool operator==(const VideoPlayerView&) const = default;
};

} // namespace marivolt
