/*
 * Builds the profile screen: a header with avatar, points and statistics above the selected tab's
 * grid, plus the toolbar and the editing sheet. Appearing starts a load into the shared profile
 * state; body() reads that state, picks a phase from it and composes the spinner, the failure
 * notice, the grid or the privacy notice. The tab, scroll and layout choices live in the screen
 * model, which the grid's callbacks and the toolbar's picker write back to. Dependencies on the
 * rest of the app go through a set of functions shared by copies of the view. Callbacks hold
 * either a copy of the view or a weak pointer to the object they touch.
 */
#include "Marivolt/Profile/Screen/UserProfileView.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "Marivolt/Profile/Screen/EditProfileSheet.hpp"
#include "Marivolt/Profile/Screen/HiddenToolbarBackgroundModifier.hpp"
#include "Marivolt/Profile/Screen/ProfileStatisticsCards.hpp"
#include "Marivolt/Profile/Screen/ProfileTierBadge.hpp"
#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"
#include "Marivolt/Profile/Screen/SubmissionStatusBadge.hpp"
#include "Marivolt/Profile/Screen/TieredAvatarView.hpp"
#include "Marivolt/PlaybackControls/AuroraView.hpp"
#include "Marivolt/Profile/ProfileStatistics.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/ui/Window.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "MarivoltUI/Promotion/PromotablePaginatedCollectionGrid.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/foundation/NumberFormatter.hpp"

#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;

namespace {

// Given as a maximum width or height, it lets a flexible frame grow to whatever space it is
// offered.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The English texts used in this screen are themselves the lookup keys, so rewording one here also
// changes the key that the bundle's string table must contain.
std::string localized(const char* key) {
    return pelwarn::Bundle::main().localizedString(key);
}

AnyView fillingFrame(AnyView view, declarative::Alignment alignment = declarative::Alignment::center()) {
    return view.frame(
        declarative::FlexibleFrame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = alignment});
}

GridLoadingIndicator spinner(double side) {
    GridLoadingIndicator indicator;
    indicator.size = side;
    return indicator;
}

AnyView largeSpinner() {
    return fillingFrame(AnyView(spinner(32)));
}

// A missing reference becomes an empty string here, for the card's thumbnail;
// optionalReferenceName keeps the absence as nullopt, for the card's preview.
std::string referenceName(const std::optional<platform::cloud::Reference>& reference) {
    return reference ? reference->recordID.recordName : std::string();
}

std::optional<std::string> optionalReferenceName(const std::optional<platform::cloud::Reference>& reference) {
    if (!reference)
        return std::nullopt;
    return reference->recordID.recordName;
}

// Makes both forms of a grid card. The resting card gets no hover state and promoted = false; the
// promoted one gets the grid's current hover state and keeps its hover layers mounted.
MarivoltCardView marivoltCardView(const MarivoltRecord& record, std::optional<CardHoverState> hover,
                                  bool promoted) {
    MarivoltCardView card;
    card.title = record.title().value_or("");
    card.thumbnailId = referenceName(record.thumbnail());
    card.previewRecordID = optionalReferenceName(record.preview());
    card.marivoltId = record.recordID().recordName;
    card.hoverState = std::move(hover);
    // Hover is supplied from outside through `hover`, so the card does not track the pointer
    // itself; submissionCard, which has no promoting grid around it, sets this to true.
    card.tracksHover = false;
    card.keepsHoverLayersMounted = promoted;
    card.isPromoted = promoted;
    card.onHoverLocationChanged = [](MarivoltCardView::Location) {};
    return card;
}

// One icon, title and message over each other, centred (the failure and privacy notices).
AnyView notice(const char* symbol, const std::string& title, std::vector<AnyView> rest) {
    std::vector<AnyView> column{AnyView(declarative::Image::systemName(symbol))
                                    .font(Font::system(48))
                                    .foregroundColor(Color::hierarchical(1)),
                                AnyView(declarative::Text(title)).font(Font::title2())};
    // `rest` is taken by value so its views can be moved out. They follow the title in the order
    // given: the failure notice passes a message and a button, the privacy notice a message alone.
    for (auto& view : rest)
        column.push_back(std::move(view));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 16, std::move(column)));
}

} // namespace

