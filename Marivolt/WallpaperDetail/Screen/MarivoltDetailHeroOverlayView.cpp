/*
 * Lays a wallpaper's title, descriptions, facts, author and action buttons over the bottom of its
 * detail page. Two tasks run beside the view: loadAuthor() takes the author chip from loading to
 * loaded or unavailable, and loadFreshMarivolt() fetches the record again and stores it for
 * display. body() takes its content from displayedMarivolt(), while both tasks work from the
 * record the view was given. The static functions derive the texts from a record alone, and the
 * outside world is reached through Services.
 */
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailHeroOverlayView.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperDetail/DetailFavoriteButton.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <iostream>

namespace marivolt {

namespace dv = platform::declarative;
namespace core = platform::core;
namespace cloud = platform::cloud;
namespace graphics = platform::graphics;
using dv::AnyView;
using dv::Color;
using dv::Font;
using dv::Text;

namespace {

// Cuts white space from both ends and leaves it inside: "  Dusk sky \n" becomes "Dusk sky", and a
// text of nothing but spaces becomes empty. Only the six ASCII characters count, compared
// directly, so the bytes of a multi-byte UTF-8 character are never mistaken for a space.
std::string trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(start, end - start));
}

Color white(double opacity) {
    return Color::white().opacity(opacity);
}

// Decides between the glass effect and plain translucent fills in DetailGlassButtonStyle.
bool isModernSystem() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26;
}

// The results serve as localisation keys and are resolved in specs(). A value outside the four
// cases gives an empty text.
const char* resolutionLabel(MarivoltResolution resolution) {
    switch (resolution.value()) {
    case MarivoltResolution::hd:
        return "HD";
    case MarivoltResolution::qhd:
        return "QHD";
    case MarivoltResolution::fourK:
        return "4K";
    case MarivoltResolution::fiveKPlus:
        return "5K+";
    }
    return "";
}

AnyView capsuleBackground(AnyView content) {
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    // The order matters: the padding first, so that the background covers it, then the clip, so
    // that the background gets the capsule's shape.
    return content.padding(dv::EdgeInsets{3, 4, 3, 7})
        .background(AnyView(Color::white().opacity(0.15)))
        .clipShape(dv::AnyShape(capsule));
}

} // namespace

// ---- Services -------------------------------------------------------------------------------

MarivoltDetailHeroOverlayView::Services MarivoltDetailHeroOverlayView::Services::shared() {
    Services services;
    // The lambda is a coroutine, so the reference comes by value and the manager is held in a
    // local: both then live in the coroutine's frame until the fetch has ended.
    services.fetchProfile = [](cloud::Reference author) -> core::Task<UserProfileRecord> {
        auto manager = AppServices::shared()->profileManager();
        co_return co_await manager->fetchProfile(std::move(author));
    };
    services.avatarImage = [](const UserProfileRecord& profile) { return ProfileManager::avatarImage(profile); };
    services.fetchRecord = [](cloud::RecordID id) -> core::Task<cloud::RecordPtr> {
        co_return co_await record(CloudKitManager::shared().database(), std::move(id),
                                  CloudKitRequestPolicy::interactive);
    };
    services.makeSupported = [](const cloud::RecordPtr& record) { return Library::makeSupported(record); };
    services.router = AppServices::shared()->router();
    services.trackPageView = [](const std::string& page) { pelwarn::Analytics::trackPageView(page); };
    services.openURL = [](const platform::foundation::URL& url) { return platform::system::Workspace::open(url); };
    // This and the next service are functions returning an optional; body() asks them while it
    // builds the actions and leaves the button out when they give none.
    services.favorites = [] { return std::optional<FavoriteServices>(FavoriteServices::shared()); };
    services.sceneCustomize = [] {
        return std::optional<SceneCustomizeButton::Services>(SceneCustomizeButton::Services::shared());
    };
    services.download = DownloadButtonModel::Services::shared();
    return services;
}

