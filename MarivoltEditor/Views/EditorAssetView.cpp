/*
 * Builds the editor canvas from the session's published values: body chooses between the empty
 * state and the player with its settings panel by whether a video is loaded, then adds a drop
 * target, the window's titles and the toolbar. A drop passes through providers, which turns files
 * and images into typed items, and then handleDrop, which posts the first acceptable file to the
 * session on the main queue. The quality slider writes to the encoder and reads back from it. The
 * size limit, the size warning and the toolbar variant depend on their arguments alone, so they
 * can be evaluated without a view. The one State the view owns is isDragOver, which is bound to
 * the empty state's drop target.
 */
#include "MarivoltEditor/Views/EditorAssetView.hpp"

#include "MarivoltEditor/Views/DetailTexts.hpp"
#include "MarivoltEditor/Views/EditorViewParts.hpp"
#include "MarivoltEditor/Views/SourceAssetInfoTable.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Dialogs.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/WindowChromeExtras.hpp"
#include "Platform/foundation/ContentType.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
namespace types = platform::foundation::ContentType;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::FontWeight;
using editorviews::tr;

namespace {

// Given as maxWidth or maxHeight, this sets no upper bound, so the frame can grow into all the
// space it is offered.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// One translucent black card with an even shadow around it (radius 8, no offset). settingsPanel
// places two of these side by side behind its columns.
AnyView cardBackground() {
    return declarative::shadow(
        AnyView(declarative::RoundedRectangle(16, declarative::RoundedCornerStyle::continuous)
                    .fill(Color::black().opacity(0.2))),
        Color(platform::graphics::Color::sRGB(0, 0, 0, 0.33)), 8, 0, 0);
}

// `title` is a translation key and is looked up here, so callers pass the untranslated text. The
// trailing Spacer takes the remaining width and holds symbol and title at the leading edge.
AnyView columnHeader(const std::string& symbol, const std::string& title) {
    return AnyView(declarative::HStack(
        declarative::VerticalAlignment::center, std::nullopt,
        {AnyView(declarative::Image::systemName(symbol))
             .font(Font::system(13, FontWeight::medium))
             .foregroundColor(Color::blue()),
         AnyView(declarative::Text(tr(title))).font(Font::system(13, FontWeight::semibold)),
         AnyView(declarative::Spacer())}));
}

// `title` is a key translated here, while `value` is a finished view and is moved in. The Spacer
// between them pushes the value to the trailing edge, so the values of successive rows line up.
AnyView sizeRow(const std::string& title, AnyView value) {
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                       {AnyView(declarative::Text(tr(title)))
                                            .font(Font::system(12, FontWeight::medium))
                                            .foregroundColor(Color::hierarchical(1)),
                                        AnyView(declarative::Spacer()), std::move(value)}));
}

// The dashed or solid outline of the empty state's card.
AnyView outline(bool solid) {
    // Both outlines are 2 wide. The empty state passes its drag flag as `solid`: at rest the line
    // is dashed, 8 drawn and 4 left open, and while a drag is over the card it is closed and blue.
    declarative::StrokeStyle stroke = declarative::StrokeStyle::width(2);
    if (!solid)
        stroke.dash = {8, 4};
    // The tertiary system fill of the other platform: the tertiary label colour, lighter.
    Color color = solid ? Color::blue() : Color::tertiaryLabel().opacity(0.6);
    return declarative::RoundedRectangle(16, declarative::RoundedCornerStyle::continuous).stroke(color, stroke);
}

std::vector<std::string> extensionsOf(const std::string& identifier) {
    return types::fileExtensions(identifier);
}

} // namespace

// One matching identifier is enough. An item with no identifiers conforms to nothing, because
// any_of over an empty range is false, and handleDrop then passes over it.
bool DropItemProvider::hasItemConformingTo(const std::string& identifier) const {
    return std::any_of(typeIdentifiers.begin(), typeIdentifiers.end(),
                       [&](const std::string& own) { return types::conforms(own, identifier); });
}

