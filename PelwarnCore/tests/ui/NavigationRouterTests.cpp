// The navigation router: registration and replacement with their log lines, lookup by the exact
// dynamic type (a derived type's route gets the placeholder and the warning), each wrapping,
// view identities from the route, the type-mismatch stop, and registration from a view tree.
#include "PelwarnCore/Navigation/HostingController.hpp"
#include "PelwarnCore/Navigation/NavigationRouter.hpp"
#include "PelwarnCore/tests/ui/LogCapture.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

namespace dv = platform::declarative;

// Checks how the router keeps a factory for a route type and turns a route into a controller or a
// view, wrapping the result when the registered kind is not the one asked for. Most outcomes are
// read from captured log lines, matched by their endings, and the rest from the type and identity
// of what comes back. The route types cover a value with its own description, a type derived from
// it and a value without a description. The last test registers through a view tree, where the
// router comes from the environment.
struct Article {
    int id = 0;
    bool operator==(const Article&) const = default;
    std::string description() const { return "Article(id: " + std::to_string(id) + ")"; }
};
// Inherits both the id and description(), so it is logged as "Article(id: 0)" although its dynamic
// type differs. That makes it the probe for lookup by exact type.
struct Special : Article {
    bool operator==(const Special&) const = default;
};
// Has no description() on purpose of the test below: its log lines show the bare type name.
struct Profile {
    std::string name;
    bool operator==(const Profile&) const = default;
};

} // namespace
} // namespace pelwarn

// A specialisation of a std template cannot be written inside pelwarn, so the namespaces close
// above and reopen below. It has to precede the first use of the type as a route. The hash covers
// the same field that equality compares, so equal routes hash alike.
template <> struct std::hash<pelwarn::Article> {
    std::size_t operator()(const pelwarn::Article& a) const { return std::hash<int>{}(a.id); }
};
// The specialisation for the base type does not apply to a derived type, so this one is needed as
// well.
template <> struct std::hash<pelwarn::Special> {
    std::size_t operator()(const pelwarn::Special& a) const { return std::hash<int>{}(a.id); }
};
template <> struct std::hash<pelwarn::Profile> {
    std::size_t operator()(const pelwarn::Profile& p) const { return std::hash<std::string>{}(p.name); }
};

namespace pelwarn {
namespace {

using platform::ui::ViewController;

const char* const compass = "\U0001F9ED";

struct Titled : ViewController {
    explicit Titled(std::string t) { title = std::move(t); }
};

TEST(NavigationRouter, RegistrationReplacesAcrossKindsAndLogs) {
    // Created before the router, because the line logged by the router's construction is counted
    // too.
    test::LogCapture log;
    auto router = NavigationRouter::make();
    // The factory's return type selects the kind: a shared controller here, a declarative view in
    // the next call. Both are for the same route type, so the second registration has to displace
    // the first.
    router->navigationDestination<Article>(
        [](const Article& a) { return std::make_shared<Titled>("article " + std::to_string(a.id)); });
    router->navigationDestination<Article>([](const Article& a) { return dv::Text(std::to_string(a.id)); });

    EXPECT_EQ(log.countEndingWith("Initialized NavigationRouter"), 1u);
    EXPECT_EQ(log.countEndingWith("Registered ViewController destination for Article"), 1u);
    EXPECT_EQ(log.countEndingWith("Registered View destination for Article"), 1u);
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.find(compass), std::string::npos) << "the router's lines carry its emoji: " << line;
    }

    // Only the view factory is left: asking for a controller hosts it.
    auto controller = router->viewController(Article{3});
    // Had the controller factory survived the second registration, this would be a Titled and the
    // cast would give null.
    ASSERT_NE(std::dynamic_pointer_cast<HostingController>(controller), nullptr);
    EXPECT_EQ(log.countEndingWith("Resolved View for route Article(id: 3), wrapping in NSHostingController"),
              1u);
    auto view = router->view(Article{3});
    EXPECT_EQ(log.countEndingWith("Resolved view for route Article(id: 3)"), 1u);
    // The text comes back wrapped in an identity view, not as the bare Text the factory made.
    EXPECT_EQ(view.type(), std::type_index(typeid(dv::IdView)));
}

