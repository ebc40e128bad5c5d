/*
 * Builds the inspector column, a form over the session's draft with the thumbnail, the title and
 * the publishing fields, and the create button in the toolbar. Fields write through bindings that
 * copy the draft, change one member and assign the whole back, and the form is redrawn from the
 * session. createButtonInputs gathers the session's values into a plain struct, from which
 * isCreateDisabled and fileSizeLimitMessage work out whether the button is blocked and what the
 * banner and tooltip say. Pressing the button starts a task on the main executor that creates and
 * reports a failure in an alert. Reactions at the end of body keep the description within its
 * limit and the decoded thumbnail in step with the draft.
 */
#include "MarivoltEditor/Views/EditorInspectorView.hpp"

#include "MarivoltEditor/Views/EditorViewParts.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Gestures.hpp"
#include "Platform/declarative/Menus.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/WindowChromeExtras.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::FontWeight;
using editorviews::tr;

namespace {

// Used as a maximum width or height where a view should take all the space offered.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// Takes a translation key, not finished text. The colour is one level stronger than that of
// `note`, which sets labels apart from the explanations under them.
AnyView caption(const std::string& key) {
    return AnyView(declarative::Text(tr(key))).font(Font::caption()).foregroundColor(Color::hierarchical(1));
}

// Only the height is fixed to the text, so a long explanation wraps at the column's width and is
// shown in full.
AnyView note(const std::string& key) {
    return AnyView(declarative::Text(tr(key))).font(Font::caption2()).foregroundColor(Color::hierarchical(2)).fixedSize(false, true);
}

// The label goes in front of the rows, so callers pass only the contents. `rows` is taken by value
// because it is changed here and then moved into the stack.
AnyView field(const std::string& labelKey, std::vector<AnyView> rows) {
    rows.insert(rows.begin(), caption(labelKey));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4, std::move(rows)))
        .frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()});
}

// With a start position of 0, rfind can match only at the very beginning, so the rest of the text
// is not searched.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Gives null both for a draft without a thumbnail and for one whose data does not decode;
// thumbnailBox then shows no image layer. It is called from the reactions in body and not while
// the box is built, so an ordinary redraw does not decode the image again.
std::shared_ptr<const platform::graphics::Image> decodeThumbnail(const MarivoltDraft& draft) {
    if (!draft.thumbnail)
        return nullptr;
    try {
        const auto& bytes = draft.thumbnail->data.bytes();
        return std::make_shared<const platform::graphics::Image>(platform::graphics::decodeImage(bytes));
    } catch (const std::exception&) {
        return nullptr; // data that does not decode leaves the box black
    }
}

// A binding into one text field of the session's draft, through `store`.
declarative::Binding<std::string> draftText(std::weak_ptr<MarivoltEditor> weak, std::string MarivoltDraft::*member,
                                            std::function<std::string(const std::string&)> store) {
    // The binding holds the session weakly. With the session gone, a read gives an empty text and
    // a write does nothing.
    return declarative::Binding<std::string>::make(
        [weak, member] {
            auto self = weak.lock();
            return self ? self->draft.get().*member : std::string();
        },
        [weak, member, store](const std::string& value) {
            auto self = weak.lock();
            if (!self)
                return;
            // A copy is changed and assigned back as a whole, so the change passes through the
            // published property, whose observers redraw the form. The copy is taken at the moment
            // of writing, so changes made to other fields in the meantime are kept.
            auto draft = self->draft.get();
            // An empty `store`, passed as nullptr, keeps the text as typed. Otherwise the draft
            // gets what `store` makes of it, which can be shorter than the input or empty.
            draft.*member = store ? store(value) : value;
            self->draft = draft;
        });
}

} // namespace