// The functions look up the app's services when they are called, not when live() runs, so a
// Services value can be made before the services it will reach.
UserProfileView::Services UserProfileView::Services::live() {
    Services services;
    services.makeState = [](const std::string& userId) {
        // The manager is dereferenced here, so it has to exist by the time a screen's state is
        // made.
        return std::make_shared<UserProfileState>(
            userId, UserProfileState::liveServices(*AppServices::shared()->profileManager()));
    };
    services.makeFavorites = [](const std::string& userId) {
        // The source's lookup function holds the manager weakly, so a profile screen that is still
        // open does not prolong the manager's life.
        std::weak_ptr<ProfileManager> manager = AppServices::shared()->profileManager();
        return std::make_shared<UserFavoritesDataSource>(
            userId, CloudKitManager::shared().database(),
            [manager](std::string name) -> core::Task<UserProfileRecord> {
                // The strong pointer lives in the coroutine's frame and so keeps the manager alive
                // across the await below, even if its other owners let go meanwhile.
                auto strong = manager.lock();
                if (!strong)
                    throw std::runtime_error("The profile manager is gone.");
                co_return co_await strong->profile(std::move(name));
            });
    };
    services.makeUploads = [] {
        std::weak_ptr<SubmissionService> service = AppServices::shared()->submissionService();
        return std::make_shared<UserUploadsDataSource>(
            [service]() -> core::Task<std::vector<SubmissionRecord>> {
                // With the service gone the result is an empty list rather than an exception,
                // unlike the profile lookup above, so the tab reads it as having no uploads.
                auto strong = service.lock();
                if (!strong)
                    co_return std::vector<SubmissionRecord>{};
                co_return co_await strong->fetchUserSubmissions();
            });
    };
    services.profileManager = [] { return AppServices::shared()->profileManager(); };
    services.openDetail = [](const MarivoltRecord& record) {
        // The router records the page view of a route that names one; the detail route does not.
        if (const auto& router = AppServices::shared()->router())
            router->push(BrowserRoute::marivoltDetail(record));
    };
    services.contextMenu = [](const std::string& marivoltId) {
        return MarivoltCardView::makeContextMenu(marivoltId);
    };
    services.marivoltCard = [](const MarivoltRecord& record, std::optional<CardHoverState> hover,
                               bool promoted) {
        return AnyView(marivoltCardView(record, std::move(hover), promoted));
    };
    return services;
}

UserProfileView::UserProfileView(std::string id) : UserProfileView(std::move(id), Services::live()) {}

// The lambdas capture the members `services` and `userId`, not the parameters, which have been
// moved from by then. Members are initialised in declaration order, so those two must stay
// declared before `state` and `model`. The services sit behind a shared pointer to const: copies
// of the view share one set and cannot alter it.
UserProfileView::UserProfileView(std::string id, Services made)
    : userId(std::move(id)), services(std::make_shared<const Services>(std::move(made))),
      state([services = services, userId = userId] { return services->makeState(userId); }),
      model([services = services, userId = userId] {
          return std::make_shared<UserProfileScreenModel>(
              [services, userId] { return services->makeFavorites(userId); },
              [services] { return services->makeUploads(); });
      }),
      editor([] { return std::make_shared<EditProfileModel>(); }) {}

// The order of the tests sets the precedence. Loading hides an error, so isLoading = true with
// hasError = true gives loading; an error in turn hides a profile that is already there, so false,
// true and a public profile gives failed. The profile's own visibility counts only after both.
UserProfileView::Phase UserProfileView::phase(bool isLoading, bool hasError,
                                              const std::optional<UserProfileRecord>& profile) {
    if (isLoading)
        return Phase::loading;
    if (hasError)
        return Phase::failed;
    if (!profile)
        return Phase::empty;
    return profile->isPublic() ? Phase::publicProfile : Phase::privateProfile;
}

// An absent profile, a private one, and a public one with a missing or empty name all end at the
// same generic name, so a private user's real name does not reach the header or the toolbar.
std::string UserProfileView::resolvedDisplayName(const std::optional<UserProfileRecord>& profile) {
    if (profile && profile->isPublic())
        if (auto name = profile->displayName(); name && !name->empty())
            return *name;
    return localized("Marivolt User");
}

// Unlike resolvedDisplayName this has no fallback: a public profile with an empty name is headed
// by the generic name, but no compact identity appears in the title bar when it is scrolled.
bool UserProfileView::showsCompactIdentity(bool showToolbarProfile,
                                           const std::optional<UserProfileRecord>& profile) {
    if (!showToolbarProfile || !profile || !profile->isPublic())
        return false;
    const auto name = profile->displayName();
    return name && !name->empty();
}

// Runs when the screen appears, from the Try Again button and as the callback handed to the editor
// on saving.
void UserProfileView::loadProfile() const {
    // The snapshot shows at once (or the spinner, with none); then the remote load, not kept:
    // leaving the screen does not cancel it, and each call starts a load of its own.
    auto s = state.object();
    // A profile already on screen is left alone, so reappearing or reloading after an edit does
    // not put an older snapshot over it while the remote load runs.
    if (!s->profile())
        s->restoreSnapshot();
    core::spawn(core::MainExecutor::shared(), s->loadRemoteProfile());
}

// The editor receives the profile and picture as they are at the click; either may still be
// absent, since the button depends on whose profile this is and not on the load having finished.
void UserProfileView::openEditor() const {
    auto s = state.object();
    editor->open(s->profile(), s->avatarImage());
}

