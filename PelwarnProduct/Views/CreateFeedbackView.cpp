/*
 * Lays out the feedback form and turns clicks, typing and keys into calls on its
 * CreateFeedbackForm. The view keeps no field values itself: the pieces read the form object when
 * they are built, and edits go back through bindings and through closures that share ownership of
 * it. Submission can start from the button, a one-line field or the Return shortcut, and these
 * routes test canSubmit() before submit(). While it runs the inputs are disabled, but the header
 * and footer are not, so the sheet can still be closed.
 */
#include "PelwarnProduct/Views/CreateFeedbackView.hpp"

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Shared/IsEnabled.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

#include "Platform/declarative/TextEditor.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/SystemColor.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

namespace {

dc::Color secondary() {
    return dc::Color::system(platform::ui::SystemColor::secondaryLabel);
}
dc::Color red() {
    return dc::Color::system(platform::ui::SystemColor::systemRed);
}

// The form's width less its margins: the one-line fields and the editor take all of it.
constexpr double kFieldWidth = CreateFeedbackView::kMaxWidth - 40;

// Gives a one-line field the fixed width of 440: the maximum of 480 less the padding of 20 that
// inputs() puts on either side.
AnyView wide(AnyView view) {
    return view.frame(kFieldWidth, std::nullopt, dc::Alignment::leading());
}

// Fixes the height alone, so the line takes its width from the stack around it.
AnyView divider() {
    return dc::Rectangle()
        .fill(dc::Color::system(platform::ui::SystemColor::separator))
        .frame(std::nullopt, 1);
}

AnyView label(const char* key) {
    return dc::Text(productText(key)).font(dc::Font::headline());
}

// Shows the text as it stands, without a lookup, so callers pass wording that is already localized
// or a formatted size.
AnyView smallText(std::string text, dc::Color color) {
    return dc::Text::verbatim(std::move(text)).font(dc::Font::caption()).foregroundColor(color);
}

} // namespace

// Wraps the callbacks in a factory, so neither the form nor the shared manager is asked for until
// the factory runs. make_shared is required here, because the form calls shared_from_this() when
// it submits.
CreateFeedbackView::CreateFeedbackView(std::function<void()> onDismiss, std::function<void()> onCreated)
    : CreateFeedbackView([onDismiss = std::move(onDismiss), onCreated = std::move(onCreated)] {
          return std::make_shared<CreateFeedbackForm>(
              onDismiss, onCreated, CreateFeedbackForm::Services::of(FeedbackManager::shared()));
      }) {}

CreateFeedbackView::CreateFeedbackView(std::function<std::shared_ptr<CreateFeedbackForm>()> makeForm)
    : form(std::move(makeForm)) {}

// The close button only dismisses: a submission already running goes on, since its task holds the
// form. The button is a bare image, so its accessibility label is what names it.
AnyView CreateFeedbackView::header() const {
    auto model = form.object();
    auto close = dc::buttonStyle(dc::Button(AnyView(dc::Image::systemName("xmark.circle.fill")
                                                        .font(dc::Font::title2())
                                                        .foregroundColor(secondary())),
                                            [model] { model->dismiss(); }),
                                 dc::PlainButtonStyle{});
    return dc::HStack(std::vector<AnyView>{dc::Text(productText("Submit Feedback"))
                                               .font(dc::Font::system(22, dc::FontWeight::semibold)),
                                           dc::Spacer(), dc::accessibilityLabel(close, productText("Close"))})
        .padding(20);
}

AnyView CreateFeedbackView::fileRow(const SelectedFeedbackAttachment& attachment) const {
    auto model = form.object();
    // Copied because the closure runs long after this call, when the attachment behind the
    // reference may be gone. Removing by id also stays right after other rows have been removed.
    const auto id = attachment.id;
    auto remove =
        dc::buttonStyle(dc::Button(AnyView(dc::Image::systemName("xmark").foregroundColor(secondary())),
                                   [model, id] { model->removeAttachment(id); }),
                        dc::PlainButtonStyle{});
    // Truncating in the middle keeps the start of a long name and its extension visible. The
    // remove button's label includes the file name, so that screen readers can tell the rows'
    // buttons apart.
    return dc::HStack(std::vector<AnyView>{
        dc::Image::systemName("doc").foregroundColor(secondary()),
        dc::Text::verbatim(attachment.filename).lineLimit(1).truncationMode(dc::TruncationMode::middle),
        dc::Spacer(), smallText(CreateFeedbackForm::formattedBytes(attachment.sizeBytes), secondary()),
        dc::accessibilityLabel(remove,
                               dc::LocalizedStringKey::verbatim(productLocalizedString("Remove attachment ") +
                                                                attachment.filename))});
}