// `editor` must not be null. The export state is a member of the session, so its pointer is built
// with the aliasing constructor of shared_ptr: it points at the member but shares ownership of the
// session, and the member cannot go away while it is observed.
EditorInspectorView::EditorInspectorView(std::shared_ptr<MarivoltEditor> editor, std::optional<EditError> e,
                                         bool allows)
    : marivoltEditor(editor), error(std::move(e)), allowsPublishing(allows),
      outputInfo(editor->videoEncoder()->outputInfo()), encoder(editor->videoEncoder()),
      exportState(std::shared_ptr<ExportState>(editor, &editor->exportState())) {}

// These are the limits EditorAssetView uses to mark the estimate red. Here they decide the message
// and the blocked button, so the figures have to stay equal in both views.
std::int64_t EditorInspectorView::fileSizeLimit(bool isPassthrough, double compressionPercentage) {
    return isPassthrough && compressionPercentage >= 100.0 ? 1'200'000'000 : 600'000'000;
}

// An empty result means that there is nothing to report, and both the banner and the tooltip test
// for that. The text appears in the same cases in which isCreateDisabled blocks for size:
// publishing, and an estimate strictly above the limit.
std::string EditorInspectorView::fileSizeLimitMessage(const CreateButtonInputs& in) {
    const std::int64_t limit = fileSizeLimit(in.isPassthrough, in.compressionPercentage);
    if (!in.shouldPublish || in.estimatedFileSize <= limit)
        return {};
    std::string message = tr("Estimated file size (%lld MB) exceeds the %lld MB limit. Try lowering the quality or "
                             "trimming the video.");
    // Each pass fills the first placeholder still present, so the estimate goes into the first and
    // the limit into the second. An estimate of 750,000,000 against 600,000,000 gives "(750 MB)
    // exceeds the 600 MB limit". A translation has to keep that order; a placeholder it lacks is
    // skipped.
    for (std::int64_t value : {in.estimatedFileSize / 1'000'000, limit / 1'000'000})
        if (auto at = message.find("%lld"); at != std::string::npos)
            message.replace(at, 4, std::to_string(value));
    return message;
}

// The first group of conditions holds for every marivolt, the second only when it is also
// published. With a video and a title but no category, the button works while the publish switch
// is off and is blocked once it is on.
bool EditorInspectorView::isCreateDisabled(const CreateButtonInputs& in) {
    if (in.isCreating || in.isTrimming || in.isExporting || !in.hasCurrentAsset || in.title.empty())
        return true;
    if (in.shouldPublish) {
        const std::int64_t limit = fileSizeLimit(in.isPassthrough, in.compressionPercentage);
        // The tags are judged by whether they can be normalized, since the field stores them as
        // typed. The normalized form itself is not kept here.
        if (!in.hasCategory || !in.hasThumbnail || !MarivoltTags::normalized(in.tags) || in.estimatedFileSize > limit)
            return true;
    }
    return false;
}

// Follows the publish switch, so the button says beforehand whether pressing it also submits.
std::string EditorInspectorView::createButtonTitle(bool shouldPublish) {
    return tr(shouldPublish ? "Create & Submit" : "Create");
}

// Copies all that the button's rules need out of the session, its draft, the export state and the
// encoder. The rules then work on plain values and can be checked without a session. A new
// condition needs its field filled here as well as its test in isCreateDisabled.
CreateButtonInputs EditorInspectorView::createButtonInputs(MarivoltEditor& editor) {
    const auto& draft = editor.draft.get();
    const auto& encoder = *editor.videoEncoder();
    CreateButtonInputs in;
    in.isCreating = editor.isCreating.get();
    in.isTrimming = editor.isTrimming.get();
    in.isExporting = editor.exportState().isExporting.get();
    in.hasCurrentAsset = editor.currentAsset.get() != nullptr;
    in.shouldPublish = editor.shouldPublish.get();
    in.title = draft.title;
    in.hasCategory = draft.category.has_value();
    in.hasThumbnail = draft.thumbnail.has_value();
    in.tags = draft.tags;
    in.estimatedFileSize = encoder.outputInfo()->estimatedFileSize.get();
    in.isPassthrough = encoder.isPassthrough.get();
    in.compressionPercentage = encoder.parameters()->compressionPercentage.get();
    return in;
}

