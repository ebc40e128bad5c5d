/*
 * Holds the publish form's state and draws the card that edits it. Fields are filled from the
 * stored wallpaper, and text typed in the card goes through the form's edit functions. Publishing
 * runs as one main-executor task: it checks the gate, saves the fields, makes the preview files
 * that are absent, then submits with progress on the status overlay. Success closes the card;
 * failure leaves it open with the message. Views refer to the form weakly, while the running task
 * keeps it alive.
 */
#include "Marivolt/WallpaperDetail/PublishMarivoltView.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperDetail/PublishFormRules.hpp"
#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"
#include "MarivoltEditor/Views/EditorViewParts.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Gestures.hpp"
#include "Platform/declarative/Menus.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;

namespace {

// As a maximum width or height this lets a frame grow to whatever space it is offered.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// Needs a caught error: run() calls it only after finding its failure pointer set. Something
// thrown that is no std::exception gets the fixed text.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// An emptied link field is stored as no value. make() reads a missing value back as empty text, so
// the round trip shows the user the same field.
std::optional<std::string> nilWhenEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Uses the overload that takes an error code, so a path that cannot be examined counts as absent
// instead of throwing; the preview is then encoded. An address without a file path also answers
// false.
bool fileExists(const platform::foundation::URL& url) {
    std::error_code error;
    const auto path = url.filePath();
    return path && std::filesystem::exists(*path, error);
}

} // namespace

// Gathers the app-wide services into one value, so a form can equally be made with a different
// set.
PublishServices PublishServices::shared() {
    const auto& services = AppServices::shared();
    return {services->router(), services->library(), services->submissionService(), services->statusOverlay()};
}

// ---- The form's state ----

PublishMarivoltForm::PublishMarivoltForm(std::shared_ptr<Marivolt> marivolt, PublishServices services)
    : marivolt_(std::move(marivolt)), services_(std::move(services)) {}

std::shared_ptr<PublishMarivoltForm> PublishMarivoltForm::make(std::shared_ptr<Marivolt> marivolt,
                                                               PublishServices services) {
    std::shared_ptr<PublishMarivoltForm> form(new PublishMarivoltForm(std::move(marivolt), std::move(services)));
    if (auto& entity = form->marivolt_) {
        // The stored values as they are: the edit-time limits apply from the first edit on.
        form->title = entity->title().value_or("");
        form->tagsCSV = entity->tags().value_or("");
        form->details = entity->details().value_or("");
        form->linkTitle = entity->linkTitle().value_or("");
        form->linkURL = entity->linkURL().value_or("");
        // An identifier that matches no known category leaves this unset, which keeps publishing
        // blocked until the user picks one.
        form->category = PublishFormRules::categoryForIdentifier(entity->categoryIdentifier());
    }
    return form;
}

// Cuts on every edit: a pasted text of 103 characters is stored as its first 100. Counting is by
// visible characters, so an emoji is not split.
void PublishMarivoltForm::editDetails(const std::string& value) {
    details = PublishFormRules::keepFirstCharacters(value, PublishFormRules::detailsLimit);
}

void PublishMarivoltForm::editLinkTitle(const std::string& value) {
    linkTitle = PublishFormRules::keepFirstCharacters(value, PublishFormRules::linkTitleLimit);
}

void PublishMarivoltForm::editLinkURL(const std::string& value) {
    linkURL = PublishFormRules::normalizedLinkURL(value);
}

std::shared_ptr<const platform::graphics::Image> PublishMarivoltForm::thumbnail() {
    if (!thumbnailLoaded_ && services_.library && marivolt_) {
        // Set before the load, so a picture that does not decode is asked for once and not again
        // at each redraw. Without a library or wallpaper it stays unset.
        thumbnailLoaded_ = true;
        const auto image = services_.library->thumbnailImage(*marivolt_);
        if (const auto* decoded = image.image())
            thumbnail_ = std::make_shared<const platform::graphics::Image>(*decoded);
    }
    return thumbnail_;
}

// Used for both the button's enabled state and the check at the start of run(), so the two follow
// the same rule.
bool PublishMarivoltForm::canPublish() const {
    return PublishFormRules::canPublish(title.get(), category.get(), tagsCSV.get(), linkURL.get());
}

