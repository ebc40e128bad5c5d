/*
 * Builds the main window as one view that is wrapped layer by layer, so the order of the steps in
 * body() is the stacking order: playback bar, publish form, status message, notice, onboarding
 * overlay, shield. Each pass reads the router, the managers and the local state to decide which
 * layers show. Changes travel back through bindings and callbacks, which reach the profile
 * manager, the router and the onboarding manager through weak references. The onboarding flag is
 * copied from its manager into local state, and isInteractionBlocked() reads that copy.
 */
#include "Marivolt/Shell/Content/AppNavigationView.hpp"

#include "Marivolt/Shell/Content/BrowserDestinationView.hpp"
#include "Marivolt/Shell/Content/CardPromotionInteractionShield.hpp"
#include "Marivolt/Shell/Content/ContentView.hpp"
#include "Marivolt/Shell/Content/EditorView.hpp"
#include "MarivoltUI/Chrome/StatusOverlayView.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnProduct/Notices/NoticeOverlay.hpp"
#include "Platform/declarative/ScrollEdgeEffect.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;
using declarative::FlexibleFrame;
using declarative::infinity;
using Visibility = declarative::NavigationSplitViewVisibility;

namespace {

// The aurora's values behind the main window.
constexpr double auroraIntensity = 1.0;
constexpr double auroraWidth = 2.9;
constexpr double auroraHeight = 1.0;
constexpr double auroraVerticalOffset = -0.44;
constexpr double auroraFeather = 0.5;

// Fills the place of an empty slot or an absent layer, so the code that stacks the layers has a
// view to put there.
AnyView nothing() {
    return AnyView(declarative::EmptyView());
}

} // namespace

AppNavigationView::AppNavigationView() : AppNavigationView(AppServices::shared(), NoticeManager::shared()) {}

// appServices is declared first in the class and so is initialised first; the other members read
// it because `services` has already been moved from. It must not be null. The notice manager is
// wrapped in a shared_ptr that owns nothing, so `notices` has to outlive this view and its copies.
AppNavigationView::AppNavigationView(std::shared_ptr<AppServices> services, NoticeManager& notices,
                                     std::function<void()> complete)
    : appServices(std::move(services)), profileManager(appServices->profileManager()),
      onboardingManager(appServices->onboardingManager()), router(appServices->router()),
      // The notice manager lives for the whole process (or the test that owns it).
      noticeManager(std::shared_ptr<NoticeManager>(std::shared_ptr<NoticeManager>{}, &notices)),
      completeOnboardingStep(std::move(complete)), showSidebar{appServices->preferences().showSidebar().get(),
                                                               "showSidebar"} {
    if (!completeOnboardingStep) {
        // The callback is copied into the onboarding overlay's inputs. Holding the container
        // weakly keeps those copies from extending its life, and finishing a step after the
        // container is gone does nothing.
        std::weak_ptr<AppServices> weak = appServices;
        completeOnboardingStep = [weak] {
            if (auto services = weak.lock())
                services->completeOnboardingStep();
        };
    }
}

bool AppNavigationView::isInteractionBlocked() const {
    // This is the view's own copy of the flag, written by the onChange at the end of body(), and
    // not the manager's value.
    const bool onboarding = showOnboarding.get();
    const bool notice = noticeManager.object() && noticeManager->showNotice.get();
    const bool publishing = router->publishMarivolt.get() != nullptr;
    return onboarding || notice || publishing;
}

AppNavigationView::ScrollEdgeBranch AppNavigationView::scrollEdgeBranch() {
    using Version = platform::system::OperatingSystemVersion;
    const auto version = Version::current();
    // The newest version is tested first because 26.1 also satisfies the 26.0 test. For example,
    // 26.0.1 fails here and passes the next test, giving soft, while 15.5 fails both and gives
    // none.
    if (version.isAtLeast(Version{26, 1, 0}))
        return ScrollEdgeBranch::softHiddenOnDiscover;
    if (version.isAtLeast(Version{26, 0, 0}))
        return ScrollEdgeBranch::soft;
    return ScrollEdgeBranch::none;
}

AnyView AppNavigationView::detailColumn() const {
    AnyView content(ContentView(router.object()));
    switch (scrollEdgeBranch()) {
    case ScrollEdgeBranch::softHiddenOnDiscover: {
        // Both halves are needed: pushing a page from Discover leaves the base route as it is but
        // makes the path non-empty, and the edge effect then shows again.
        const bool discoverRoot =
            router->currentBaseRoute.get().is<BrowserRoute::Discover>() && router->browserRoute.get().empty();
        return declarative::navigationScrollEdgeEffect(
            std::move(content), declarative::ScrollEdgeEffectStyle::soft, declarative::edgeTop, discoverRoot);
    }
    case ScrollEdgeBranch::soft:
        return declarative::navigationScrollEdgeEffect(
            std::move(content), declarative::ScrollEdgeEffectStyle::soft, declarative::edgeTop, false);
    case ScrollEdgeBranch::none:
        break;
    }
    return content;
}