bool EditorInspectorView::isValidWebURL(const std::string& text) {
    auto url = platform::foundation::URL::parse(text);
    if (!url)
        return false;
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto host = url->host();
    return (scheme == "http" || scheme == "https") && host && !host->empty();
}

std::string EditorInspectorView::normalizeLinkURL(const std::string& value) {
    if (value.empty())
        return value;
    std::string text = text::trimmed(value);
    if (startsWith(text, "https://")) {
        // kept as it is
    } else if (startsWith(text, "http://")) {
        std::string replaced;
        for (std::size_t at = 0;;) {
            auto next = text.find("http://", at);
            if (next == std::string::npos) {
                replaced += text.substr(at);
                break;
            }
            replaced += text.substr(at, next - at) + "https://";
            at = next + 7;
        }
        text = replaced;
    } else if (startsWith(text, "://")) {
        text = "https" + text;
    } else if (text.find("://") == std::string::npos) {
        text = "https://" + text;
    }
    return isValidWebURL(text) ? text : std::string();
}

// The limit counts the pieces text::characters returns, not bytes, so a character of several bytes
// is kept or dropped whole. A text within the limit comes back unchanged, and a limit of 0 gives
// an empty text.
std::string EditorInspectorView::prefixCharacters(const std::string& value, std::size_t limit) {
    auto characters = text::characters(value);
    if (characters.size() <= limit)
        return value;
    std::string result;
    for (std::size_t i = 0; i < limit; ++i)
        result += characters[i];
    return result;
}

// Returns at once; the creation goes on in a task on the main executor. The inputs are not tested
// again here: createToolbarItem holds the press back while isCreateDisabled says so.
void EditorInspectorView::pressCreate(const std::shared_ptr<MarivoltEditor>& editor) {
    std::weak_ptr<MarivoltEditor> weak = editor;
    core::spawn(core::MainExecutor::shared(), [weak]() -> core::Task<void> {
        // Until the task starts, the session is held only weakly, and if it is gone nothing is
        // created. From here on `self` keeps it alive across the wait for create().
        auto self = weak.lock();
        if (!self)
            co_return;
        // Both handlers only fill in this text, and the reporting after them serves either kind of
        // failure. The second handler catches what is not a std::exception, so that no exception
        // from create() leaves the task.
        std::string failure;
        try {
            co_await self->create();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown error";
        }
        if (failure.empty())
            co_return;
        // The failure is logged before the alert is shown, so it is on record whatever happens to
        // the alert. The alert has a single button, so its answer is ignored.
        pelwarn::AppLogger::error("Failed to create marivolt from editor: " + failure);
        platform::ui::AlertRequest alert;
        alert.messageText = failure;
        alert.style = platform::ui::Alert::Style::warning;
        alert.buttons = {"OK"};
        platform::ui::dialogPresenter().runAlert(alert, nullptr, [](long) {});
    });
}

// Derives title, tooltip and blocked state from one set of inputs, so the three agree within an
// evaluation. The tooltip is attached only when there is a size message; the other reasons for
// blocking are not spelled out.
declarative::ToolbarItem EditorInspectorView::createToolbarItem() const {
    auto editor = marivoltEditor.object();
    const auto inputs = createButtonInputs(*editor);
    const bool isDisabled = isCreateDisabled(inputs);
    const std::string message = fileSizeLimitMessage(inputs);
    AnyView button = declarative::buttonStyle(
        AnyView(declarative::Button(AnyView(declarative::Text(createButtonTitle(inputs.shouldPublish))),
                                    [editor] { pressCreate(editor); })),
        declarative::BorderedProminentButtonStyle{});
    // A blocked button is dimmed to half here and, further down, stops taking clicks. Both follow
    // the same flag and have to stay together, or the button would look different from how it
    // acts.
    button = button.opacity(isDisabled ? 0.5 : 1.0);
    if (!message.empty())
        button = declarative::help(std::move(button), message);
    button = declarative::accessibilityIdentifier(std::move(button), "create");
    button = button.animation(pelwarn::quickEaseInOut(), inputs.shouldPublish);
    if (isDisabled)
        button = button.allowsHitTesting(false);
    // The item takes its own size in the title bar's row.
    return {declarative::ToolbarItemPlacement::primaryAction, button.fixedSize()};
}