// `editor` must not be null: the initialisers dereference it to reach the encoder and its records.
// It is copied into marivoltEditor and not moved, because the later initialisers still read it.
// The records are fetched once here, so the view observes the objects the encoder held at
// construction.
EditorAssetView::EditorAssetView(std::shared_ptr<MarivoltEditor> editor, std::function<void()> cancel, double inset)
    : marivoltEditor(editor), onCancel(std::move(cancel)), toolbarTrailingInset(inset),
      encoder(editor->videoEncoder()), sourceInfo(editor->videoEncoder()->sourceAsset()),
      outputInfo(editor->videoEncoder()->outputInfo()), parameters(editor->videoEncoder()->parameters()) {}

// Built on the first call and shared afterwards, so the returned reference stays valid for the
// rest of the program.
const std::vector<std::string>& EditorAssetView::acceptedTypeIdentifiers() {
    static const std::vector<std::string> accepted{types::movie, types::video, types::quickTimeMovie};
    return accepted;
}

// Files come before images in the result, and handleDrop takes the first acceptable item, so a
// file wins over an image from the same drop. The two extension lists are looked up once and kept
// for later drops.
std::vector<DropItemProvider> EditorAssetView::providers(const declarative::DropInfo& info) {
    static const std::vector<std::string> quickTime = extensionsOf(types::quickTimeMovie);
    static const std::vector<std::string> movies = extensionsOf(types::movie);
    std::vector<DropItemProvider> result;
    for (const auto& file : info.fileURLs) {
        DropItemProvider provider;
        // extension() keeps the leading dot, which the lists are compared without. A file
        // "clip.MOV" goes from ".MOV" to "MOV" and then to "mov". A name without an extension
        // gives an empty string.
        std::string extension = file.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        // The comparison below is exact, so the case has to be folded first. The parameter is
        // unsigned char because std::tolower is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // The QuickTime list is tested before the general movie list, so an extension found in
        // both gets the narrower type. What neither list knows is still reported, as plain data,
        // and the accept test is left to handleDrop.
        if (std::find(quickTime.begin(), quickTime.end(), extension) != quickTime.end())
            provider.typeIdentifiers = {types::quickTimeMovie};
        else if (std::find(movies.begin(), movies.end(), extension) != movies.end())
            provider.typeIdentifiers = {types::movie};
        else
            provider.typeIdentifiers = {"public.data"};
        provider.fileURL = file.string();
        provider.description = file.string();
        result.push_back(std::move(provider));
    }
    // An image has no file behind it, so fileURL stays unset and the description carries its size
    // in whole units, for example "image 640x480".
    for (const auto& image : info.images) {
        DropItemProvider provider;
        provider.typeIdentifiers = {"public.image"};
        provider.description = "image " + std::to_string(int(image.size().width)) + "x" +
                               std::to_string(int(image.size().height));
        result.push_back(std::move(provider));
    }
    return result;
}

// Returning true means that an item was accepted, not that it has been loaded: the load runs later
// on the main queue. Both drop targets of the canvas hand this result back to the drop system.
bool EditorAssetView::handleDrop(const std::shared_ptr<MarivoltEditor>& editor,
                                 const std::vector<DropItemProvider>& providers) {
    // While the session creates, a drop is refused outright, so it cannot replace the video being
    // worked on. An empty drop and a null session are refused the same way.
    if (providers.empty() || !editor || editor->isCreating.get())
        return false;
    for (const auto& provider : providers) {
        const auto& accepted = acceptedTypeIdentifiers();
        // `type` serves only as a yes or no; which accepted type matched is not used further. The
        // item to take is decided by the order of the providers.
        auto type = std::find_if(accepted.begin(), accepted.end(),
                                 [&](const std::string& id) { return provider.hasItemConformingTo(id); });
        if (type == accepted.end())
            continue;
        // The item is loaded after the drop is accepted: a URL reaches the session on the main
        // queue; anything else is only reported.
        if (provider.fileURL) {
            // The posted closure holds the session weakly. If the session is gone by the time the
            // main queue runs it, the lock fails and nothing is loaded. The URL is copied because
            // the provider list may no longer exist then.
            std::weak_ptr<MarivoltEditor> weak = editor;
            std::string url = *provider.fileURL;
            platform::core::MainExecutor::shared().post([weak, url] {
                if (auto self = weak.lock())
                    self->loadVideo(url);
            });
        } else {
            std::cout << "Dropped item is not a URL: " << "Optional(" << provider.description << ")" << std::endl;
        }
        // The first conforming item ends the search, even one that was only reported. Of a text
        // file and two movies dropped together, the text file is skipped, the first movie is
        // loaded and the second is never looked at.
        return true;
    }
    return false;
}