// Only clears the router's entry. A publish under way is not cancelled and goes on to report
// through the overlay.
void PublishMarivoltForm::dismiss() {
    if (services_.router)
        services_.router->publishMarivolt = nullptr;
}

// The task holds a shared reference to the form, so closing the card midway does not destroy the
// state that run() still writes.
core::TaskHandle<void> PublishMarivoltForm::publish() {
    auto self = shared_from_this();
    return core::spawnOnMain([self]() -> core::Task<void> { co_await self->run(); });
}

// Runs right after the gate has passed, with no suspension between, so the tags are known to
// normalise and the category to be set. The title is stored as typed; the gate trims it only for
// its blank test.
void PublishMarivoltForm::writeMetadata() {
    const auto& context = services_.library->dataStore()->context();
    auto& entity = *marivolt_;
    // The block captures by reference, which works because this call returns only after the block
    // has run.
    context->performAndWait([&] {
        entity.setTitle(title.get());
        entity.setDetails(details.get());
        entity.setCategoryIdentifier(category.get() ? std::optional<std::string>(category.get()->categoryIdentifier())
                                                    : std::nullopt);
        entity.setTags(MarivoltTags::normalized(tagsCSV.get()));
        entity.setLinkTitle(nilWhenEmpty(linkTitle.get()));
        entity.setLinkURL(nilWhenEmpty(linkURL.get()));
    });
    context->save();
}

// Makes only the preview files that do not exist yet, so a second publish after a failed
// submission can go straight on. An existing file is kept as it is, even when the wallpaper's
// thumbnail time has changed since.
core::Task<void> PublishMarivoltForm::makePreviews() {
    auto& library = *services_.library;
    auto& entity = *marivolt_;
    auto identifier = entity.identifier();
    // The file names come from the identifier, so one has to exist before either address can be
    // formed.
    if (!identifier || identifier->empty()) {
        identifier = platform::foundation::UUID().uuidString();
        entity.setIdentifier(identifier);
        // Saved at once: the previews made below are named by it, so a failure later on leaves
        // them findable by the next attempt instead of orphaned under a forgotten identifier.
        library.dataStore()->context()->save();
    }
    const auto smallURL = library.previewURL(*identifier);
    const auto largeURL = library.largePreviewURL(*identifier);
    const bool hasSmall = fileExists(smallURL);
    const bool hasLarge = fileExists(largeURL);
    if (hasSmall && hasLarge)
        co_return;

    // Comes before the cached asset's address is opened, and is skipped with the rest when both
    // files are there.
    library.prepare(entity);
    const auto asset = platform::media::URLAsset::make(library.cachedAssetURL(entity).absoluteString());
    // A negative timestamp starts at the beginning: -1.5 gives 0.0, while 2.5 stays 2.5.
    const double startTime = std::max(0.0, entity.thumbnailTimestamp());
    ThumbnailPreviewEncoder encoder;
    // Encoding events are dropped, because the overlay's progress bar appears only once the
    // previews are done.
    auto ignore = [](const EncodingEvent&) {};
    if (!hasSmall)
        co_await encoder.encodePreview(asset, smallURL.filePath()->string(), startTime,
                                       platform::graphics::Size(smallPreviewWidth, smallPreviewHeight), false, ignore);
    if (!hasLarge)
        co_await encoder.encodePreview(asset, largeURL.filePath()->string(), startTime,
                                       platform::graphics::Size(largePreviewWidth, largePreviewHeight), true, ignore);
}

