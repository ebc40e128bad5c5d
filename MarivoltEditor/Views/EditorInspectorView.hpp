#pragma once

// The editor inspector: the form column beside the canvas. The thumbnail box (with "Set
// Thumbnail" while the pointer is over it, or "Browse for Video" without a video), the title,
// the publish switch and, while publishing, the category, tags, description and credit link; the
// size banner; and the create button, added to the window's toolbar ("create"). It edits the
// session's draft in place and disables itself while the session creates.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace marivolt {

// An error a host hands the inspector: only `info` is shown (in the red banner).
struct EditError {
    struct Asset {
        std::string text;
        bool operator==(const Asset&) const = default;
    };
    struct Info {
        std::string text;
        bool operator==(const Info&) const = default;
    };
    std::variant<Asset, Info> value;
    static EditError asset(std::string text) { return {Asset{std::move(text)}}; }
    static EditError info(std::string text) { return {Info{std::move(text)}}; }
    const std::string& errorDescription() const {
        return std::holds_alternative<Asset>(value) ? std::get<Asset>(value).text : std::get<Info>(value).text;
    }
    bool operator==(const EditError&) const = default;
};

// What decides the create button, read from the session and its encoder.
struct CreateButtonInputs {
    bool isCreating = false;
    bool isTrimming = false;
    bool isExporting = false;
    bool hasCurrentAsset = false;
    bool shouldPublish = false;
    std::string title;
    bool hasCategory = false;
    bool hasThumbnail = false;
    std::string tags;
    std::int64_t estimatedFileSize = 0;
    bool isPassthrough = false;
    double compressionPercentage = 80;
};

struct EditorInspectorView : platform::declarative::View<EditorInspectorView> {
    platform::declarative::ObservedObject<MarivoltEditor> marivoltEditor;
    platform::declarative::State<std::shared_ptr<const platform::graphics::Image>> thumbnailImage{nullptr,
                                                                                                   "thumbnailImage"};
    platform::declarative::State<bool> isHoveringThumbnail{false, "isHoveringThumbnail"};
    std::optional<EditError> error;
    bool allowsPublishing = true;
    platform::declarative::ObservedObject<VideoOutputInfo> outputInfo;
    platform::declarative::ObservedObject<MarivoltVideoEncoder> encoder;
    platform::declarative::ObservedObject<ExportState> exportState;

    EditorInspectorView(std::shared_ptr<MarivoltEditor> marivoltEditor, std::optional<EditError> error,
                        bool allowsPublishing);

    static std::int64_t fileSizeLimit(bool isPassthrough, double compressionPercentage);
    // Empty, or "Estimated file size (N MB) exceeds the L MB limit. ..." while publishing above it.
    static std::string fileSizeLimitMessage(const CreateButtonInputs& inputs);
    static bool isCreateDisabled(const CreateButtonInputs& inputs);
    static std::string createButtonTitle(bool shouldPublish);
    static CreateButtonInputs createButtonInputs(MarivoltEditor& editor);
    // The stored form of a typed link address: "https://" in front or in place of "http://",
    // and the empty text for anything that is no http or https address with a host.
    static std::string normalizeLinkURL(const std::string& text);
    static bool isValidWebURL(const std::string& text);
    // The first `limit` user-perceived characters of `text`.
    static std::string prefixCharacters(const std::string& text, std::size_t limit);
    static constexpr std::size_t descriptionLimit = 100;
    static constexpr std::size_t linkTitleLimit = 20;
    // Presses the create button: awaits `create()`, logging and showing a failure in an alert.
    static void pressCreate(const std::shared_ptr<MarivoltEditor>& editor);
    // The toolbar item with the create button.
    platform::declarative::ToolbarItem createToolbarItem() const;

    platform::declarative::AnyView body() const;
    bool operator==(const EditorInspectorView& other) const {
        return marivoltEditor == other.marivoltEditor && error == other.error && allowsPublishing == other.allowsPublishing;
    }

private:
    platform::declarative::AnyView thumbnailBox() const;
    platform::declarative::AnyView publishFields() const;
};

} // namespace marivolt