AnyView CreateFeedbackView::attachmentSection() const {
    auto model = form.object();
    const auto attachments = model->selectedAttachments();
    auto add = dc::Button(AnyView(dc::HStack(std::vector<AnyView>{dc::Image::systemName("paperclip"),
                                                                  dc::Text(productText("Add"))})),
                          [model] { model->chooseFiles(); });
    std::vector<AnyView> rows;
    // The attachment's own id serves as the row's identity, so the remaining rows keep theirs when
    // an earlier one is removed. Position would shift: the third file would become the second.
    for (const auto& attachment : attachments)
        rows.push_back(fileRow(attachment).id(dc::IdentityValue(attachment.id.uuidString())));
    // Stands after the chosen files as a fixed row with no remove button, and doesn't count toward
    // the file limit, which is taken from the attachments list.
    rows.push_back(dc::HStack(
        std::vector<AnyView>{dc::Image::systemName("doc.text.magnifyingglass").foregroundColor(secondary()),
                             dc::Text(productText("Recent app logs, crashes and diagnostics")), dc::Spacer(),
                             smallText(productLocalizedString("Automatic"), secondary())}));
    // Add is disabled from the third file on (3 > 3 - 1), the same point at which the note about
    // the maximum appears below.
    std::vector<AnyView> section{
        dc::HStack(std::vector<AnyView>{label("Attach Files"), dc::Spacer(),
                                        disabled(add, static_cast<std::int64_t>(attachments.size()) >
                                                          CreateFeedbackForm::kMaxFiles - 1)}),
        dc::VStack(dc::HorizontalAlignment::leading, 8, rows)
            .padding(10)
            .background(dc::RoundedRectangle(8).fill(
                dc::Color::system(platform::ui::SystemColor::controlBackground))),
        smallText(productLocalizedString(
                      "Includes up to 3 app crashes from the last 7 days when available and within "
                      "upload limits. Logs, crash reports and attached files are only visible to "
                      "Pelwarn support."),
                  secondary())};
    if (auto message = model->attachmentLimitMessage())
        section.push_back(smallText(*message, red()));
    // Reaching the maximum is allowed, so this note is in the secondary color, while a breached
    // limit above is in red.
    if (static_cast<std::int64_t>(attachments.size()) >= CreateFeedbackForm::kMaxFiles)
        section.push_back(smallText(
            productLocalizedString("Maximum of %lld files reached.", {CreateFeedbackForm::kMaxFiles}),
            secondary()));
    return dc::VStack(dc::HorizontalAlignment::leading, 8, section);
}