// Runs the stages in order: save, previews, submission. An error in any of them is kept in one
// pointer and handled in one place below, so the flag, the message and the overlay are settled the
// same way whichever stage failed.
core::Task<void> PublishMarivoltForm::run() {
    // The disabled button is not relied on: a second call during a publish, or one with
    // unacceptable fields, ends here and leaves the state and the message untouched.
    if (!canPublish() || isPublishing.get())
        co_return;
    // Set before the first suspension, so another run started on the main executor already sees
    // it.
    isPublishing = true;
    errorMessage = std::nullopt;

    auto overlay = services_.statusOverlay;
    std::exception_ptr failure;
    try {
        writeMetadata();
        co_await makePreviews();
    } catch (...) {
        // Fields saved before the error are not rolled back; the next attempt writes them again.
        failure = std::current_exception();
    }
    if (!failure) {
        overlay->show(workingSymbol, 0.0f, workingMessage, StatusStyle::info, false);
        // The submission may report from its own threads: the overlay hears it on the main one,
        // and only while the submission runs (a late report would put a bar on the outcome).
        std::weak_ptr<StatusOverlay> weakOverlay = overlay;
        // Shared and not a plain local, since a progress callback can outlive this coroutine's
        // frame and must still be able to read it.
        auto running = std::make_shared<bool>(true); // read and written on the main executor
        // Called with a fraction, for example 0.42, which is narrowed to float for the overlay.
        // The overlay is held weakly, so a stored callback does not keep it alive.
        std::function<void(double)> progress = [weakOverlay, running](double fraction) {
            auto update = [weakOverlay, running, value = static_cast<float>(fraction)] {
                auto target = weakOverlay.lock();
                if (target && *running)
                    target->updateProgress(value);
            };
            // On the main thread the update is applied at once. From elsewhere it is queued, and
            // the flag is read when it runs, so an update still waiting when the submission ends
            // does nothing.
            if (core::MainExecutor::isMainThread())
                update();
            else
                core::MainExecutor::shared().post(update);
        };
        try {
            co_await services_.library->publish(marivolt_, *services_.submissionService, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        *running = false;
    }
    // The card shows the bare description and the overlay adds a prefix to it. The router is left
    // alone, so the card stays open, and clearing the flag enables the button for another try.
    if (failure) {
        const std::string description = describe(failure);
        errorMessage = description;
        overlay->show(failureSymbol, std::nullopt, std::string(failurePrefix) + description, StatusStyle::error, true);
        isPublishing = false;
        co_return;
    }
    overlay->show(successSymbol, std::nullopt, successMessage, StatusStyle::success, true);
    // Only this form's own wallpaper is closed: a form opened for another one meanwhile stays
    // open with what the user typed in it.
    if (services_.router && services_.router->publishMarivolt.get() == marivolt_)
        services_.router->publishMarivolt = nullptr;
    isPublishing = false;
}

// ---- The view ----

PublishMarivoltView::PublishMarivoltView(std::shared_ptr<Marivolt> m, PublishServices s)
    : marivolt(m), services(s), form([m, s] { return PublishMarivoltForm::make(m, s); }) {}

// Wraps a form made elsewhere: the factory hands back that same object, so the caller and the view
// share one state.
PublishMarivoltView::PublishMarivoltView(std::shared_ptr<PublishMarivoltForm> made)
    : marivolt(made->marivolt()), services(made->services()), form([made] { return made; }) {}

namespace {

AnyView captionText(const std::string& key) {
    return AnyView(declarative::Text(key)).font(Font::caption()).foregroundColor(Color::hierarchical(1));
}

// Keeps the offered width but takes its full height, so a long hint wraps onto more lines instead
// of being cut off.
AnyView hintText(const std::string& key) {
    return AnyView(declarative::Text(key))
        .font(Font::caption2())
        .foregroundColor(Color::hierarchical(2))
        .fixedSize(false, true);
}

// Takes the controls by value and puts the caption in front of them, so the caller's order follows
// beneath it.
AnyView section(const std::string& captionKey, std::vector<AnyView> controls) {
    controls.insert(controls.begin(), captionText(captionKey));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4, std::move(controls)))
        .frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()});
}

// The card's column is 340 points less 16 on each side; the text fields take all of it.
constexpr double columnWidth = 340 - 2 * 16;

AnyView filling(AnyView view) {
    return view.frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()});
}

// The fixed width is 340 - 2 * 16 = 308 points. It has to change together with the card's width of
// 340 and the 16-point side insets of its scrolling content.
AnyView fullWidth(declarative::TextField field) {
    field.fillsWidth = true;
    return AnyView(std::move(field)).frame(columnWidth, std::nullopt, Alignment::leading());
}