void UserProfileView::saveProfile() const {
    // A copy rather than `this`: the callback may run after this view value has been rebuilt and
    // destroyed, and the copy still holds the services and the state that loadProfile needs.
    const UserProfileView self = *this;
    // Without a profileManager function the editor is given a null manager.
    editor->saveProfile(services->profileManager ? services->profileManager() : nullptr,
                        [self] { self.loadProfile(); });
}

AnyView UserProfileView::body() const {
    auto s = state.object();
    auto m = model.object();
    // The bottom inset goes on before the toolbar and the sheet are attached, so it shortens the
    // content alone.
    AnyView content = AnyView(declarative::ZStack(declarative::Alignment::top(), {screenContent(*s, *m)}))
                          .padding(declarative::EdgeInsets{0, 0, kBottomInset, 0});
    content = hiddenToolbarBackground(std::move(content));
    content = declarative::navigationTitle(std::move(content), "");
    content = declarative::toolbar(std::move(content), toolbarContent(*s, *m));
    const UserProfileView self = *this;
    std::weak_ptr<EditProfileModel> weakEditor = editor.object();
    // Whether the sheet is open is not stored in the view but derived from the editor. Writing
    // false, as when the sheet is dismissed, cancels the editing; writing true does nothing,
    // because only openEditor has the profile and picture needed to begin.
    auto editing = declarative::Binding<bool>::make(
        [weakEditor] {
            auto strong = weakEditor.lock();
            return strong && strong->isEditingProfile();
        },
        [weakEditor](const bool& value) {
            if (auto strong = weakEditor.lock(); strong && !value)
                strong->cancel();
        });
    // The sheet's content is built when it is shown. The editor is locked again at that point, and
    // an empty view stands in if it no longer exists.
    content = declarative::sheet(std::move(content), editing, [self, weakEditor] {
        auto strong = weakEditor.lock();
        return strong ? AnyView(EditProfileSheet(strong, [self] { self.saveProfile(); })) : AnyView();
    });
    return content.onAppear([self] { self.loadProfile(); });
}

// Turns the phase into the view under the toolbar. The toolbar itself is attached in body(), so it
// stays in place through loading and failure.
AnyView UserProfileView::screenContent(UserProfileState& s, UserProfileScreenModel& m) const {
    switch (phase(s.isLoading(), s.error().has_value(), s.profile())) {
    case Phase::loading:
        return largeSpinner();
    case Phase::failed:
        // phase() returns failed only when an error is set, so dereferencing the optional is valid
        // here.
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 16,
                                           {loadFailedContent(*s.error())}))
            .padding(declarative::EdgeInsets{100, 0, 0, 0});
    case Phase::empty:
    case Phase::publicProfile:
    case Phase::privateProfile:
        break;
    }
    // The three remaining phases share one container; loadedContent looks at the profile again to
    // choose between the grid, the privacy notice and neither.
    return AnyView(declarative::ZStack({loadedContent(s, m)}));
}

AnyView UserProfileView::loadFailedContent(const std::string& error) const {
    const UserProfileView self = *this;
    return notice(
        "exclamationmark.triangle", localized("Failed to load profile"),
        {AnyView(declarative::Text(error)).font(Font::subheadline()).foregroundColor(Color::hierarchical(1)),
         AnyView(declarative::Button(localized("Try Again"), [self] { self.loadProfile(); }))});
}

// Collects layers from back to front. A public profile contributes its tab's grid and a private
// one a scrolling notice; with no profile there is neither, and at most a loading spinner is left.
AnyView UserProfileView::loadedContent(UserProfileState& s, UserProfileScreenModel& m) const {
    std::vector<AnyView> layers;
    const auto profile = s.profile();
    // The content scrolls under the window's transparent title bar but starts below it: the header
    // would otherwise sit under the menu titles and the toolbar's picker, and only its background
    // reaches up under the bar.
    const auto belowTitlebar = [](AnyView scrolling) {
        return scrolling.environment<declarative::SafeAreaInsetsKey>(
            declarative::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight, 0, 0, 0});
    };
    if (profile && profile->isPublic())
        layers.push_back(belowTitlebar(tabGrid(s, m)));
    if (profile && !profile->isPublic())
        layers.push_back(belowTitlebar(AnyView(declarative::ScrollView(privateProfileContent(s)))));
    // The published wallpapers' source on every tab: the large spinner for the first page, the
    // small floating one for later pages.
    auto& source = s.dataSource();
    if (source.isLoading()) {
        // The large spinner fills the screen while there is nothing to cover. Once items exist,
        // the small one is pushed to the bottom by the spacer and ignores clicks, so the cards
        // beneath it can still be used.
        if (source.items().empty())
            layers.push_back(largeSpinner());
        else
            layers.push_back(
                AnyView(declarative::VStack({AnyView(declarative::Spacer()), profilePageLoadingIndicator()}))
                    .allowsHitTesting(false));
    }
    return AnyView(declarative::ZStack(std::move(layers)));
}