AnyView AppNavigationView::playbackBarRow(bool sidebarShown) const {
    const auto& table = Slots::shared();
    const double inspector = router->inspectorWidth();
    // Clear spacers on both sides hold the bar within the detail area. The leading one is 180 + 8
    // = 188 wide beside a visible sidebar and 0 otherwise; the trailing one is as wide as the
    // inspector.
    AnyView leading =
        AnyView(declarative::Color::clear()).frame(sidebarShown ? sidebarWidth + 8 : 0, playbackBarHeight);
    AnyView trailing = AnyView(declarative::Color::clear())
                           .frame(inspector, playbackBarHeight)
                           .animation(declarative::Animation::spring(0.4, 0.8), inspector);
    AnyView bar = table.hudBar ? table.hudBar() : nothing();
    AnyView row = AnyView(declarative::HStack(declarative::VerticalAlignment::bottom, 0,
                                              {std::move(leading), std::move(bar), std::move(trailing)}))
                      .frame(FlexibleFrame{.maxWidth = infinity})
                      .animation(pelwarn::quickEaseInOut(), sidebarShown);
    // The editor has the whole window: the bar slides below the window's bottom edge, unseen.
    const bool editor = router->currentBaseRoute.get().is<BrowserRoute::Editor>();
    // A negative inset cannot shrink the row below nothing, so the part below the window's edge is
    // an offset: the row's bottom edge ends 74 points below the window's.
    const double inset = editor ? playbackBarEditorBottomInset : playbackBarBottomInset;
    // With the usual inset of 10 the padding is 10 and the offset 0. With the editor's -74 the
    // padding is 0 and the offset is +74, which is downwards.
    return row.padding(declarative::edgeBottom, std::max(inset, 0.0))
        .offset(0, -std::min(inset, 0.0))
        .opacity(editor ? 0 : 1)
        .animation(pelwarn::quickEaseInOut(), editor);
}

AnyView AppNavigationView::onboardingOverlay() const {
    const auto& table = Slots::shared();
    if (!table.onboardingOverlay)
        return nothing();
    // The closures below capture these weak references and lock them at each call, so an overlay
    // that outlives the objects reads an empty interest set and its writes do nothing.
    std::weak_ptr<ProfileManager> profiles = profileManager.object();
    std::weak_ptr<Router> routerRef = router.object();
    std::weak_ptr<OnboardingManager> onboarding = onboardingManager.object();
    OnboardingOverlayInputs inputs;
    inputs.manager = onboardingManager.object();
    inputs.interests = declarative::Binding<std::unordered_set<MarivoltInterest>>::make(
        [profiles] {
            auto p = profiles.lock();
            return p ? p->interests() : std::unordered_set<MarivoltInterest>{};
        },
        [profiles](const std::unordered_set<MarivoltInterest>& chosen) {
            if (auto p = profiles.lock())
                p->publishInterests(chosen);
        });
    // Leaves out onboarding itself, unlike isInteractionBlocked(); counting it would make the
    // overlay report itself blocked just by showing.
    inputs.isBlocked = (noticeManager.object() && noticeManager->showNotice.get()) ||
                       router->publishMarivolt.get() != nullptr;
    inputs.onComplete = [routerRef, onboarding, complete = completeOnboardingStep] {
        auto manager = onboarding.lock();
        // The flow is read before complete() runs, so the decision rests on the flow being
        // finished and not on what the completion leaves behind. Only the collections flow moves
        // to Discover; the others stay on the current route.
        if (manager && manager->activeFlow.get() == OnboardingManager::Flow::collections)
            if (auto r = routerRef.lock())
                r->navigate(BrowserRoute::discover());
        if (complete)
            complete();
    };
    inputs.onDismiss = [onboarding](OnboardingManager::FeatureIntroductionResponse response) {
        if (auto manager = onboarding.lock())
            manager->respondToFeatureIntroduction(response);
    };
    return table.onboardingOverlay(inputs);
}