// ---- Derived values -------------------------------------------------------------------------

std::optional<std::string> MarivoltDetailHeroOverlayView::editorialText(const MarivoltRecord& record) {
    // A description of nothing but white space counts as none, so callers need no test for an
    // empty text.
    auto text = record.editorialDescription();
    if (!text)
        return std::nullopt;
    auto cut = trimmed(*text);
    if (cut.empty())
        return std::nullopt;
    return cut;
}

// Returns the details unless they merely repeat the editorial text. Both sides are trimmed before
// the comparison, so "Calm sea" and "Calm sea\n" count as equal and the page shows the text once.
std::string MarivoltDetailHeroOverlayView::detailsText(const MarivoltRecord& record) {
    auto details = trimmed(record.details());
    if (auto editorial = editorialText(record); editorial && *editorial == details)
        return {};
    return details;
}

std::vector<std::string> MarivoltDetailHeroOverlayView::specs(const MarivoltRecord& record) {
    return specs(record, platform::foundation::Locale::current().identifier());
}

// Collects the facts in display order: dimensions, file size, duration. A fact the record has no
// usable value for is left out, so the list may be empty. The locale is a parameter here so that a
// caller can fix it; the overload above passes the current one.
std::vector<std::string> MarivoltDetailHeroOverlayView::specs(const MarivoltRecord& record,
                                                             const std::string& localeIdentifier) {
    std::vector<std::string> facts;
    const auto width = record.width(), height = record.height();
    // Both sides must be known; a record with a width but no height shows no dimensions.
    if (width >= 1 && height >= 1) {
        // The locale's integers with grouping ("3,840"), the multiplication sign between them.
        pelwarn::NumberFormatter::Settings grouping;
        grouping.style = pelwarn::NumberFormatter::Style::decimal;
        grouping.maximumFractionDigits = 0;
        const pelwarn::NumberFormatter numbers(grouping, localeIdentifier);
        // Should the formatter give nothing, the plain digits stand in, "3840" for "3,840".
        const std::string w = numbers.string(double(width)).value_or(std::to_string(width));
        const std::string h = numbers.string(double(height)).value_or(std::to_string(height));
        // The numbers go in as finished texts although the keys say %lld, because the grouping has
        // already been applied. For a 4K record of 3840 by 2160 in an English locale this gives
        // "4K (3,840 × 2,160)", and without a resolution just "3,840 × 2,160".
        if (auto resolution = record.resolution()) {
            facts.push_back(dv::LocalizedStringKey("%@ (%lld \u00D7 %lld)",
                                                   {std::string(dv::LocalizedStringKey(resolutionLabel(*resolution)).resolve()), w, h})
                                .resolve());
        } else {
            facts.push_back(dv::LocalizedStringKey("%lld \u00D7 %lld", {w, h}).resolve());
        }
    }
    if (record.fileSize() >= 1) {
        const pelwarn::ByteCountFormatter bytes(pelwarn::ByteCountFormatter::CountStyle::file,
                                                platform::foundation::Locale(localeIdentifier));
        if (auto text = bytes.string(record.fileSize()))
            facts.push_back(*text);
    }
    // Scenes are left out here whatever duration their record holds. A duration the formatter
    // cannot express shows as "0:00".
    if (record.duration() > 0 && !record.isScene())
        facts.push_back(pelwarn::DateComponentsFormatter::positionalMinutesSeconds(record.duration()).value_or("0:00"));
    return facts;
}

// The single gate for links: body() shows the link button just when this gives a URL, and
// openLink() derives it again on the click, so both follow the same rule.
std::optional<platform::foundation::URL> MarivoltDetailHeroOverlayView::linkDestination(const MarivoltRecord& record) {
    auto link = record.linkURL();
    if (!link)
        return std::nullopt;
    return ExternalWebLink::url(trimmed(*link));
}