TEST(NavigationRouter, ControllersWrapInViewsAndUnknownTypesGetPlaceholders) {
    test::LogCapture log;
    auto router = NavigationRouter::make();
    auto shared = std::make_shared<Titled>("profile");
    // Returns the same object on every call, so the checks below can compare pointers instead of
    // contents.
    router->navigationDestination<Profile>([shared](const Profile&) { return shared; });
    router->navigationDestination<Article>([](const Article&) { return dv::EmptyView{}; });

    EXPECT_EQ(router->viewController(Profile{"ada"}), shared);
    EXPECT_EQ(log.countEndingWith("Resolved ViewController for route Profile"), 1u)
        << "a value without a description of its own is described by its type";

    auto wrapped = router->view(Profile{"ada"});
    ASSERT_EQ(wrapped.type(), std::type_index(typeid(dv::IdView)));
    const auto& id = wrapped.as<dv::IdView>();
    // The identity is the route value itself, not something taken from the controller.
    EXPECT_EQ(id.identity, dv::IdentityValue(Route(Profile{"ada"})));
    ASSERT_EQ(id.content.type(), std::type_index(typeid(NavigationRouter::ViewControllerWrapper)));
    EXPECT_EQ(id.content.as<NavigationRouter::ViewControllerWrapper>().controller, shared);
    EXPECT_EQ(log.countEndingWith("Resolved ViewController for route Profile, wrapping in AnyView"), 1u);

    // Lookup is by the exact type: a derived value is not an Article.
    auto placeholder = router->viewController(Special{});
    // Comparing typeid demands a plain ViewController; a dynamic cast would also accept any
    // subclass.
    EXPECT_EQ(typeid(*placeholder), typeid(ViewController));
    EXPECT_EQ(placeholder->view()->frame().size, (platform::graphics::Size{0, 0}));
    EXPECT_EQ(router->view(Special{}).type(), std::type_index(typeid(dv::EmptyView)));
    // Two entries, one from asking for a controller and one from asking for a view.
    EXPECT_EQ(log.countEndingWith("Attempting to present unregistered route: Article(id: 0)"), 2u);
    // Starts out false, so the check also fails when no entry contains the warning text.
    bool warned = false;
    for (const auto& e : log.entries()) {
        if (e.message.find("Attempting to present unregistered route") != std::string::npos) {
            warned = e.type == platform::foundation::LogType::error;
        }
    }
    EXPECT_TRUE(warned) << "warnings go to the system log's error type";
}

TEST(NavigationRouter, ViewIdentityFollowsTheRoute) {
    auto router = NavigationRouter::make();
    router->navigationDestination<Article>([](const Article& a) { return dv::Text(std::to_string(a.id)); });
    // Resolves a new view on each call, so equal identities below come from equal routes and not
    // from a shared view object.
    auto identity = [&](const Article& a) { return router->view(a).as<dv::IdView>().identity; };
    EXPECT_EQ(identity(Article{1}), identity(Article{1}));
    EXPECT_FALSE(identity(Article{1}) == identity(Article{2}));
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(NavigationRouterDeathTest, AFactoryHandedAnotherTypeStops) {
    auto router = NavigationRouter::make();
    // The call runs in a child process, so stopping there does not end the test run; the text is
    // matched against what the child writes to its error stream.
    EXPECT_DEATH(routerTypeMismatch("Article", Route(Profile{"x"})),
                 "Router expected route of type Article, got Profile");
}

// Building this value registers nothing by itself: the destination is attached to the "list" text
// and registered when that appears in a window.
struct Destinations : dv::View<Destinations> {
    dv::AnyView body() const {
        return routeDestination<Article>(dv::Text("list"),
                                         [](const Article& a) { return dv::Text(std::to_string(a.id)); });
    }
};

TEST(NavigationRouter, RouteDestinationRegistersWithTheEnvironmentsRouterOnAppearing) {
    test::LogCapture log;
    auto router = NavigationRouter::make();
    auto window = platform::ui::Window::make({100, 100, 200, 100});
    auto withRouter = std::make_shared<dv::HostingView>(dv::AnyView(Destinations{}));
    dv::EnvironmentValues environment;
    setNavigationRouter(environment, router);
    // Set before the view enters the window, so the router is already in place when the content
    // appears.
    withRouter->setEnvironment(environment);
    window->setContentView(withRouter);
    withRouter->updateNow();
    // Runs the work waiting on the main executor before the registration is counted.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(log.countEndingWith("Registered View destination for Article"), 1u);
    // An unregistered route would give an EmptyView, so this type shows that the registration can
    // be resolved and not just that it was logged.
    EXPECT_EQ(router->view(Article{9}).type(), std::type_index(typeid(dv::IdView)));

    // Without a router in the environment nothing registers and nothing is logged.
    log.clear();
    auto other = platform::ui::Window::make({100, 300, 200, 100});
    auto bare = std::make_shared<dv::HostingView>(dv::AnyView(Destinations{}));
    other->setContentView(bare);
    bare->updateNow();
    platform::core::MainExecutor::shared().runUntilIdle();
    // Zero is meaningful because the log was cleared; the first window's registration would
    // otherwise count as 1.
    EXPECT_EQ(log.countEndingWith("Registered View destination for Article"), 0u);
    window->close();
    other->close();
}

} // namespace
} // namespace pelwarn