// Both conditions are needed for the higher limit: passthrough at 95 gives 600,000,000, and so
// does a quality of 100 without passthrough. EditorInspectorView::fileSizeLimit holds the same
// figures for the create button and its message. Change the two together, or the red estimate and
// the blocked button will disagree.
std::int64_t EditorAssetView::fileSizeLimit(bool isPassthrough, double compressionPercentage) {
    return isPassthrough && compressionPercentage >= 100.0 ? 1'200'000'000 : 600'000'000;
}

// The comparison is strict: an estimate of exactly 600,000,000 against that limit gives no
// warning, one byte more does. Without publishing there is no warning at any size.
bool EditorAssetView::showsSizeWarning(bool shouldPublish, std::int64_t estimatedFileSize, std::int64_t limit) {
    return shouldPublish && estimatedFileSize > limit;
}

// The megabytes come from an integer division and are cut, not rounded: 599,999,999 bytes reads
// "599MB".
std::string EditorAssetView::estimateLine(std::int64_t estimatedFileSize) {
    return "🔍 UI received estimatedOutputFileSize change: " + std::to_string(estimatedFileSize) + " bytes (" +
           std::to_string(estimatedFileSize / 1'000'000) + "MB)";
}

// The escaped bytes are part of the key handed to tr, so a translation table has to carry the same
// bytes in its key. The space after the last escape also ends it: a hex escape goes on for as long
// as hex digits follow.
std::string EditorAssetView::hintText() {
    return tr("Lowering the quality will reduce the file size. If your video is very long, consider using the "
              "Trim \xF4\x80\x89\x88 tool to shorten it.");
}

// The inset decides first: 0 or less gives variant 1 on every system. With an inset of 80, version
// 15 gives 2 and version 26 gives 3.
int EditorAssetView::toolbarVariant(double inset, std::int64_t majorVersion) {
    if (inset <= 0)
        return 1;
    return majorVersion < 26 ? 2 : 3;
}