// A small spinner on a rounded, blurred plate, centred horizontally by a spacer on either side and
// lifted off the bottom edge.
AnyView profilePageLoadingIndicator() {
    const declarative::RoundedRectangle shape(12, declarative::RoundedCornerStyle::continuous);
    // The order of the modifiers matters: the padding comes before the material so that the plate
    // extends around the spinner, and the shadow comes last so that it falls from the plate rather
    // than from the spinner.
    AnyView small = AnyView(spinner(20)).padding();
    small = declarative::materialBackground(std::move(small), declarative::Material::ultraThin,
                                            declarative::AnyShape(shape));
    small = declarative::shadow(std::move(small), Color::black().opacity(0.1), 8, 0, 4);
    return AnyView(
               declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                   {AnyView(declarative::Spacer()), small, AnyView(declarative::Spacer())}))
        .padding(declarative::EdgeInsets{0, 0, UserProfileView::kPageIndicatorBottom, 0});
}

// Builds the header and the callbacks once, then returns the grid of the selected tab. The grids
// carry different ids, so switching tabs replaces one grid with another instead of reusing it with
// a new source.
AnyView UserProfileView::tabGrid(UserProfileState& s, UserProfileScreenModel& m) const {
    const AnyView header = gridHeader(s);
    std::weak_ptr<UserProfileScreenModel> weakModel = model.object();
    // The scroll and layout callbacks hold the model weakly, so a grid that outlives the screen
    // does not keep the model alive; late calls then do nothing.
    auto onScroll = [weakModel](double y) {
        if (auto strong = weakModel.lock())
            strong->handleScrollOffset(y);
    };
    // Favorites and Submissions share this binding, so an arrangement chosen on one carries over
    // to the other. The fallback, masonry, matches the model's initial value.
    auto layout = declarative::Binding<CollectionGridLayout>::make(
        [weakModel] {
            auto strong = weakModel.lock();
            return strong ? strong->layout() : CollectionGridLayout::masonry;
        },
        [weakModel](const CollectionGridLayout& value) {
            if (auto strong = weakModel.lock())
                strong->setLayout(value);
        });
    auto svc = services;
    // The record's name identifies a card to the promoting grid, and is also what the context menu
    // is asked for.
    auto identify = [](const MarivoltRecord& record) { return record.recordID().recordName; };
    auto payload = [](const MarivoltRecord& record) { return record; };
    // openDetail and contextMenu may be left unset: a tap then does nothing and the menu is null.
    // marivoltCard is called without such a check, so a Services value must provide it.
    auto onTap = [svc](const MarivoltRecord& record) {
        if (svc->openDetail)
            svc->openDetail(record);
    };
    auto menu = [svc](const MarivoltRecord& record) -> std::shared_ptr<platform::ui::Menu> {
        return svc->contextMenu ? svc->contextMenu(record.recordID().recordName) : nullptr;
    };
    auto card = [svc](const MarivoltRecord& record) {
        return svc->marivoltCard(record, std::nullopt, false);
    };
    // The grid's rectangle is ignored. The hover state is passed even when `hovered` is false, so
    // a promoted card is told that the pointer has left, while a resting card gets no state at
    // all.
    auto promoted = [svc](const MarivoltRecord& record, const platform::graphics::Rect&,
                          const std::optional<platform::graphics::Point>& location, bool hovered) {
        return svc->marivoltCard(record, CardHoverState{hovered, location}, true);
    };
    auto tab = m.selectedTab();
    if (tab == ProfileTab::uploads) {
        // Asking the model here is what creates the uploads source, so a visitor who does not open
        // this tab causes no source to be made.
        auto uploads = m.uploadsDataSource();
        const UserProfileView self = *this;
        // Uploads use the plain grid with a constant layout: the arrangement chosen for the other
        // tabs does not apply, and there is no promotion, tap handler or context menu. The cards
        // come from submissionCard, through a copy of the view.
        AnyView grid(PaginatedCollectionGrid<UserUploadsDataSource>(
            uploads, 240, std::nullopt, 10, 60,
            declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid), false,
            "square.and.arrow.up", localized("No Uploads Yet"),
            localized("Your submission records will appear here."), std::nullopt, {}, header, onScroll, 10, 0,
            [self](const SubmissionRecord& submission) { return self.submissionCard(submission); }));
        std::weak_ptr<UserUploadsDataSource> weakUploads = uploads;
        // The task locks the source only when it runs, then holds it until the initial load has
        // finished.
        return grid.id(std::string("uploads")).task([weakUploads]() -> core::Task<void> {
            if (auto strong = weakUploads.lock())
                co_await strong->loadInitialData();
        });
    }
    if (tab == ProfileTab::favorites) {
        auto favorites = m.favoritesDataSource();
        AnyView grid(PromotablePaginatedCollectionGrid<UserFavoritesDataSource, std::string, MarivoltRecord>(
            favorites, 240, std::nullopt, 10, 60, layout, false, "heart", localized("No Favorites Yet"),
            localized("This user hasn't favorited any marivolts."), std::nullopt, {}, header, onScroll, 10, 0,
            true, "UserProfileFavoritesGrid", false, identify, payload, onTap, menu, card, promoted));
        std::weak_ptr<UserFavoritesDataSource> weakFavorites = favorites;
        std::weak_ptr<UserProfileState> weakState = state.object();
        // The list of favourites is read when the task runs, not when the grid is built, so it
        // comes from the profile held at that moment. If either the state or the source is gone,
        // nothing is loaded.
        return grid.id(std::string("favorites")).task([weakFavorites, weakState]() -> core::Task<void> {
            auto strongState = weakState.lock();
            auto strong = weakFavorites.lock();
            if (!strongState || !strong)
                co_return;
            // The favourites of the profile on screen, in their order; nothing without a profile.
            if (auto profile = strongState->profile())
                co_await strong->loadInitial(profile->favorites());
        });
    }
    // An aliasing shared pointer: it points at the data source inside the state but shares
    // ownership of the state itself. The grid thereby keeps the whole state alive, and the source
    // is not deleted separately. `s` must be the object held by `state`, as it is when called from
    // body().
    std::shared_ptr<UserProfileDataSource> submissions(state.object(), &s.dataSource());
    return AnyView(PromotablePaginatedCollectionGrid<UserProfileDataSource, std::string, MarivoltRecord>(
                       submissions, 240, std::nullopt, 10, 60, layout, false, "photo.stack",
                       localized("No Submissions Yet"),
                       localized("This user hasn't submitted any marivolts."), std::nullopt, {}, header,
                       onScroll, 10, 0, true, "UserProfileSubmissionsGrid", false, identify, payload, onTap,
                       menu, card, promoted))
        .id(std::string("submissions"));
}