// A stack of layers, from the bottom up: a black 16:9 box that sets the shape, the decoded image
// if there is one, and then either the hover controls or the prompt to browse. Whether a video is
// loaded decides between the last two.
AnyView EditorInspectorView::thumbnailBox() const {
    auto editor = marivoltEditor.object();
    std::weak_ptr<MarivoltEditor> weak = editor;
    const bool hasVideo = editor->currentAsset.get() != nullptr;
    const bool hovering = isHoveringThumbnail.get();
    auto shape = [] { return editorviews::continuousRect(8); };

    std::vector<AnyView> layers{AnyView(declarative::Color(Color::black()))
                                    .aspectRatio(16.0 / 9.0, declarative::ContentMode::fit)
                                    .clipShape(shape())};
    // The image fills the box and is clipped to its rounded shape, so a picture of another
    // proportion loses its edges instead of leaving bars.
    if (const auto& image = thumbnailImage.get())
        layers.push_back(AnyView(declarative::Image(image).resizable())
                             .aspectRatio(declarative::ContentMode::fill)
                             .frame(FlexibleFrame{.maxWidth = unlimited, .maxHeight = unlimited})
                             .clipShape(shape()));
    if (hasVideo) {
        // The dimming layer is present throughout while a video is loaded and only its opacity
        // changes, from 0 to 0.4. That lets it fade; a layer added on hover would have no earlier
        // state to fade from.
        layers.push_back(AnyView(declarative::Color(Color::black().opacity(hovering ? 0.4 : 0.0)))
                             .clipShape(shape())
                             .animation(declarative::Animation::easeInOut(0.2), hovering));
        AnyView setThumbnail = declarative::buttonStyle(
            AnyView(declarative::Button(
                AnyView(editorviews::label(tr("Set Thumbnail"), "camera.fill"))
                    .font(Font::system(12, FontWeight::medium))
                    .foregroundColor(Color::white())
                    .padding(declarative::EdgeInsets{6, 12, 6, 12})
                    .background(declarative::materialFill(editorviews::continuousRect(8), declarative::Material::ultraThin)),
                [weak] {
                    if (auto self = weak.lock())
                        self->useCurrentFrameAsThumbnail();
                })),
            declarative::PlainButtonStyle{});
        // Like the dimming, the button stays in place and is merely transparent when the pointer
        // is outside. Hit testing has to be switched off with it, or the invisible button would
        // still take clicks.
        setThumbnail = declarative::shadow(std::move(setThumbnail), Color::black().opacity(0.3), 4, 0, 2)
                           .opacity(hovering ? 1.0 : 0.0)
                           .allowsHitTesting(hovering)
                           .animation(declarative::Animation::easeInOut(0.2), hovering);
        layers.push_back(AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0,
                                                     {AnyView(declarative::Spacer()), std::move(setThumbnail)}))
                             .padding(declarative::edgeBottom, 12));
    } else {
        layers.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 12,
            {AnyView(declarative::Image::systemName("video.badge.plus")).font(Font::system(32)).foregroundColor(Color::hierarchical(1)),
             AnyView(declarative::Text(tr("Browse for Video"))).font(Font::footnote()).foregroundColor(Color::hierarchical(1))})));
    }
    AnyView box(declarative::ZStack(Alignment::center(), std::move(layers)));
    // Makes the whole rounded area sensitive to the tap, including the parts between icon and
    // text.
    box = box.contentShape(shape());
    // A tap browses for a video only while there is none. With a video, a click that misses the
    // thumbnail button does nothing. The test is made at the time of the tap, not when the box was
    // built.
    box = declarative::onTapGesture(std::move(box), [weak] {
        auto self = weak.lock();
        if (self && !self->currentAsset.get())
            self->selectVideo();
    });
    // The closure captures a copy of the state handle and not `this`, because the view value may
    // no longer exist when the pointer moves.
    auto hoverState = isHoveringThumbnail;
    return declarative::onHover(std::move(box), [hoverState](bool inside) { hoverState.set(inside); });
}