// The look depends on one flag, `over`, read once at the top, so icon, texts, outline and tint
// change together. The drop target at the end is bound to that same flag, which closes the circle
// from drag to redraw.
AnyView EditorAssetView::emptyState() const {
    const bool over = isDragOver.get();
    auto editor = marivoltEditor.object();
    std::weak_ptr<MarivoltEditor> weak = editor;

    auto ease = declarative::Animation::easeInOut(0.2);
    AnyView icon = AnyView(declarative::Image::systemName(over ? "video.fill" : "video.badge.plus"))
                       .font(Font::system(48))
                       .foregroundColor(over ? Color::blue() : Color::hierarchical(1))
                       .scaleEffect(over ? 1.1 : 1.0)
                       .animation(ease, over);
    std::vector<AnyView> texts{AnyView(declarative::Text(tr(over ? "Drop Video Here" : "No Video Loaded")))
                                   .font(Font::title3().withWeight(FontWeight::medium))
                                   .foregroundColor(over ? Color::blue() : Color::primary())};
    // The second text line, the "or" divider and the browse button are left out while a drag is
    // over the card, so only the drop prompt remains.
    if (!over)
        texts.push_back(AnyView(declarative::Text(tr("Drag and drop a video file here")))
                            .font(Font::subheadline())
                            .foregroundColor(Color::hierarchical(1))
                            .multilineTextAlignment(declarative::TextAlignment::center));
    std::vector<AnyView> card{std::move(icon),
                              AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 8, std::move(texts)))};
    if (!over) {
        // A one-point line: minimum and maximum height are both 1 and the width is unbounded, so
        // the two copies share the space left and right of "or" equally.
        auto line = [] {
            return AnyView(declarative::Rectangle{}.fill(Color::hierarchical(1).opacity(0.3)))
                .frame(FlexibleFrame{.maxWidth = unlimited, .minHeight = 1, .maxHeight = 1});
        };
        card.push_back(AnyView(declarative::HStack(
            declarative::VerticalAlignment::center, std::nullopt,
            {line(),
             AnyView(declarative::Text(tr("or")))
                 .font(Font::caption())
                 .foregroundColor(Color::hierarchical(1))
                 .padding(declarative::edgesHorizontal, 8),
             line()})));
        // The button closure holds the session weakly, so a view that is still around does not
        // keep a closed session alive through it.
        card.push_back(declarative::buttonStyle(
            AnyView(declarative::Button(editorviews::label(tr("Browse for Video"), "folder"),
                                        [weak] {
                                            if (auto self = weak.lock())
                                                self->selectVideo();
                                        })),
            declarative::BorderedProminentButtonStyle{}));
    }
    // The fixed 380 by 280 frame keeps the card's size when its content shrinks during a drag.
    // Without it the outline would jump as the divider and button leave.
    AnyView dropCard = AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 20, std::move(card)))
                           .padding(30)
                           .frame(380, 280)
                           .background(outline(over))
                           .animation(ease, over);
    // The unbounded frame lets the state fill the canvas, so the drop target attached below covers
    // the whole area and not just the card. The Spacers hold the card in the vertical middle.
    AnyView state = AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 20,
                                                {AnyView(declarative::Spacer()), std::move(dropCard),
                                                 AnyView(declarative::Spacer())}))
                        .frame(FlexibleFrame{.maxWidth = unlimited, .maxHeight = unlimited})
                        .background(AnyView(declarative::Color(over ? Color::blue().opacity(0.05) : Color::clear())));
    auto targeted = isDragOver.binding();
    state = declarative::onDrop(std::move(state), {platform::ui::DragType::fileURL}, targeted,
                                [editor](const declarative::DropInfo& info) {
                                    return handleDrop(editor, providers(info));
                                });
    return state.animation(declarative::Animation::easeInOut(0.2), over);
}

// The order of the modifiers makes the double frame: the video is clipped at radius 12, then
// padded by 12, and only then gets the dark surround, clipped at radius 16. Clipping before the
// padding is what rounds the video itself. The outermost padding comes after the shadow, so it
// separates the finished card from its neighbours.
AnyView EditorAssetView::playerArea() const {
    return declarative::shadow(
               AnyView(VideoPlayerView(marivoltEditor.object()))
                   .aspectRatio(16.0 / 9.0, declarative::ContentMode::fit)
                   .background(AnyView(declarative::Color(Color::black())))
                   .clipShape(editorviews::continuousRect(12))
                   .padding(12)
                   .background(AnyView(declarative::Color(Color::black().opacity(0.2))))
                   .clipShape(editorviews::continuousRect(16)),
               Color(platform::graphics::Color::sRGB(0, 0, 0, 0.33)), 8, 0, 0)
        .padding(declarative::edgesHorizontal, 20)
        .padding(declarative::edgeTop, 20);
}