// Reads straight from the field but writes through the edit function, so the stored text can
// differ from what was typed, for instance after a length cut. Once the form is gone, reads give
// empty text and writes are dropped.
declarative::Binding<std::string> textBinding(std::weak_ptr<PublishMarivoltForm> weak,
                                              platform::reactive::Published<std::string> PublishMarivoltForm::*field,
                                              void (PublishMarivoltForm::*edit)(const std::string&)) {
    return declarative::Binding<std::string>::make(
        [weak, field] {
            auto self = weak.lock();
            return self ? ((*self).*field).get() : std::string();
        },
        [weak, edit](const std::string& value) {
            if (auto self = weak.lock())
                ((*self).*edit)(value);
        });
}

declarative::TextField textField(const std::string& placeholder, declarative::Binding<std::string> binding) {
    declarative::TextField field;
    field.placeholder = placeholder;
    field.text = std::move(binding);
    return field;
}

} // namespace

AnyView PublishMarivoltView::sections(PublishMarivoltForm& model) const {
    std::weak_ptr<PublishMarivoltForm> weak = model.shared_from_this();
    const auto& chosen = model.category.get();

    // The placeholder is drawn in a fainter colour than a chosen category, so an unset choice can
    // be told from a real one.
    AnyView menuFace = chosen ? AnyView(editorviews::label(chosen->displayName(), chosen->symbolName()))
                                    .foregroundColor(Color::primary())
                              : AnyView(declarative::Text("Select category")).foregroundColor(Color::hierarchical(1));
    AnyView face = AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                               {std::move(menuFace), AnyView(declarative::Spacer()),
                                                AnyView(declarative::Image::systemName("chevron.up.chevron.down"))
                                                    .font(Font::caption())
                                                    .foregroundColor(Color::hierarchical(1))}))
                       .padding(declarative::EdgeInsets{6, 8, 6, 8})
                       .overlay(declarative::RoundedRectangle(6, declarative::RoundedCornerStyle::continuous)
                                    .stroke(Color::system(platform::ui::SystemColor::separator), 1));
    // Passing no value clears the choice, which also closes the publish gate until a category is
    // picked again.
    auto choose = [weak](std::optional<MarivoltCategory> category) {
        if (auto self = weak.lock())
            self->category = category;
    };
    std::vector<declarative::MenuElement> items{
        declarative::menuButton("Select category", [choose] { choose(std::nullopt); }), declarative::menuDivider()};
    for (const auto& category : MarivoltCategory::allCases()) {
        auto item = declarative::menuButton(category.displayName(), [choose, category] { choose(category); });
        // The item carries the category's identifier next to its display name, so it can be found
        // without depending on the wording shown.
        item.identifier = category.categoryIdentifier();
        items.push_back(std::move(item));
    }
    declarative::Menu menu(std::move(face), std::move(items));
    // The face draws its own outline and chevron, so a bordered menu would frame it a second time.
    menu.borderless = true;

    auto tags = textField("e.g. nature,abstract,calm",
                          textBinding(weak, &PublishMarivoltForm::tagsCSV, &PublishMarivoltForm::editTagsCSV));
    // The 100 in the placeholder is plain text and has to be changed by hand together with
    // detailsLimit.
    auto details = textField("Optional description (0-100 characters)",
                             textBinding(weak, &PublishMarivoltForm::details, &PublishMarivoltForm::editDetails));
    auto linkTitle = textField("Link title (e.g. Artist Website)",
                               textBinding(weak, &PublishMarivoltForm::linkTitle, &PublishMarivoltForm::editLinkTitle));
    // This text is only a placeholder. An untouched field stays empty, which the gate accepts.
    auto linkURL = textField("https://example.com",
                             textBinding(weak, &PublishMarivoltForm::linkURL, &PublishMarivoltForm::editLinkURL));

    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 10,
        {section("Category", {filling(AnyView(std::move(menu)))}),
         section("Tags", {fullWidth(std::move(tags)),
                          hintText("2–5 comma-separated tags, each with 2–20 letters (100 characters maximum)")}),
         // Two lines' room for the description.
         section("Description", {fullWidth(std::move(details)).frame(std::nullopt, 44, Alignment::top())}),
         section("Link", {AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 6,
                                                      {fullWidth(std::move(linkTitle)),
                                                       fullWidth(std::move(linkURL))})),
                          hintText("Add an optional link to credit the creator or source")})}));
}