// The fields that matter only for a published marivolt; body adds them while the publish switch is
// on. Their values live in the draft, so switching publishing off and on again does not lose them.
AnyView EditorInspectorView::publishFields() const {
    auto editor = marivoltEditor.object();
    std::weak_ptr<MarivoltEditor> weak = editor;
    const auto& draft = editor->draft.get();

    // Category menu.
    AnyView menuFace = draft.category
                           ? AnyView(editorviews::label(draft.category->displayName(), draft.category->symbolName()))
                                 .foregroundColor(Color::primary())
                           : AnyView(declarative::Text(tr("Select category"))).foregroundColor(Color::hierarchical(1));
    AnyView face = AnyView(declarative::HStack(
                               declarative::VerticalAlignment::center, std::nullopt,
                               {std::move(menuFace), AnyView(declarative::Spacer()),
                                AnyView(declarative::Image::systemName("chevron.up.chevron.down"))
                                    .font(Font::caption())
                                    .foregroundColor(Color::hierarchical(1))}))
                       .padding(declarative::EdgeInsets{6, 8, 6, 8})
                       .overlay(declarative::RoundedRectangle(6, declarative::RoundedCornerStyle::continuous)
                                    .stroke(Color::system(platform::ui::SystemColor::separator), 1));
    // One closure for every menu item. An empty value clears the category, which blocks the create
    // button again while publishing. The draft is copied, changed and assigned back, as in
    // draftText.
    auto setCategory = [weak](std::optional<MarivoltCategory> category) {
        if (auto self = weak.lock()) {
            auto next = self->draft.get();
            next.category = category;
            self->draft = next;
        }
    };
    // The first entry is the way back to no category. The divider sets it apart from the real
    // choices.
    std::vector<declarative::MenuElement> items{
        declarative::menuButton(tr("Select category"), [setCategory] { setCategory(std::nullopt); }),
        declarative::menuDivider()};
    for (const auto& category : MarivoltCategory::allCases()) {
        // The category is captured by value, so the item's closure does not depend on the loop
        // variable. The raw value serves as identifier, which stays the same whatever name is
        // displayed.
        auto item = declarative::menuButton(category.displayName(), [setCategory, category] { setCategory(category); });
        item.identifier = category.rawValue();
        items.push_back(std::move(item));
    }
    declarative::Menu menu(std::move(face), std::move(items));
    menu.borderless = true;

    // Tags are stored as typed, since an unfinished list such as "nature," has to survive until
    // the next tag is written. Whether they are acceptable is decided in isCreateDisabled.
    declarative::TextField tags;
    tags.placeholder = tr("e.g. nature,abstract,calm");
    tags.text = draftText(weak, &MarivoltDraft::tags, nullptr);
    // Text beyond the limit is cut as it is written to the draft. Body has a second check for
    // descriptions that reach the draft by another way.
    declarative::TextField details;
    details.placeholder = tr("Optional description (0-100 characters)");
    details.text = draftText(weak, &MarivoltDraft::details,
                             [](const std::string& v) { return prefixCharacters(v, descriptionLimit); });
    declarative::TextField linkTitle;
    linkTitle.placeholder = tr("Link title (e.g. Artist Website)");
    linkTitle.text = draftText(weak, &MarivoltDraft::linkTitle,
                               [](const std::string& v) { return prefixCharacters(v, linkTitleLimit); });
    // What the draft receives is the normalized link, or an empty text if the input gives no valid
    // one. The draft therefore never gets a half-finished address from this field.
    declarative::TextField linkURL;
    linkURL.placeholder = "https://example.com";
    linkURL.text = draftText(weak, &MarivoltDraft::linkURL, [](const std::string& v) { return normalizeLinkURL(v); });

    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::center, 12,
        {field("Category", {AnyView(std::move(menu))}),
         field("Tags", {AnyView(std::move(tags)).frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()}), note("2–5 comma-separated tags, each with 2–20 letters (100 characters maximum)")}),
         field("Description", {AnyView(std::move(details)).frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()})}),
         field("Link", {AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 6,
                                                    {AnyView(std::move(linkTitle)).frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()}), AnyView(std::move(linkURL)).frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()})})),
                        note("Add an optional link to credit the creator or source")})}));
}