// Two columns over two cards. The left one shows the state of the source's analysis, the right one
// the quality, the sizes and the hint. Everything is read from the observed records at each
// evaluation.
AnyView EditorAssetView::settingsPanel() const {
    auto editor = marivoltEditor.object();
    const auto& source = *sourceInfo;
    const auto& output = *outputInfo;
    const bool includeAudio = parameters->includeAudio.get();
    const double quality = parameters->compressionPercentage.get();

    // Details column.
    std::vector<AnyView> details{columnHeader("info.circle", "Video Details")};
    // The order of the tests matters: the error is looked at only once the analysis has finished,
    // and the table is built only when it finished without one.
    if (!source.isAnalyzed.get()) {
        details.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, std::nullopt,
            {editorviews::spinner().scaleEffect(0.8),
             AnyView(declarative::Text(tr("Analyzing..."))).font(Font::system(10)).foregroundColor(Color::hierarchical(1))})));
    } else if (auto error = source.analysisError.get()) {
        details.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 8,
            {AnyView(declarative::Image::systemName("exclamationmark.triangle"))
                 .font(Font::system(16))
                 .foregroundColor(Color::orange()),
             AnyView(declarative::Text(tr("Analysis Failed")))
                 .font(Font::system(11, FontWeight::medium))
                 .foregroundColor(Color::orange()),
             AnyView(declarative::Text(localizedDescription(error)))
                 .font(Font::system(9))
                 .foregroundColor(Color::hierarchical(1))
                 .multilineTextAlignment(declarative::TextAlignment::center)
                 .lineLimit(2)})));
    } else {
        details.push_back(AnyView(SourceAssetInfoTable(sourceInfo.object(), outputInfo.object(), editor, includeAudio)));
    }

    // Settings column: quality, sizes and the hint.
    std::weak_ptr<MarivoltVideoEncoder> weakEncoder = encoder.object();
    // The binding holds the encoder weakly. A read must still deliver a number when the encoder is
    // gone, hence the fallback of 80, while a write is then dropped.
    auto qualityBinding = declarative::Binding<double>::make(
        [weakEncoder] {
            auto strong = weakEncoder.lock();
            return strong ? strong->parameters()->compressionPercentage.get() : 80.0;
        },
        [weakEncoder](const double& value) {
            // Only the encoder changes the quality; the thumb follows what it publishes.
            if (auto strong = weakEncoder.lock())
                strong->setQualityPercentage(value);
        });
    // The stored quality is on a scale to 100 and wholePercentText expects a fraction: 80 becomes
    // 0.8 and reads "80%".
    AnyView qualityRow(declarative::HStack(
        declarative::VerticalAlignment::center, std::nullopt,
        {AnyView(declarative::Text(tr("Quality"))).font(Font::system(12, FontWeight::medium)).foregroundColor(Color::hierarchical(1)),
         AnyView(declarative::Spacer()),
         AnyView(declarative::Text(wholePercentText(quality / 100.0))).font(Font::system(12, FontWeight::semibold))}));
    // From 50 to 100 in steps of 5 makes eleven positions. Of these only 100 can reach the higher
    // size limit; 95 already falls under the lower one.
    AnyView slider = AnyView(declarative::Slider(qualityBinding, 50, 100, 5)).foregroundColor(Color::blue());
    std::vector<AnyView> settings{
        columnHeader("slider.horizontal.3", "Settings"),
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 8, {std::move(qualityRow), std::move(slider)}))};
    // The sizes wait for the analysis to finish, since before that the source has no figures to
    // show. The test asks only whether it finished, not how it ended.
    if (source.isAnalyzed.get()) {
        const std::int64_t estimate = output.estimatedFileSize.get();
        // The publish flag comes from the session, passthrough from the encoder and the quality
        // from its parameters. A change to any of them can switch the warning without the estimate
        // itself changing.
        const bool warn = showsSizeWarning(editor->shouldPublish.get(), estimate,
                                           fileSizeLimit(encoder->isPassthrough.get(), quality));
        std::vector<AnyView> estimateValue{AnyView(declarative::Text(fileSizeText(estimate)))
                                               .font(Font::system(12, FontWeight::semibold))
                                               .foregroundColor(warn ? Color::red() : Color::primary())};
        if (warn)
            estimateValue.push_back(AnyView(declarative::Image::systemName("exclamationmark.triangle.fill"))
                                        .font(Font::system(8))
                                        .foregroundColor(Color::red()));
        // The handler hangs on this row, so a change of the estimate is printed only while the
        // size rows are part of the panel.
        AnyView estimated = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 4, std::move(estimateValue)))
                                .onChange<std::int64_t>(
                                    estimate,
                                    [](const std::int64_t&, const std::int64_t& now) {
                                        std::cout << estimateLine(now) << std::endl;
                                    },
                                    true);
        settings.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 4,
            {sizeRow("Current Size", AnyView(declarative::Text(fileSizeText(source.fileSize.get())))
                                         .font(Font::system(12, FontWeight::semibold))),
             sizeRow("Estimated Size", std::move(estimated))})));
    }
    // The fixed size applies to the height alone: the hint wraps at the column's width and takes
    // as many lines as it needs instead of being cut short.
    settings.push_back(AnyView(declarative::Text(hintText()))
                           .font(Font::caption2())
                           .foregroundColor(Color::hierarchical(2))
                           .fixedSize(false, true));

    // Both columns have an unbounded maximum width, so they share the panel equally. The top
    // leading alignment keeps a short column's rows at the top.
    auto column = [](std::vector<AnyView> rows) {
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 10, std::move(rows)))
            .padding(14)
            .frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::topLeading()});
    };
    // The cards are drawn as one background of the whole row, so both are as high as the taller
    // column. Their spacing of 20 and side padding of 20 repeat the values of the column row
    // below; change them in both places, or the cards no longer sit behind their columns.
    AnyView cards = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 20,
                                                {cardBackground(), cardBackground()}))
                        .padding(declarative::edgesHorizontal, 20);
    return AnyView(declarative::HStack(declarative::VerticalAlignment::top, 20,
                                       {column(std::move(details)), column(std::move(settings))}))
        .padding(declarative::edgesHorizontal, 20)
        .background(std::move(cards))
        .animation(pelwarn::quickEaseInOut(), includeAudio);
}