AnyView AppNavigationView::body() const {
    const auto& table = Slots::shared();
    const bool sidebarShown = showSidebar.get();

    // Both columns or the detail alone; writing stores the choice.
    auto sidebarState = showSidebar;
    // The visibility binding and the environment both keep this raw pointer, so the preferences
    // must live as long as the views made here.
    AppPreferences* preferences = &appServices->preferences();
    auto columnVisibility = declarative::Binding<Visibility>::make(
        [sidebarState] { return sidebarState.get() ? Visibility::all : Visibility::detailOnly; },
        [sidebarState, preferences](const Visibility& visibility) mutable {
            // Any value other than detailOnly counts as shown. The state changes inside the
            // animation so that the column moves smoothly, and the preference is then stored for
            // later.
            const bool shows = visibility != Visibility::detailOnly;
            declarative::withAnimation(pelwarn::quickEaseInOut(), [&] { sidebarState.set(shows); });
            preferences->showSidebar().set(shows);
        });

    AnyView sidebar = table.sidebar ? table.sidebar(router.object(), profileManager.object()) : nothing();
    AnyView view(declarative::NavigationSplitView(std::move(columnVisibility), std::move(sidebar),
                                                  detailColumn(), sidebarWidth));
    view = declarative::toolbarBackgroundHidden(std::move(view))
               .animation(pelwarn::quickEaseInOut(), sidebarShown);

    view = view.overlay(playbackBarRow(sidebarShown), Alignment::bottom());

    // Read once, so the form, its condition and its animation all agree within this pass.
    const auto publishing = router->publishMarivolt.get();
    AnyView form = publishing && table.publishForm ? table.publishForm(publishing) : nothing();
    view = view.overlay(
        If(publishing != nullptr, form.transition(declarative::AnyTransition::scale(0.98).combined(
                                      declarative::AnyTransition::opacity()))),
        Alignment::center());
    const auto& overlay = appServices->statusOverlay();
    // The arguments of If are evaluated even when its condition is false, so the inner test keeps
    // StatusOverlayView from being built on a null overlay.
    view = view.overlay(If(overlay != nullptr, overlay ? AnyView(StatusOverlayView(overlay)) : nothing()),
                        Alignment::center());
    // Keyed to whether a form is open, not to which one: replacing one wallpaper's form with
    // another's does not start this spring.
    view = view.animation(declarative::Animation::spring(0.35, 0.85, 0), publishing != nullptr);

    // The layers keep their places in the tree whatever shows, so the screens beneath keep their
    // state when one comes or goes.
    const double inspector = router->inspectorWidth();
    // Equal minimum and maximum widths fix the backing at the inspector's width, and it takes no
    // clicks.
    AnyView backing =
        AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground))
            .frame(FlexibleFrame{.minWidth = inspector, .maxWidth = inspector, .maxHeight = infinity})
            .allowsHitTesting(false);
    view = view.background(If(inspector > 0, std::move(backing)), Alignment::trailing());
    // A background goes behind the view built so far, so adding the aurora after the inspector's
    // backing puts it behind that too. Its first argument is 180 while the sidebar shows and 0
    // otherwise.
    view = view.background(
        AnyView(AuroraBackgroundView(sidebarShown ? sidebarWidth : 0, auroraIntensity, auroraWidth,
                                     auroraHeight, auroraVerticalOffset, auroraFeather)),
        Alignment::center());

    // The remote notice's card over the whole window (a slot that is set replaces it).
    if (table.noticeOverlay)
        view = table.noticeOverlay(std::move(view));
    else if (noticeManager.object())
        view = pelwarn::noticeOverlay(std::move(view), *noticeManager);

    // Added after the notice, so onboarding lies above it as well as above the bar and the form.
    view = view.overlay(onboardingOverlay(), Alignment::center());
    view =
        view.animation(declarative::Animation::spring(0.5, 0.8, 0), onboardingManager->showOnboarding.get());

    // Comes last so that it lies above every other layer. While onboarding starts, its condition
    // turns true once the onChange below has copied the manager's flag.
    view = view.overlay(If(isInteractionBlocked(), AnyView(CardPromotionInteractionShield())),
                        Alignment::center());

    // The onboarding overlay shows while the manager says so.
    auto onboardingState = showOnboarding;
    // The state starts as false, so the final argument asks for a first call as well; otherwise a
    // flow already showing when the window opens would not be copied. Writing only on a difference
    // avoids a needless update.
    view = view.onChange(onboardingManager->showOnboarding.get(),
                         std::function<void(const bool&, const bool&)>(
                             [onboardingState](const bool&, const bool& shows) mutable {
                                 if (onboardingState.get() != shows)
                                     onboardingState.set(shows);
                             }),
                         true);
    // Set on the outermost view so that everything beneath can read both values.
    // BrowserDestinationView takes its preferences and the editor from here.
    return view.environment<ShellPreferencesKey>(preferences)
        .environment<ShellEditorKey>(appServices->marivoltEditor());
}

} // namespace marivolt
