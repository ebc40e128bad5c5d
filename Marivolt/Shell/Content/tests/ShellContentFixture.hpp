#pragma once

// A real main window on the offscreen platform hosting the navigation view over a services
// container of the test's own (its router, onboarding manager, notices and preferences in a
// defaults file of its own), with the slot table put back after each test. Recording slots place
// views whose frames the tests read back.

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Content/AppNavigationView.hpp"
#include "Marivolt/Shell/Services/tests/LocalNoticeTransport.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::test {

namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rect;

// The global frames the probes reported last, by name.
struct Probes {
    std::map<std::string, Rect> frames;
    std::map<std::string, int> layouts;
};

// A view of the given size reporting its global frame as `name`.
inline AnyView probe(std::shared_ptr<Probes> probes, std::string name, double width, double height) {
    return AnyView(declarative::Color::clear())
        .frame(width, height)
        .background(
            AnyView(declarative::GeometryReader([probes, name](const declarative::GeometryProxy& proxy) {
                probes->frames[name] = proxy.frame(declarative::CoordinateSpace::global());
                ++probes->layouts[name];
                return AnyView(declarative::Color::clear());
            })));
}

// A platform view the declarative layer places (its frame and its ancestors' opacity are what
// the window shows), recorded as `name`.
class ProbeNSView final : public platform::ui::View {};
struct ProbeRepresentable : declarative::ViewRepresentable<ProbeRepresentable> {
    std::shared_ptr<std::map<std::string, std::weak_ptr<ProbeNSView>>> views;
    std::string name;
    template <class Context> std::shared_ptr<ProbeNSView> makeView(Context&) const {
        auto view = std::make_shared<ProbeNSView>();
        (*views)[name] = view;
        return view;
    }
    template <class Context> void updateView(ProbeNSView&, Context&) const {}
};
// The window frame of a placed probe view, and the product of its and its ancestors' opacities.
inline Rect windowFrame(const platform::ui::View& view) {
    Rect frame = view.frame();
    for (const platform::ui::View* v = view.superview(); v; v = v->superview())
        frame = frame.offsetBy(v->frame().origin.x, v->frame().origin.y);
    return frame;
}
inline double shownOpacity(const platform::ui::View& view) {
    double alpha = 1;
    for (const platform::ui::View* v = &view; v; v = v->superview())
        alpha *= v->alphaValue();
    return alpha;
}

// A view taking all the room it is offered, reporting its global frame as `name`.
inline AnyView probeFill(std::shared_ptr<Probes> probes, std::string name) {
    return AnyView(declarative::GeometryReader([probes, name](const declarative::GeometryProxy& proxy) {
        probes->frames[name] = proxy.frame(declarative::CoordinateSpace::global());
        return AnyView(declarative::Color::clear());
    }));
}

// Every node of view type V below `node`, in tree order.
template <class V> void collect(declarative::Node& node, std::vector<const V*>& out) {
    if (auto* body = dynamic_cast<declarative::BodyNode<V>*>(&node))
        out.push_back(&body->value());
    node.forEachChild([&](declarative::Node& child) { collect<V>(child, out); });
}
template <class V> std::vector<const V*> viewsOf(declarative::HostingView& host) {
    std::vector<const V*> out;
    if (auto* root = host.graph().root())
        collect<V>(*root, out);
    return out;
}

class ShellContentTest : public ::testing::Test {
protected:
    ShellContentTest() {
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "MarivoltShellContentTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        savedSlots_ = AppNavigationSlots::shared();
        AppNavigationSlots::shared() = AppNavigationSlots{};
    }
    ~ShellContentTest() override {
        controller_.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
        AppNavigationSlots::shared() = savedSlots_;
    }

    std::shared_ptr<AppServices> services() {
        if (!services_) {
            AppServices::Managers managers;
            managers.router = router_;
            managers.onboardingManager = onboarding_;
            AppServices::Environment environment;
            environment.preferences = &preferences_;
            environment.standardDefaults = &suite_;
            environment.noticeManager = &notices_;
            services_ = AppServices::make(std::move(managers), environment);
        }
        return services_;
    }

    // The main window hosting the navigation view, shown at 980 x 612 and laid out.
    MarivoltWindowController& window() {
        if (!controller_) {
            auto calls = completions_;
            AnyView root(AppNavigationView(services(), notices_,
                                           [calls] { calls->push_back("completeOnboardingStep"); }));
            controller_ =
                std::make_unique<MarivoltWindowController>(router_, preferences_, clock_, nullptr, root);
            controller_->showWindow();
        }
        update();
        return *controller_;
    }
    declarative::HostingView& page() { return *window().pageView(); }
    void update() {
        platform::core::MainExecutor::shared().runUntilIdle();
        controller_->pageView()->updateNow();
    }

    platform::foundation::TemporaryDirectory temporary_{"shell-content"};
    std::filesystem::path defaultsFile_ = temporary_.path() / "standard.plist";
    platform::foundation::UserDefaults suite_{"shell-content-tests", defaultsFile_};
    AppPreferences preferences_{suite_};
    platform::core::ManualClock clock_;
    platform::core::ScopedDefaultClock defaultClock_{clock_};
    std::shared_ptr<Router> router_ = std::make_shared<Router>(false);
    // A returning user's: onboarding completed, nothing due.
    std::shared_ptr<OnboardingManager> onboarding_ = [this] {
        preferences_.onboardingCompleted().set(5);
        return std::make_shared<OnboardingManager>(preferences_.onboardingCompleted(), std::nullopt, true);
    }();
    // The notices reach no server.
    marivolt::testing::LocalNoticeTransport noticeTransport_{temporary_.path() / "notices.plist"};
    NoticeManager& notices_ = noticeTransport_.manager();
    std::shared_ptr<std::vector<std::string>> completions_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Probes> probes_ = std::make_shared<Probes>();
    std::shared_ptr<std::map<std::string, std::weak_ptr<ProbeNSView>>> probeViews_ =
        std::make_shared<std::map<std::string, std::weak_ptr<ProbeNSView>>>();
    AnyView probeView(std::string name, double width, double height) {
        return AnyView(ProbeRepresentable{{}, probeViews_, std::move(name)}).frame(width, height);
    }
    std::shared_ptr<ProbeNSView> probed(const std::string& name) {
        auto found = probeViews_->find(name);
        return found == probeViews_->end() ? nullptr : found->second.lock();
    }
    std::shared_ptr<AppServices> services_;
    std::unique_ptr<MarivoltWindowController> controller_;

private:
    AppNavigationSlots savedSlots_;
};

} // namespace marivolt::test