// A submission's card carries a status badge and is disabled. It tracks hover by itself, since the
// uploads grid passes no hover state to its cards.
AnyView UserProfileView::submissionCard(const SubmissionRecord& submission) const {
    MarivoltCardView card;
    card.title = submission.title();
    card.thumbnailId = referenceName(submission.thumbnail());
    card.previewRecordID = optionalReferenceName(submission.preview());
    card.marivoltId = submission.recordID().recordName;
    const auto badge = SubmissionStatusBadge::of(submission);
    // The badge is captured by value, so the closure does not depend on `submission`, which is
    // only a reference for the length of this call.
    card.badge = [badge] { return AnyView(badge); };
    card.disabled = true;
    card.tracksHover = true;
    card.onHoverLocationChanged = [](MarivoltCardView::Location) {};
    return AnyView(card);
}

// The negative top padding stretches the background upwards by kHeaderBackgroundExtent without
// moving the header. The 10 points below are added after the background, so that gap before the
// first cards stays uncovered.
AnyView UserProfileView::gridHeader(UserProfileState& s) const {
    return AnyView(declarative::VStack({profileHeader(s)}))
        .background(headerBackground(s).padding(declarative::EdgeInsets{-kHeaderBackgroundExtent, 0, 0, 0}))
        .padding(declarative::EdgeInsets{0, 0, 10, 0});
}

// Works out the next state of the two popovers without touching the view. The other popover is
// closed and this one toggled, so both are not left open: with the button's open, a click here
// gives tier open and button closed; a second click closes both.
UserProfileView::PointsPopovers UserProfileView::tierBadgeClicked(PointsPopovers open) {
    open.fromButton = false;
    open.fromTier = !open.fromTier;
    return open;
}

// The mirror image of tierBadgeClicked: starting with the tier's popover open, one click leaves
// only the button's open.
UserProfileView::PointsPopovers UserProfileView::pointsInfoButtonClicked(PointsPopovers open) {
    open.fromTier = false;
    open.fromButton = !open.fromButton;
    return open;
}

// The conditional covers the whole && chain: 0.1 for a public profile whose statistics have
// arrived, and 0 when the profile is absent or private or the statistics are loading.
double UserProfileView::auroraOpacity(const std::optional<UserProfileRecord>& profile, bool isLoadingStats) {
    return profile && profile->isPublic() && !isLoadingStats ? 0.1 : 0;
}