// Builds the same commands for each toolbar variant; `iconOnly` changes only the label's form.
// What a button may do is settled at evaluation, from the session's published flags.
std::vector<AnyView> EditorAssetView::toolbarButtons(bool iconOnly) const {
    auto editor = marivoltEditor.object();
    std::weak_ptr<MarivoltEditor> weak = editor;
    const bool includeAudio = parameters->includeAudio.get();
    struct Command {
        bool shown;
        std::string title;
        std::string symbol;
        std::string tooltip;
        // The action is a pointer to a session method without arguments or result. A new command
        // has to have that form to fit into the table.
        void (MarivoltEditor::*action)();
        bool disabled;
        std::string identity;
    };
    const std::string audioTitle = tr(includeAudio ? "Audio: ON" : "Audio: OFF");
    // Remove Video disappears without a video, while the other commands keep their place and are
    // disabled instead. The audio command depends on the source having sound, not on the present
    // setting.
    const Command commands[] = {
        {editor->currentAsset.get() != nullptr, tr("Remove Video"), "xmark.circle", tr("Remove Video"),
         &MarivoltEditor::removeVideo, false, ""},
        {true, tr("Browse"), "folder", tr("Browse"), &MarivoltEditor::selectVideo, false, ""},
        {true, tr("Trim"), "scissors", tr("Trim"), &MarivoltEditor::beginTrimming, !editor->canBeginTrimming.get(), "trim"},
        {true, tr("Undo Changes"), "arrow.counterclockwise", tr("Undo Changes"), &MarivoltEditor::revertToOriginal,
         !editor->hasBeenTrimmed.get(), "undo"},
        {true, audioTitle, includeAudio ? "speaker.wave.2.fill" : "speaker.slash.fill", tr("Toggle Audio"),
         &MarivoltEditor::toggleAudio, !sourceInfo->hasAudio.get(), includeAudio ? "mute-on" : "mute-off"},
    };
    std::vector<AnyView> buttons;
    for (const auto& command : commands) {
        if (!command.shown)
            continue;
        // Copied into a local so that the closure can capture it by value. `commands` ends with
        // this call, while the button's closure lives on.
        auto action = command.action;
        AnyView button(declarative::Button(editorviews::label(command.title, command.symbol, iconOnly), [weak, action] {
            if (auto self = weak.lock())
                ((*self).*action)();
        }));
        // The label is set explicitly so that a button drawn with its icon alone still has a
        // spoken name.
        button = declarative::accessibilityLabel(std::move(button), command.title);
        button = declarative::help(std::move(button), command.tooltip);
        button = editorviews::disabled(std::move(button), command.disabled);
        // The audio button's identity changes with its state, "mute-on" or "mute-off", so a toggle
        // counts as a new button and not as an update of the old one. Commands with an empty
        // identity get none.
        if (!command.identity.empty())
            button = button.id(command.identity);
        buttons.push_back(std::move(button));
    }
    return buttons;
}