// Reads the publishing flag once, so spinner, labels and disabled buttons agree within one drawing
// of the row.
AnyView PublishMarivoltView::footer(PublishMarivoltForm& model) const {
    std::weak_ptr<PublishMarivoltForm> weak = model.shared_from_this();
    const bool publishing = model.isPublishing.get();
    // The leading spacer takes the free width and pushes what follows to the trailing edge.
    std::vector<AnyView> row{AnyView(declarative::Spacer())};
    if (publishing) {
        row.push_back(editorviews::spinner().scaleEffect(0.8));
        row.push_back(AnyView(declarative::Text("Publishing…")).foregroundColor(Color::hierarchical(1)).fixedSize());
    }
    AnyView cancel(declarative::Button("Cancel", [weak] {
        if (auto self = weak.lock())
            self->dismiss();
    }));
    // Disabled while publishing, though the header's close button and the dimmed background still
    // dismiss the card during that time.
    row.push_back(
        editorviews::disabled(declarative::accessibilityIdentifier(std::move(cancel), "cancel").fixedSize(), publishing));
    AnyView publish = declarative::buttonStyle(AnyView(declarative::Button(publishing ? "Publishing…" : "Publish",
                                                                           [weak] {
                                                                               if (auto self = weak.lock())
                                                                                   self->publish();
                                                                           })),
                                               declarative::BorderedProminentButtonStyle{});
    publish = declarative::accessibilityIdentifier(std::move(publish), "publish");
    // Enabled only when no publish runs and the gate passes. The gate is evaluated each time the
    // footer is built, so the button follows the fields as they are edited.
    row.push_back(editorviews::disabled(std::move(publish).fixedSize(), publishing || !model.canPublish()));
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 8, std::move(row))).padding(12);
}