// The content shared by both popovers: a heading, an explanation, a one-point divider and a row
// per tier in the order of allCases, with the tier's gradient on the diamond and its points range
// at the trailing edge.
AnyView UserProfileView::pointsInfoContent() {
    std::vector<AnyView> rows;
    for (auto tier : profile_tier::allCases) {
        std::vector<Color> colors;
        for (const auto& color : profile_tier::gradientColors(tier))
            colors.push_back(Color(color));
        declarative::LinearGradient gradient{declarative::Gradient::evenly(colors), declarative::UnitPoint::leading(),
                                             declarative::UnitPoint::trailing()};
        rows.push_back(AnyView(declarative::HStack(
            declarative::VerticalAlignment::center, 8,
            {gradientPainted(AnyView(declarative::Image::systemName("suit.diamond.fill")).font(Font::system(12)),
                             gradient),
             AnyView(declarative::Text(profile_tier::title(tier)))
                 .font(Font::system(Font::subheadline().size, FontWeight::medium)),
             AnyView(declarative::Spacer()),
             AnyView(declarative::Text(pointsRangeText(tier))).font(Font::caption()).foregroundColor(Color::hierarchical(1))})));
    }
    // The explanation is fixed vertically but not horizontally, so it wraps within the popover's
    // width and takes the height it needs instead of being cut short.
    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 12,
        {AnyView(declarative::Text(localized("Points & Tiers"))).font(Font::headline()),
         AnyView(declarative::Text(localized("Earn points through downloads, likes on your submissions, and other "
                                             "activity. Points determine your tier rank."))
                     .fixedSize(false, true))
             .font(Font::subheadline())
             .foregroundColor(Color::hierarchical(1)),
         declarative::Rectangle{}.fill(Color::hierarchical(2)).frame(std::nullopt, 1),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 8, std::move(rows)))}));
}

AnyView UserProfileView::headerBackground(UserProfileState& s) const {
    const auto profile = s.profile();
    const ProfileTier tier = profile_tier::fromPoints(s.points());
    std::vector<Color> spots;
    for (const auto& color : profile_tier::threeStopColors(tier))
        spots.push_back(Color(color));
    // The tier is the aurora's identity: a new tier replaces the bands rather than morphing them.
    AnyView aurora = AnyView(AuroraView(std::move(spots), 0.1)).id(std::string("aurora-") + profile_tier::titleKey(tier));
    // The bands are flattened into one picture before the saturation is doubled, so the effect
    // works on the blended result rather than on separate layers. The two animations watch
    // different values: the loading flag eases the aurora in or out over 0.8 seconds, and a new
    // tier moves with a spring.
    aurora = declarative::saturation(declarative::compositingGroup(std::move(aurora)), 2)
                 .opacity(auroraOpacity(profile, s.isLoadingStats()))
                 .animation(declarative::Animation::easeInOut(0.8), s.isLoadingStats())
                 .animation(declarative::Animation::spring(0.6, 0.8), profile_tier::rawValue(tier));
    // The clear rectangle draws nothing itself; it gives the material an area to fill. The aurora
    // is laid over it, and hit testing is off for both.
    AnyView material = declarative::materialBackground(AnyView(declarative::Rectangle{}.fill(Color::clear())),
                                                       declarative::Material::regular);
    return AnyView(declarative::ZStack({material, aurora})).allowsHitTesting(false);
}

// Shows the plain picture while the statistics load and the ringed one afterwards, since the ring
// depends on a tier that is worked out from the points.
AnyView UserProfileView::avatarSlot(UserProfileState& s) const {
    const auto profile = s.profile();
    const bool isPublic = profile && profile->isPublic();
    const bool loadingStats = s.isLoadingStats();
    // For a private or absent profile the picture is withheld even if the state has one, and the
    // avatar views receive nullopt.
    const auto picture = isPublic ? s.avatarImage() : std::nullopt;
    AnyView avatar = loadingStats
                         ? circularAvatar(picture, 80).transition(declarative::AnyTransition::opacity())
                         : AnyView(TieredAvatarView(picture, profile_tier::fromPoints(s.points()), 80))
                               .transition(declarative::AnyTransition::scale().combined(
                                   declarative::AnyTransition::opacity()));
    // The differing ids make the change from plain to tiered a replacement, which is what lets the
    // transitions run. The fixed frame keeps the header still during it: with a ringWidth of 2.5,
    // an 80-point picture has a ring frame of 80 + 5 + 2 = 87 and a counter-ring frame of 80 + 5 +
    // 10 = 95, both within 110.
    return AnyView(declarative::ZStack({avatar.id(std::string(loadingStats ? "plain" : "tiered"))}))
        .frame(110, 120)
        .padding(declarative::EdgeInsets{-12, 0, 0, 0})
        .animation(declarative::Animation::spring(0.6, 0.8), loadingStats);
}