AnyView EditorAssetView::body() const {
    auto editor = marivoltEditor.object();
    // Read once and used twice: it picks the content and is the value whose change animates the
    // switch between empty state and player.
    const auto current = editor->currentAsset.get();
    std::vector<AnyView> content;
    if (current) {
        content.push_back(playerArea());
        content.push_back(settingsPanel());
    } else {
        content.push_back(emptyState());
    }
    AnyView canvas = AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 20, std::move(content)))
                         .animation(pelwarn::quickEaseInOut(), current)
                         .frame(FlexibleFrame{.maxWidth = unlimited, .maxHeight = unlimited})
                         // The canvas reaches under the window's title bar: its content starts below it.
                         .padding(declarative::edgeTop, platform::ui::Window::unifiedTitlebarHeight);
    // Drops anywhere on the canvas, without highlight (the empty state has its own target).
    canvas = declarative::onDrop(std::move(canvas), {platform::ui::DragType::fileURL}, std::nullopt,
                                 [editor](const declarative::DropInfo& info) {
                                     return handleDrop(editor, providers(info));
                                 });
    canvas = declarative::navigationTitle(std::move(canvas), tr("Editor"));
    canvas = declarative::navigationSubtitle(std::move(canvas), sourceInfo->fileName.get());

    // Variant 1 shows titled buttons and ignores the inset. The other two use icons alone and keep
    // the inset free at the trailing side.
    const int variant = toolbarVariant(toolbarTrailingInset, platform::system::OperatingSystemVersion::current().majorVersion);
    std::vector<declarative::ToolbarItem> items;
    if (variant == 1) {
        AnyView group(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt, toolbarButtons(false)));
        items.push_back({declarative::ToolbarItemPlacement::principal, std::move(group)});
    } else {
        const bool glass = variant == 3;
        std::vector<AnyView> buttons = toolbarButtons(true);
        // On glass the buttons take the plain style, so the capsule is the only background, and a
        // set spacing of 12 replaces the default one.
        if (glass)
            for (auto& b : buttons)
                b = declarative::buttonStyle(std::move(b), declarative::PlainButtonStyle{});
        AnyView stack(declarative::HStack(declarative::VerticalAlignment::center,
                                          glass ? std::optional<double>(12) : std::nullopt, std::move(buttons)));
        stack = declarative::accessibilityElement(std::move(stack), declarative::AccessibilityChildBehavior::contain);
        if (glass)
            stack = declarative::glassEffect(stack.padding(10));
        // The inset is added after the glass effect and therefore lies outside the capsule. Added
        // before it, the glass would stretch over the reserved space.
        stack = stack.padding(declarative::edgeTrailing, toolbarTrailingInset);
        items.push_back({declarative::ToolbarItemPlacement::principal, std::move(stack)});
    }
    // While the session creates, nothing of the canvas responds, its toolbar included.
    const bool creating = editor->isCreating.get();
    for (auto& item : items)
        item.content = editorviews::disabled(std::move(item.content), creating);
    canvas = declarative::toolbar(std::move(canvas), std::move(items));
    return editorviews::disabled(std::move(canvas), creating);
}

} // namespace marivolt