AnyView CreateFeedbackView::inputs() const {
    auto model = form.object();
    const bool isBug = model->feedbackType() == FeedbackCategory::bug;
    // The bindings read and write through the model's accessors, so its rules apply as the user
    // types: a 1001st character in the title is cut by setTitle(), and the getter then gives the
    // field the shortened text.
    auto type = dc::Binding<FeedbackCategory>::make(
        [model] { return model->feedbackType(); },
        [model](const FeedbackCategory& value) { model->setFeedbackType(value); });
    auto title = dc::Binding<std::string>::make(
        [model] { return model->title(); }, [model](const std::string& value) { model->setTitle(value); });
    auto description = dc::Binding<std::string>::make(
        [model] { return model->descriptionText(); },
        [model](const std::string& value) { model->setDescriptionText(value); });
    auto email = dc::Binding<std::string>::make(
        [model] { return model->email(); }, [model](const std::string& value) { model->setEmail(value); });
    dc::TextField titleField;
    titleField.placeholder = productText(isBug ? "What went wrong?" : "What's your idea?");
    titleField.text = title;
    // Return in the title or e-mail field lands here. The test is needed because submit() checks
    // neither the title nor the busy flag.
    const auto submitIfReady = [model](const std::string&) {
        if (model->canSubmit())
            model->submit();
    };
    titleField.onSubmit = submitIfReady;
    dc::TextField emailField;
    emailField.placeholder = productText("Optional");
    emailField.text = email;
    emailField.onSubmit = submitIfReady;
    std::vector<AnyView> rows{
        dc::HStack(std::vector<AnyView>{
            label("Type"), dc::Spacer(),
            dc::Picker<FeedbackCategory>(type,
                                         {{FeedbackCategory::feature, productText("Feature")},
                                          {FeedbackCategory::bug, productText("Bug")}},
                                         dc::PickerStyle::menu)
                .fixedSize()}),
        dc::VStack(dc::HorizontalAlignment::leading, 6, {label("Title"), wide(titleField)}),
        dc::VStack(dc::HorizontalAlignment::leading, 6,
                   {label("Description"), dc::TextEditor(description).frame(kFieldWidth, 100)}),
        dc::VStack(dc::HorizontalAlignment::leading, 6, {label("Email"), wide(emailField)}),
    };
    // Switching to a feature hides the section but leaves the selected files in the form, so they
    // are back when the type returns to bug.
    if (isBug)
        rows.push_back(attachmentSection());
    if (auto error = model->errorMessage())
        rows.push_back(dc::Text::verbatim(*error).foregroundColor(red()));
    auto content = dc::VStack(dc::HorizontalAlignment::leading, 16, rows).padding(20);
    // Disabling the whole scroll view matters for more than looks: runSubmission() reads the
    // title, description and e-mail after its files and diagnostics are ready, so an edit made
    // meanwhile would change what is sent.
    return disabled(dc::ScrollView(content), model->isSubmitting());
}

AnyView CreateFeedbackView::footer() const {
    auto model = form.object();
    std::vector<AnyView> items{dc::Button(productText("Cancel"), [model] { model->dismiss(); }),
                               dc::Spacer()};
    if (model->isSubmitting()) {
        // The busy sign: an hourglass beside the stage of the work.
        items.push_back(dc::Image::systemName("hourglass").foregroundColor(secondary()));
        if (model->isCollectingLogs())
            items.push_back(dc::Text(productText("Collecting logs...")).foregroundColor(secondary()));
    }
    // This value sets how the button looks when built. The closure asks again when pressed, since
    // the state may have changed in between.
    const bool canSubmit = model->canSubmit();
    auto submit = [model] {
        if (model->canSubmit())
            model->submit();
    };
    items.push_back(disabled(
        dc::buttonStyle(dc::Button(productText("Submit"), submit), dc::BorderedProminentButtonStyle{})
            .opacity(canSubmit ? 1.0 : 0.45),
        !canSubmit));
    return dc::HStack(dc::VerticalAlignment::center, 12, items).padding(20);
}

AnyView CreateFeedbackView::body() const {
    auto model = form.object();
    // The order of the modifiers counts: the frame is bounded first, the background then fills
    // that frame, and the clip rounds the corners of both.
    auto content =
        dc::VStack(dc::HorizontalAlignment::leading, 0, {header(), divider(), inputs(), divider(), footer()})
            .frame(dc::FlexibleFrame{.maxWidth = kMaxWidth, .maxHeight = kMaxHeight})
            .background(dc::Color::system(platform::ui::SystemColor::windowBackground))
            .clipShape(dc::RoundedRectangle(16));
    // Escape cancels and Return submits wherever the focus is in the form (Cancel stays usable
    // while a submission runs). The form holds the focus itself once shown, inside the shortcuts,
    // so the keys pass them on their way out.
    auto focus = isFormFocused;
    content = dc::focused(content, isFormFocused.binding()).onAppear([focus] { focus.set(true); });
    content = dc::keyboardShortcut(content, platform::ui::KeyCode::escape, 0, [model] { model->dismiss(); });
    // If one key press reaches both a field's onSubmit and this shortcut, the second finds
    // canSubmit() false, because submit() sets the busy flag before it returns.
    return dc::keyboardShortcut(content, platform::ui::KeyCode::returnKey, 0, [model] {
        if (model->canSubmit())
            model->submit();
    });
}

} // namespace pelwarn