// Lays out avatar, identity and points in a row. Each part handles an absent or private profile
// and loading statistics for itself, so the same header serves the grid and the privacy notice.
AnyView UserProfileView::profileHeader(UserProfileState& s) const {
    const auto profile = s.profile();
    const bool isPublic = profile && profile->isPublic();
    const bool loadingStats = s.isLoadingStats();
    const ProfileTier tier = profile_tier::fromPoints(s.points());
    const auto scaleFade =
        declarative::AnyTransition::scale().combined(declarative::AnyTransition::opacity());

    // The two flags are captured by value in both click handlers, because a click on either
    // control may have to change the other's popover as well.
    auto fromTier = showPointsInfoFromTier;
    auto fromButton = showPointsInfoFromButton;
    auto infoPopover = [] {
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 12, {pointsInfoContent()}))
            .padding()
            .frame(260, std::nullopt);
    };

    std::vector<AnyView> identity;
    if (profile) {
        // The badge waits for the statistics, as its tier is derived from the points.
        if (isPublic && !loadingStats) {
            AnyView badge(declarative::Button(AnyView(ProfileTierBadge(tier, ProfileTierBadge::Size::header)),
                                              [fromTier, fromButton]() mutable {
                                                  // Both flags are read before either is written, and
                                                  // the other popover's flag is cleared first, so the
                                                  // two are not both set in between.
                                                  const auto next = tierBadgeClicked({fromTier.get(), fromButton.get()});
                                                  fromButton.set(next.fromButton);
                                                  fromTier.set(next.fromTier);
                                              }));
            badge = declarative::buttonStyle(std::move(badge), declarative::PlainButtonStyle{});
            badge = declarative::popover(std::move(badge), fromTier.binding(), platform::ui::Popover::Edge::bottom,
                                         infoPopover);
            identity.push_back(AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6,
                                                           {badge.transition(scaleFade)
                                                                .animation(declarative::Animation::spring(0.5, 0.7),
                                                                           profile_tier::rawValue(tier))}))
                                   .padding(declarative::EdgeInsets{-16, 0, 0, 0}));
        }
        // A private profile still gets this line, with the generic name; without a profile the
        // identity column stays empty.
        identity.push_back(AnyView(declarative::Text(resolvedDisplayName(profile)).fixedSize(false, true))
                               .font(Font::system(Font::title().size, FontWeight::bold)));
        // The biography needs a public profile and a text that is not empty, and is limited to two
        // lines.
        if (auto bio = profile->bio(); isPublic && bio && !bio->empty())
            identity.push_back(AnyView(declarative::Text(*bio).lineLimit(2))
                                   .font(Font::callout())
                                   .foregroundColor(Color::hierarchical(1)));
    }
    AnyView points;
    // The shimmer is for public profiles alone. A private or absent profile goes to the other
    // branch at once and shows a dash there, whether or not statistics are loading.
    if (isPublic && loadingStats) {
        points = AnyView(ShimmerPlaceholder(120, 36));
    } else {
        AnyView value(declarative::HStack(
            declarative::VerticalAlignment::center, 4,
            {AnyView(declarative::Image::systemName("suit.diamond.fill"))
                 .font(Font::system(24))
                 .padding(declarative::EdgeInsets{1, 0, 0, 0}),
             declarative::contentTransition(
                 AnyView(declarative::Text(isPublic ? ProfileStatisticsCards::formatted(
                                                          s.displayPoints(), platform::foundation::Locale::current())
                                                    : std::string("-")))
                     .font(Font::system(36, FontWeight::bold).monospacedDigit()),
                 declarative::ContentTransition::numericText())}));
        // The gradient follows the tier, so the dash of a private or absent profile is left
        // unpainted.
        if (isPublic)
            value = gradientPainted(std::move(value), ProfileTierBadge::accentGradient(tier));
        AnyView info(declarative::Button(AnyView(declarative::Image::systemName("questionmark.circle"))
                                             .font(Font::system(14))
                                             .foregroundColor(Color::hierarchical(1).opacity(0.7)),
                                         [fromTier, fromButton]() mutable {
                                             // The same exchange as for the tier badge, with the
                                             // roles swapped: the tier's popover is closed before
                                             // this one is toggled.
                                             const auto next =
                                                 pointsInfoButtonClicked({fromTier.get(), fromButton.get()});
                                             fromTier.set(next.fromTier);
                                             fromButton.set(next.fromButton);
                                         }));
        info = declarative::buttonStyle(std::move(info), declarative::PlainButtonStyle{});
        info = declarative::popover(std::move(info), fromButton.binding(), platform::ui::Popover::Edge::bottom,
                                    infoPopover);
        points = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 4,
                                             {value.transition(scaleFade), info}));
    }
    ProfileStatisticsCards cards;
    // The visibility rule gets the same three facts the header uses, so cards and points agree on
    // what may be shown. The values are filled in regardless of the outcome.
    cards.shown = ProfileStatisticsCards::visibility(profile.has_value(), isPublic, loadingStats);
    // The upload count comes from the profile record and is 0 without one; the other four counts
    // come from the state's display values.
    cards.uploads = profile ? profile->submissionCount() : 0;
    cards.downloads = s.displayDownloads();
    cards.likes = s.displayLikes();
    cards.library = s.displayLibraryCount();
    cards.favorites = s.displayFavoritesCount();
    AnyView pointsColumn(declarative::VStack(
        declarative::HorizontalAlignment::trailing, 12,
        {AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 2,
                                     {points, AnyView(declarative::Text(localized("Points")))
                                                  .font(Font::caption())
                                                  .foregroundColor(Color::hierarchical(1))})),
         AnyView(declarative::HStack(declarative::VerticalAlignment::center, 16, cards.cards()))
             .fixedSize()
             .transition(scaleFade)}));
    // The spacer takes up the spare width and so holds the points column at the far edge, however
    // short the name is.
    AnyView row(declarative::HStack(
        declarative::VerticalAlignment::center, 18,
        {avatarSlot(s),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 6, std::move(identity))),
         AnyView(declarative::Spacer()), pointsColumn}));
    // The row's height is fixed at 140, so a missing badge or biography does not move the grid
    // below. The avatar slot takes 108 of it: its 120-point frame less the 12 points of negative
    // padding.
    return AnyView(declarative::VStack(
        {row.padding(declarative::EdgeInsets{0, 32, 0, 48}).frame(std::nullopt, 140),
         declarative::Rectangle{}.fill(Color::hierarchical(2)).frame(std::nullopt, 1).opacity(0.8)}));
}