// Evaluated anew when an observed value changes. The banners come first, then the thumbnail, the
// title and the publishing group; the reactions and the toolbar item are attached to the finished
// view.
AnyView EditorInspectorView::body() const {
    auto editor = marivoltEditor.object();
    std::weak_ptr<MarivoltEditor> weak = editor;
    const auto inputs = createButtonInputs(*editor);
    const std::string sizeMessage = fileSizeLimitMessage(inputs);

    std::vector<AnyView> groupOne;
    // Only an error of the Info kind is shown in this column. An error of another kind adds no
    // banner here.
    if (error && std::holds_alternative<EditError::Info>(error->value))
        groupOne.push_back(editorviews::banner(error->errorDescription()));
    if (!sizeMessage.empty())
        groupOne.push_back(editorviews::banner(sizeMessage));
    groupOne.push_back(thumbnailBox());

    declarative::TextField title;
    title.placeholder = tr("Enter marivolt title");
    title.text = draftText(weak, &MarivoltDraft::title, nullptr);

    // With the session gone the switch reads as off and a write is dropped.
    auto publishBinding = declarative::Binding<bool>::make(
        [weak] {
            auto self = weak.lock();
            return self && self->shouldPublish.get();
        },
        [weak](const bool& value) {
            if (auto self = weak.lock())
                self->shouldPublish = value;
        });
    AnyView publishSwitch = declarative::toggleStyle(
        AnyView(declarative::Toggle(AnyView(declarative::Text(tr("Publish Marivolt")))
                                        .frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()}),
                                    publishBinding)),
        declarative::ToggleStyle::switchStyle);
    // Without permission to publish, the switch still shows the session's value but cannot be
    // changed. The value itself is not reset here.
    publishSwitch = editorviews::disabled(std::move(publishSwitch), !allowsPublishing);
    AnyView header(declarative::VStack(
        declarative::HorizontalAlignment::leading, 4,
        {AnyView(declarative::HStack(declarative::VerticalAlignment::center, 4,
                                     {AnyView(declarative::Image::systemName("globe"))
                                          .font(Font::caption())
                                          .foregroundColor(Color::system(platform::ui::SystemColor::controlAccent)),
                                      caption("Community")})),
         std::move(publishSwitch),
         note("Make your Marivolt public for everyone to use. You can also publish it later from your Library.")}));

    std::vector<AnyView> publishGroup{
        AnyView(declarative::Color(Color::system(platform::ui::SystemColor::separator))).frame(std::nullopt, 1).padding(declarative::edgesVertical, 4),
        std::move(header)};
    // The transition fades and slides the fields in from the top. It plays because the enclosing
    // group is animated on this same value; with another value there, the fields would appear
    // abruptly.
    if (inputs.shouldPublish)
        publishGroup.push_back(publishFields()
                                   .frame(FlexibleFrame{.maxWidth = unlimited})
                                   .transition(declarative::AnyTransition::opacity().combined(
                                       declarative::AnyTransition::move(declarative::edgeTop))));

    std::vector<AnyView> groupTwo{
        field("Title", {AnyView(std::move(title)).frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()})}),
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 12, std::move(publishGroup)))
            .animation(pelwarn::quickEaseInOut(), inputs.shouldPublish)};

    AnyView form = AnyView(declarative::VStack(
                               declarative::HorizontalAlignment::center, 20,
                               {AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 12, std::move(groupOne))),
                                AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 12, std::move(groupTwo)))}))
                       .padding(declarative::EdgeInsets{20, 20, 20, 20});
    // Covers the form only. The create button sits in the toolbar, outside the form, and is
    // blocked through isCreating in its own inputs.
    form = editorviews::disabled(std::move(form), inputs.isCreating);
    // The column reaches under the window's title bar: the form starts below it.
    AnyView view = AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0,
                                               {AnyView(declarative::ScrollView(std::move(form)))}))
                       .padding(declarative::edgeTop, platform::ui::Window::unifiedTitlebarHeight);

    // Reactions, in this order: the description's length, the video, the thumbnail, appearing.
    view = view.onChange<std::string>(editor->draft.get().details, [weak](const std::string&, const std::string& now) {
        auto self = weak.lock();
        // The draft is written only when the text is too long. The write itself triggers this
        // reaction again, and the shortened text then passes the test, which ends the round.
        if (self && text::characters(now).size() > descriptionLimit) {
            auto draft = self->draft.get();
            draft.details = prefixCharacters(now, descriptionLimit);
            self->draft = draft;
        }
    });
    // The reactions below outlive this call, so they capture this copy of the state handle instead
    // of `this`.
    auto imageState = thumbnailImage;
    view = view.onChange<MarivoltEditor::AssetPtr>(
        editor->currentAsset.get(), [weak, imageState](const MarivoltEditor::AssetPtr&, const MarivoltEditor::AssetPtr& now) {
            // When the video is removed, the picture is cleared at once and no thumbnails are
            // requested. Any other change, a replaced video included, goes on to the task below.
            if (!now) {
                imageState.set(nullptr);
                return;
            }
            // The first thumbnails, 0.1 s after a video appears, from the frame at 3.0 s.
            core::spawn(core::MainExecutor::shared(), [weak]() -> core::Task<void> {
                try {
                    co_await core::sleepFor(std::chrono::milliseconds(100));
                } catch (const core::CancellationError&) {
                    // an interrupted wait counts as finished
                }
                // The session is locked only after the wait, so the pause does not keep a closed
                // session alive. Once locked, `self` holds it until generateThumbnails has
                // finished.
                if (auto self = weak.lock())
                    co_await self->generateThumbnails(3.0);
            });
        });
    // Decodes from the session's present draft and not from the values passed in, so the box shows
    // the latest state. A removed thumbnail decodes to null and clears the picture.
    view = view.onChange<std::optional<MarivoltDraft::Thumbnail>>(
        editor->draft.get().thumbnail,
        [weak, imageState](const std::optional<MarivoltDraft::Thumbnail>&, const std::optional<MarivoltDraft::Thumbnail>&) {
            if (auto self = weak.lock())
                imageState.set(decodeThumbnail(self->draft.get()));
        });
    // Covers a draft that already has its thumbnail when the view appears: nothing changes then,
    // so the reaction above has no cause to run.
    view = view.onAppear([weak, imageState] {
        std::cout << "🔍 EditorInspectorView appeared" << std::endl;
        if (auto self = weak.lock(); self && self->draft.get().thumbnail)
            imageState.set(decodeThumbnail(self->draft.get()));
    });
    return declarative::additionalToolbar(std::move(view), {createToolbarItem()});
}

} // namespace marivolt