// The name of a profile that is not public is never shown. A public profile with no name, or an
// empty one, gets the same general text.
std::string MarivoltDetailHeroOverlayView::authorName(const UserProfileRecord& profile) {
    if (profile.isPublic())
        if (auto name = profile.displayName(); name && !name->empty())
            return *name;
    return dv::LocalizedStringKey("Marivolt User").resolve();
}

// A picture that was loaded is still withheld when the profile is not public; authorChip() then
// takes the placeholder.
bool MarivoltDetailHeroOverlayView::showsAuthorAvatar(const UserProfileRecord& profile, bool hasAvatar) {
    return profile.isPublic() && hasAvatar;
}

// The image is read and decoded on the first call and kept for the life of the process. A missing
// or undecodable file is remembered as null too, so it is not tried again, and authorChip() draws
// a translucent disc instead.
std::shared_ptr<const graphics::Image> MarivoltDetailHeroOverlayView::placeholderAvatar() {
    static const std::shared_ptr<const graphics::Image> image = [] () -> std::shared_ptr<const graphics::Image> {
        const auto file = pelwarn::Bundle::main().resourcePath() / "avatar-small.png";
        // Passing an error code makes the file test return false on failure instead of throwing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            return nullptr;
        try {
            return std::make_shared<const graphics::Image>(
                graphics::decodeImage(graphics::ImageSource::fromFile(file.string())));
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return image;
}

// ---- Actions --------------------------------------------------------------------------------

void MarivoltDetailHeroOverlayView::openLink() const {
    // Only a validated web address is ever handed on.
    if (auto destination = linkDestination(displayedMarivolt()); destination && services.openURL)
        services.openURL(*destination);
}

// Pushes the author's page onto the browser route. The page view is recorded only when the router
// records analytics and the route has a name for it.
void MarivoltDetailHeroOverlayView::showAuthorProfile(const UserProfileRecord& profile) const {
    if (!services.router)
        return;
    const auto route = BrowserRoute::userProfile(profile.userRecordName());
    // The path is copied, extended and assigned back as a whole, so observers of the route see one
    // change.
    auto path = services.router->browserRoute.get();
    path.push_back(route);
    services.router->browserRoute = path;
    if (services.router->recordsAnalytics())
        if (auto name = route.analyticsName(); name && services.trackPageView)
            services.trackPageView(*name);
}

// Leads authorLoadState from loading to loaded or unavailable; a record without an author goes
// straight to unavailable. A cancelled run stops without a verdict.
core::Task<void> MarivoltDetailHeroOverlayView::loadAuthor() const {
    // A copy held in the coroutine's frame, because the view value it was called on may be gone
    // when an await resumes. The copied state members still refer to the view's state.
    const auto self = *this;
    const auto author = self.marivolt.author();
    if (!author) {
        self.authorLoadState.set(AuthorLoadState::unavailable);
        co_return;
    }
    self.authorLoadState.set(AuthorLoadState::loading);
    std::optional<UserProfileRecord> profile;
    // C++ allows no co_await inside a catch handler, so the handlers merely note what happened and
    // the cancellation checks follow after the try block.
    std::optional<std::string> failure;
    bool cancelledByError = false;
    try {
        auto fetching = self.services.fetchProfile(*author);
        profile = co_await std::move(fetching);
    } catch (const core::CancellationError&) {
        cancelledByError = true;
    } catch (const CloudKitError& error) {
        if (error.isCancellation())
            cancelledByError = true;
        else
            failure = error.localizedDescription();
    } catch (const std::exception& error) {
        failure = std::string(error.what());
    }
    // The state is left alone: a task cancelled because the view moved on to another record must
    // not overwrite what its successor sets.
    if (cancelledByError)
        co_return;
    if (failure) {
        // An interrupted request may also surface as an ordinary error, so a failure counts only
        // if the task is still wanted.
        if (co_await core::taskIsCancelled())
            co_return;
        std::cout << "Failed to load author profile: " << *failure << std::endl;
        self.authorLoadState.set(AuthorLoadState::unavailable);
        co_return;
    }
    // A fetch can succeed after its task was cancelled; its profile would then belong to a record
    // no longer shown.
    if (co_await core::taskIsCancelled())
        co_return;
    // The profile is stored before the state turns to loaded, since authorChip() needs both to
    // show the name.
    self.authorProfile.set(*profile);
    self.authorLoadState.set(AuthorLoadState::loaded);
    if (!self.services.avatarImage)
        co_return;
    // The chip already shows the name with the placeholder by now; the picture replaces it if
    // there is one.
    auto image = self.services.avatarImage(*profile);
    if (image && !(co_await core::taskIsCancelled()))
        self.authorAvatar.set(std::make_shared<const graphics::Image>(std::move(*image)));
}

// Improves the page when it can and otherwise changes nothing: a missing service, an error, a
// cancellation or a record that makeSupported() does not accept all end without a message.
core::Task<void> MarivoltDetailHeroOverlayView::loadFreshMarivolt() const {
    const auto self = *this;
    if (!self.services.fetchRecord)
        co_return;
    cloud::RecordPtr fetched;
    try {
        auto fetching = self.services.fetchRecord(self.marivolt.recordID());
        fetched = co_await std::move(fetching);
    } catch (...) {
        co_return; // the page stays on the record it was given
    }
    if (co_await core::taskIsCancelled())
        co_return;
    auto wrapped = self.services.makeSupported ? self.services.makeSupported(fetched) : std::nullopt;
    if (!wrapped)
        co_return;
    // Storing the record inside withAnimation lets the texts and buttons that differ change over
    // 0.3 seconds rather than jump.
    auto fresh = self.freshMarivolt;
    dv::withAnimation(dv::Animation::easeInOut(0.3), [&] { fresh.set(std::move(wrapped)); });
}

// ---- Views ----------------------------------------------------------------------------------

AnyView MarivoltDetailHeroOverlayView::authorChip() const {
    // Takes one of three forms: a button with picture and name, a spinner, or a plain text when
    // the author is unavailable. Each has a transition, which the animation set in body() brings
    // to life.
    const auto state = *authorLoadState;
    if (state == AuthorLoadState::loaded && authorProfile->has_value()) {
        const UserProfileRecord profile = **authorProfile;
        const auto avatar = *authorAvatar;
        auto picture = showsAuthorAvatar(profile, avatar != nullptr) ? avatar : placeholderAvatar();
        // The picture fills the square frame and is then clipped to a circle, so one that is not
        // square is cropped, not distorted.
        AnyView image = picture ? AnyView(dv::Image(picture).resizable()).aspectRatio(dv::ContentMode::fill)
                                : AnyView(Color::white().opacity(0.3));
        image = image.frame(20, 20).clipShape(dv::AnyShape(dv::Circle()));
        AnyView name = AnyView(Text(dv::LocalizedStringKey("by %@", {authorName(profile)})))
                           .font(Font::callout())
                           .foregroundColor(white(0.8));
        AnyView label = capsuleBackground(
            AnyView(dv::HStack(dv::VerticalAlignment::center, 6, {std::move(image), std::move(name)})));
        // The click handler outlives this call, so it holds copies of the view and the profile.
        const auto self = *this;
        return dv::buttonStyle(AnyView(dv::Button(std::move(label), [self, profile] { self.showAuthorProfile(profile); })),
                               dv::PlainButtonStyle{})
            .transition(dv::AnyTransition::scale(0.9).combined(dv::AnyTransition::opacity()));
    }
    // Covers every state but unavailable, so "loaded" without a stored profile also shows the
    // spinner.
    if (state != AuthorLoadState::unavailable) {
        // The scale follows the frame, so the spinner is drawn at half size while the layout still
        // reserves 20 by 20, the size of the avatar that takes its place.
        AnyView spinner = AnyView(IndeterminateProgressView(DownloadButtonStyle::detail, 2))
                              .frame(20, 20)
                              .scaleEffect(0.5);
        return capsuleBackground(AnyView(dv::HStack(dv::VerticalAlignment::center, 6, {std::move(spinner)})))
            .transition(dv::AnyTransition::opacity());
    }
    return AnyView(Text(dv::LocalizedStringKey("Creator unavailable")))
        .font(Font::callout())
        .foregroundColor(white(0.8))
        .transition(dv::AnyTransition::opacity());
}

// The label stays on one line at its natural size and is padded before the capsule goes behind it.
// A prominent button is marked by the accent colour, a pressed one by 0.75 opacity.
AnyView DetailGlassButtonStyle::makeBody(const dv::ButtonStyleConfiguration& configuration) const {
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    AnyView label = configuration.label.lineLimit(1).fixedSize().padding(dv::EdgeInsets{9, 14, 9, 14});
    AnyView body;
    if (isModernSystem()) {
        body = dv::glassEffect(std::move(label), dv::AnyShape(capsule));
        // The accent fill goes behind the glass and is slightly translucent; the older look below
        // has no glass and uses the full accent colour.
        if (prominent)
            body = body.background(AnyView(capsule.fill(Color::accentColor().opacity(0.85))));
    } else {
        body = label.background(
            AnyView(capsule.fill(prominent ? Color::accentColor() : Color::white().opacity(0.18))));
    }
    return body.opacity(configuration.isPressed ? 0.75 : 1);
}

AnyView MarivoltDetailHeroOverlayView::body() const {
    const MarivoltRecord& shown = displayedMarivolt();
    // The given record's name identifies the tasks at the end of this function, while the
    // displayed record's name goes to the buttons.
    const std::string recordName = marivolt.recordID().recordName;
    const std::string shownName = shown.recordID().recordName;

    // The text column.
    std::vector<AnyView> texts;
    // A title from the record is shown verbatim, so one that happens to match a localisation key
    // is not translated and a percent sign is not read as a placeholder. "Untitled" is a key and
    // is translated.
    texts.push_back(AnyView(Text(shown.title() ? dv::LocalizedStringKey::verbatim(*shown.title())
                                               : dv::LocalizedStringKey("Untitled")))
                        .font(Font::system(40, dv::FontWeight::bold))
                        .foregroundColor(Color::white()));
    const auto editorial = editorialText(shown);
    if (editorial)
        texts.push_back(AnyView(Text(dv::LocalizedStringKey::verbatim(*editorial))).font(Font::body()).foregroundColor(white(0.9)));
    // Without an editorial text the details take over its larger font and stronger white; beside
    // one they step back to the smaller, fainter style.
    if (const auto details = detailsText(shown); !details.empty()) {
        texts.push_back(AnyView(Text(dv::LocalizedStringKey::verbatim(details)))
                            .font(editorial ? Font::callout() : Font::body())
                            .foregroundColor(white(editorial ? 0.7 : 0.9)));
    }
    std::vector<AnyView> factsRow;
    const auto facts = specs(shown);
    // The separator goes before each fact but the first, so two facts give one dot between them
    // and none at the ends.
    std::string joined;
    for (const auto& fact : facts)
        joined += (joined.empty() ? "" : " \u00B7 ") + fact;
    const bool hasAuthor = shown.author().has_value();
    if (!facts.empty()) {
        factsRow.push_back(AnyView(Text(dv::LocalizedStringKey::verbatim(joined)))
                               .font(Font::callout())
                               .foregroundColor(white(0.8))
                               .fixedSize(false, true));
        // The thin divider belongs between the facts and the chip, so it is drawn only when both
        // are there.
        if (hasAuthor)
            factsRow.push_back(AnyView(Color::white().opacity(0.3)).frame(1, 12));
    }
    if (hasAuthor) {
        // Folds the load state and the presence of a profile into one number that is different for
        // each pair: state value 1 gives 2 without a profile and 3 with one. A change of either
        // therefore animates the chip.
        const int chipKey = int(*authorLoadState) * 2 + (authorProfile->has_value() ? 1 : 0);
        factsRow.push_back(AnyView(dv::HStack(dv::VerticalAlignment::center, 6, {authorChip()}))
                               .animation(dv::Animation::easeInOut(0.2), chipKey));
    }
    if (!factsRow.empty())
        texts.push_back(AnyView(dv::HStack(dv::VerticalAlignment::center, 8, std::move(factsRow))));
    AnyView textColumn = AnyView(dv::VStack(dv::HorizontalAlignment::leading, 8, std::move(texts)));

    // The actions.
    std::vector<AnyView> actions;
    auto glass = [](AnyView button) {
        return dv::buttonStyle(std::move(button), DetailGlassButtonStyle{false});
    };
    // A scene offers its settings here, while the favourite button further down is for wallpapers
    // that are not scenes. The displayed record decides, so a fresh record can change the set of
    // buttons.
    if (shown.isScene()) {
        if (auto scene = services.sceneCustomize ? services.sceneCustomize() : std::nullopt)
            actions.push_back(glass(AnyView(SceneCustomizeButton(shownName, *scene))));
    }
    if (linkDestination(shown)) {
        const auto self = *this;
        const auto title = shown.linkTitle() ? dv::LocalizedStringKey::verbatim(*shown.linkTitle())
                                             : dv::LocalizedStringKey("Link");
        AnyView label = AnyView(dv::HStack(dv::VerticalAlignment::center, 6,
                                           {AnyView(dv::Image::systemName("link")), AnyView(Text(title))}))
                            .font(Font::system(13, dv::FontWeight::semibold))
                            .foregroundColor(Color::white());
        // The closure keeps a copy of the view, and openLink() looks the address up again from the
        // record displayed at that time.
        actions.push_back(glass(AnyView(dv::Button(std::move(label), [self] { self.openLink(); }))));
    }
    if (!shown.isScene()) {
        if (auto favorites = services.favorites ? services.favorites() : std::nullopt)
            actions.push_back(
                glass(AnyView(DetailFavoriteButton(shownName, *favorites)).foregroundColor(Color::white())));
    }
    // The download button is present for every record and is the one prominent action. The empty
    // function means that nothing can veto a first download.
    actions.push_back(dv::buttonStyle(
        AnyView(DownloadMarivoltButton(shownName, shown.version(), DownloadButtonStyle::detail, {}, services.download)),
        DetailGlassButtonStyle{true}));
    // The fixed size keeps the buttons from being squeezed by a long title; the text column has to
    // wrap instead.
    AnyView actionRow = AnyView(dv::HStack(dv::VerticalAlignment::center, 12, std::move(actions))).fixedSize();

    // The text column takes what the actions leave, its texts at the leading edge.
    textColumn = textColumn.frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .alignment = dv::Alignment::leading()})
                     .layoutPriority(1);
    AnyView content = AnyView(dv::HStack(dv::VerticalAlignment::center, std::nullopt,
                                         {std::move(textColumn), std::move(actionRow)}))
                          .padding(dv::edgeLeading | dv::edgeTrailing, 48)
                          .padding(dv::edgeBottom, 90);
    const auto self = *this;
    // The spacer takes the free height and so pushes the content to the bottom. Both tasks are
    // keyed by the given record's name: storing a fresh record does not start them again, but
    // another wallpaper does. The prefix gives the second task an identity of its own.
    return AnyView(dv::VStack(dv::HorizontalAlignment::center, std::nullopt, {AnyView(dv::Spacer()), std::move(content)}))
        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity})
        .task(
            recordName, [self]() -> core::Task<void> { co_await self.loadAuthor(); }, dv::TaskPriority::userInitiated)
        .task(
            "full-record-" + recordName,
            [self]() -> core::Task<void> { co_await self.loadFreshMarivolt(); }, dv::TaskPriority::userInitiated);
}

} // namespace marivolt