// Uses the same header and background as gridHeader but without the 10-point gap underneath; the
// notice brings its own 40 points of top padding.
AnyView UserProfileView::privateProfileContent(UserProfileState& s) const {
    AnyView header =
        AnyView(declarative::VStack({profileHeader(s)}))
            .background(headerBackground(s).padding(declarative::EdgeInsets{-kHeaderBackgroundExtent, 0, 0, 0}));
    AnyView privacy = notice("lock.fill", localized("Private Profile"),
                             {AnyView(declarative::Text(localized("This profile is private.")))
                                  .font(Font::subheadline())
                                  .foregroundColor(Color::hierarchical(1))});
    // The notice is allowed the full width so that it is centred across the screen and not just as
    // wide as its text.
    return AnyView(
        declarative::VStack({header, privacy.frame(declarative::FlexibleFrame{.maxWidth = kInfinity})
                                         .padding(declarative::EdgeInsets{40, 0, 0, 0})}));
}

std::vector<declarative::ToolbarItem> UserProfileView::toolbarContent(UserProfileState& s,
                                                                      UserProfileScreenModel& m) const {
    std::vector<declarative::ToolbarItem> items;
    const auto profile = s.profile();
    // The compact identity needs both a scroll past the threshold and a public profile with a
    // name, so dereferencing inside resolvedDisplayName finds a real name here.
    if (showsCompactIdentity(m.showToolbarProfile(), profile))
        items.push_back(
            {declarative::ToolbarItemPlacement::automatic,
             AnyView(CompactProfileIdentity(s.avatarImage(), resolvedDisplayName(profile),
                                            profile_tier::fromPoints(s.points()), s.isLoadingStats()))});
    // Editing is offered for the user's own profile whatever the phase, so the button is there
    // while the profile loads or after it has failed.
    if (s.isOwnProfile()) {
        const UserProfileView self = *this;
        AnyView edit(declarative::Button(localized("Edit Profile"), [self] { self.openEditor(); }));
        items.push_back({declarative::ToolbarItemPlacement::primaryAction,
                         declarative::help(std::move(edit), localized("Edit Profile"))});
    }
    std::weak_ptr<UserProfileScreenModel> weakModel = model.object();
    // Writes go through selectTab rather than straight to the published value, so that picking a
    // tab also clears the compact identity. If the model is gone, reads give Submissions and
    // writes are dropped.
    auto selection = declarative::Binding<ProfileTab>::make(
        [weakModel] {
            auto strong = weakModel.lock();
            return strong ? strong->selectedTab() : ProfileTab::submissions;
        },
        [weakModel](const ProfileTab& tab) {
            if (auto strong = weakModel.lock())
                strong->selectTab(tab);
        });
    std::vector<declarative::Picker<ProfileTab>::Option> options;
    // The own profile yields three options and another user's two. The tab's raw value serves as
    // the key of its localized label.
    for (auto tab : UserProfileScreenModel::availableTabs(s.isOwnProfile()))
        options.push_back({tab, declarative::LocalizedStringKey(rawValue(tab))});
    items.push_back({declarative::ToolbarItemPlacement::automatic,
                     AnyView(declarative::Picker<ProfileTab>(selection, std::move(options)))});
    return items;
}

} // namespace marivolt