AnyView PublishMarivoltView::card(PublishMarivoltForm& model) const {
    std::weak_ptr<PublishMarivoltForm> weak = model.shared_from_this();
    auto dismissAction = [weak] {
        if (auto self = weak.lock())
            self->dismiss();
    };

    // The button shows just a symbol, so it needs the spoken label set below to be understood
    // without sight.
    AnyView close = declarative::buttonStyle(
        AnyView(declarative::Button(AnyView(declarative::Image::systemName("xmark")), dismissAction)),
        declarative::PlainButtonStyle{});
    close = declarative::accessibilityLabel(std::move(close), "Close");
    AnyView header = AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                                 {AnyView(declarative::Text("Publish to Community")).font(Font::headline()).fixedSize(),
                                                  AnyView(declarative::Spacer()), std::move(close)}))
                         .padding(declarative::EdgeInsets{12, 16, 12, 16});

    // The thumbnail: a black 16:9 box, filled by the picture when its file decodes.
    auto shape = [] { return editorviews::continuousRect(8); };
    // The black box is always there and sets the shape; without a picture it is what the user
    // sees. At the column's width of 308 points it is 308 * 9 / 16 = 173.25 points high.
    std::vector<AnyView> layers{AnyView(declarative::Color(Color::black()))
                                    .aspectRatio(16.0 / 9.0, declarative::ContentMode::fit)
                                    .clipShape(shape())};
    if (auto image = model.thumbnail())
        layers.push_back(AnyView(declarative::Image(std::move(image)).resizable())
                             .aspectRatio(declarative::ContentMode::fill)
                             .frame(FlexibleFrame{.maxWidth = unlimited, .maxHeight = unlimited})
                             .clipShape(shape()));
    // A picture in fill mode can be larger than the box when its proportions differ from 16:9, so
    // the stack is clipped to the box.
    AnyView thumbnailBox = AnyView(declarative::ZStack(Alignment::center(), std::move(layers)))
                               .aspectRatio(16.0 / 9.0, declarative::ContentMode::fit)
                               .clipped();

    auto title = textField("Enter marivolt title",
                           textBinding(weak, &PublishMarivoltForm::title, &PublishMarivoltForm::editTitle));

    std::vector<AnyView> content{std::move(thumbnailBox).padding(declarative::edgeTop, 12),
                                 section("Title", {fullWidth(std::move(title))}), sections(model)};
    // Added last, below the fields, and only while a message is set. run() clears the message when
    // it starts, so an old error does not stand beside a new attempt.
    if (const auto& message = model.errorMessage.get())
        content.push_back(
            AnyView(declarative::HStack(
                        declarative::VerticalAlignment::center, 6,
                        {AnyView(declarative::Image::systemName("exclamationmark.triangle.fill")).foregroundColor(Color::red()),
                         AnyView(declarative::Text(*message))
                             .font(Font::caption())
                             .foregroundColor(Color::red())
                             .fixedSize(false, true)
                             .frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()})}))
                .padding(declarative::EdgeInsets{4, 8, 4, 8})
                .background(declarative::RoundedRectangle(4, declarative::RoundedCornerStyle::continuous)
                                .fill(Color::red().opacity(0.1))));

    AnyView scrolling(declarative::ScrollView(
        declarative::Axes::vertical, true,
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 16, std::move(content)))
            .padding(declarative::EdgeInsets{0, 16, 16, 16})));
    // The region takes what the card leaves after its header and footer, so a short window
    // scrolls the fields rather than pushing the card out of the window.
    scrolling = scrolling.frame(FlexibleFrame{.minHeight = 0, .maxHeight = unlimited, .alignment = Alignment::top()});

    // Only the height is fixed, at 1 point; the line takes its width from the column.
    auto divider = [] {
        return AnyView(declarative::Color(Color::system(platform::ui::SystemColor::separator))).frame(std::nullopt, 1);
    };
    // Minimum and maximum width are both 340, so the card does not stretch with the window. Its
    // height may reach 680, and the scrolling part between the two dividers absorbs the
    // difference.
    AnyView column = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0,
                                                 {std::move(header), divider(), std::move(scrolling), divider(),
                                                  footer(model)}))
                         .frame(FlexibleFrame{.minWidth = 340, .maxWidth = 340, .maxHeight = 680})
                         .background(declarative::materialFill(
                             declarative::AnyShape(declarative::RoundedRectangle(12, declarative::RoundedCornerStyle::continuous)),
                             declarative::Material::thick))
                         .clipShape(declarative::AnyShape(
                             declarative::RoundedRectangle(12, declarative::RoundedCornerStyle::continuous)));
    // Applied after the clipping, which would otherwise cut off the shadow where it spreads beyond
    // the rounded corners.
    column = declarative::shadow(std::move(column), Color::black().opacity(0.33), 20, 0, 0);
    // Tied to the publishing flag, so the footer's change when a publish starts or ends is eased,
    // while typing in a field does not trigger this animation.
    column = column.animation(declarative::Animation::easeInOut(0.2), model.isPublishing.get());
    return column.padding(declarative::edgeBottom, 20);
}

// Lays the card over a dimmed layer that covers the whole area. A tap on that layer dismisses the
// card just as Cancel does, without asking about unsaved edits; the edits are written to the
// wallpaper only by a publish.
AnyView PublishMarivoltView::body() const {
    auto& model = form.get();
    std::weak_ptr<PublishMarivoltForm> weak = model.shared_from_this();
    AnyView dimming = AnyView(declarative::Color(Color::black().opacity(0.35)))
                          .frame(FlexibleFrame{.maxWidth = unlimited, .maxHeight = unlimited});
    dimming = declarative::onTapGesture(std::move(dimming), [weak] {
        if (auto self = weak.lock())
            self->dismiss();
    });
    // The card floats below the window's title bar, which the content reaches under.
    AnyView floating = card(model).padding(declarative::edgeTop, platform::ui::Window::unifiedTitlebarHeight).transition(declarative::AnyTransition::asymmetric(
        declarative::AnyTransition::scale(0.96).combined(declarative::AnyTransition::opacity()),
        declarative::AnyTransition::scale(0.98).combined(declarative::AnyTransition::opacity())));
    // Later children lie on top, so the dimming has to come first or it would cover the card.
    return AnyView(declarative::ZStack(Alignment::center(), {std::move(dimming), std::move(floating)}));
}

} // namespace marivolt
