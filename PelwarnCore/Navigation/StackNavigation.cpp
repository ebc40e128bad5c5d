/*
 * Turns a route list into a stack of wrapped pages and animates the change of top page.
 * `updateStack` is the centre: it builds or reuses wrappers, places the incoming page at its
 * starting offset, starts the slides and then refreshes the navigation item. When the slides end,
 * `finishTransition` settles the new page and detaches the others. `animationID_` links these
 * steps: each update raises it, and a completion carrying an older number does nothing. The back
 * action only pops the navigator, whose new list then comes round through the publisher.
 */
#include "PelwarnCore/Navigation/StackNavigation.hpp"

#include "PelwarnCore/Extensions/AutoLayout.hpp"
#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pelwarn {

namespace ui = platform::ui;
using platform::core::MainExecutor;
using platform::graphics::AffineTransform;
using Wrapper = std::shared_ptr<StackWrapperViewController>;

void ObservableWindowView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    windowDidChange.send(window());
}

std::shared_ptr<StackNavigationController>
StackNavigationController::make(std::shared_ptr<RootStackNavigator> navigator,
                                std::shared_ptr<NavigationRouter> router) {
    auto controller = std::make_shared<StackNavigationController>(std::move(navigator), std::move(router));
    // Runs after `make_shared` because `start` takes weak pointers to the controller, which are
    // empty during construction.
    controller->start();
    return controller;
}

StackNavigationController::StackNavigationController(std::shared_ptr<RootStackNavigator> navigator,
                                                     std::shared_ptr<NavigationRouter> router)
    : navigator_(std::move(navigator)), router_(std::move(router)),
      navigationItem_(std::make_shared<NavigationItem>()) {}

void StackNavigationController::start() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Gives a strong pointer for the length of one task, or null once the controller is gone. The
    // subscriptions are members of the controller, so a strong capture in them would form a cycle.
    auto self = [weak] { return std::static_pointer_cast<StackNavigationController>(weak.lock()); };
    // Later lists, each on a later main-executor turn.
    navigator_->routesPublisher()
        .dropFirst(1)
        .sink([self](const std::vector<Route>& routes) {
            MainExecutor::shared().post([self, routes] {
                if (auto controller = self()) {
                    controller->updateStack(routes);
                }
            });
        })
        .store(cancellables_);
    // Calling `view()` here makes sure that the view exists. The cast yields null if a subclass's
    // `loadView` installs another kind of view, and the toolbar is then not attached from here.
    if (auto* observable = dynamic_cast<ObservableWindowView*>(view().get())) {
        observable->windowDidChange.eraseToAnyPublisher()
            .filter([](ui::Window* window) { return window != nullptr; })
            .sink([self](ui::Window*) {
                MainExecutor::shared().post([self] {
                    if (auto controller = self()) {
                        controller->attachNavigationItemToToolbar();
                    }
                });
            })
            .store(cancellables_);
    }
    // The current list is applied directly, which is why the subscription above drops its first
    // value. The pages are in place when `make` returns.
    updateStack(navigator_->routes());
}

void StackNavigationController::loadView() {
    auto root = std::make_shared<ObservableWindowView>();
    root->setWantsLayer(true);
    root->layer()->setMasksToBounds(true); // pages sliding out are cut at the edges
    setView(root);
}

void StackNavigationController::detachWrappers(const StackWrapperViewController* keep) {
    // Works on a copy of the list, since `removeFromParent` changes the children while the loop
    // runs.
    auto children = this->children();
    for (auto& child : children) {
        auto* wrapper = dynamic_cast<StackWrapperViewController*>(child.get());
        if (wrapper && wrapper != keep && child->parent()) {
            child->view()->removeFromSuperview();
            child->removeFromParent();
        }
    }
}

void StackNavigationController::updateStack(const std::vector<Route>& routes) {
    // Signed overflow is undefined behaviour, and a repeated number could let an old completion
    // pass for the current one, so the program stops instead.
    if (animationID_ == std::numeric_limits<std::int64_t>::max()) {
        std::fputs("StackNavigationController: animation generation overflow\n", stderr);
        std::abort();
    }
    const std::int64_t generation = ++animationID_;
    // Copied before `makeWrappers` replaces `wrappers_`; the old top page and the old count are
    // still needed below.
    const auto old = wrappers_;
    const auto fresh = makeWrappers(routes);
    if (fresh.empty()) {
        // The steps in between are virtual and call into the router, so a nested update may have
        // raised the number; the newer one then decides which pages stay.
        if (generation == animationID_) {
            detachWrappers(nullptr);
        }
        updateNavigationItem(nullptr, std::nullopt);
        return;
    }
    Wrapper to = fresh.back();
    Wrapper from = old.empty() ? nullptr : old.back();
    // Only a longer list counts as a push. Replacing the top, as from [A, B] to [A, C], keeps the
    // count at 2 and so slides backwards.
    const bool isPush = old.size() < fresh.size();
    prepareTransition(from, to, isPush);
    if (from) {
        animateTransition(from, to, isPush, generation);
    } else if (generation == animationID_) {
        // With no earlier page there is nothing to slide from. The offset that `prepareTransition`
        // gave the page is reset at once, so the first page appears in place.
        detachWrappers(to.get());
        to->view()->layer()->removeAllAnimations();
        to->view()->layer()->setTransform(AffineTransform::identity());
        to->shadeView()->removeFromSuperview();
    }
    updateNavigationItem(to, std::int64_t(fresh.size()) - 1);
}

std::vector<Wrapper> StackNavigationController::makeWrappers(const std::vector<Route>& routes) {
    struct Old {
        Route route;
        Wrapper wrapper;
    };
    std::vector<Old> old;
    for (auto& wrapper : wrappers_) {
        // Wrappers do not carry their route; it is looked up by the address of the hosted page. A
        // miss means that `wrappers_` and the map have come apart, which the code treats as fatal.
        auto it = vcToRouteHashMap_.find(wrapper->viewController().get());
        if (it == vcToRouteHashMap_.end()) {
            std::fputs("StackNavigationController: a page without its route\n", stderr);
            std::abort();
        }
        old.push_back({it->second, wrapper});
    }
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    std::vector<Wrapper> fresh;
    std::unordered_map<const ui::ViewController*, Route> map;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        Wrapper wrapper;
        // Reuse goes by position and route together. From [A, B, C] to [A, X, C] the wrappers of A
        // and C are kept and X gets a new one; from [A, B] to [B], B is made anew because index 0
        // held A.
        if (i < old.size() && old[i].route == routes[i]) {
            wrapper = old[i].wrapper;
        } else {
            wrapper = StackWrapperViewController::make(router_->viewController(routes[i]), self);
        }
        map.emplace(wrapper->viewController().get(), routes[i]);
        fresh.push_back(wrapper);
    }
    // List and map are replaced together, after the last router call, so that each wrapper in the
    // list has its route in the map.
    wrappers_ = fresh;
    vcToRouteHashMap_ = std::move(map);
    return fresh;
}

void StackNavigationController::prepareTransition(const Wrapper& from, const Wrapper& to, bool isPush) {
    auto& root = *view();
    auto& toView = *to->view();
    toView.layer()->removeAllAnimations();
    const double w = root.bounds().width();
    // With a width of 400, a pushed page starts at 400, just past the right edge, and a page being
    // returned to starts at -100, a quarter of the width to the left.
    const auto start = AffineTransform::translation(isPush ? w : -backFraction * w, 0);
    if (to->parent().get() != this) {
        addChild(to);
        auto page = to->view();
        if (isPush) {
            root.addSubviewPositioned(page, true, nullptr);
        } else {
            // A page being returned to goes beneath the one leaving. That page can serve as
            // reference only while it is a direct subview of the same root; otherwise none is
            // given.
            root.addSubviewPositioned(
                page, false, from && from->view()->superview() == &root ? from->view().get() : nullptr);
        }
        // Needs the superview set just above. The layout pass then gives the page its real size
        // before the slide begins, not somewhere during it.
        activateConstraints(*page, ConstraintsSet::fillSuperview);
        root.layoutSubtreeIfNeeded();
    }
    // Placed at once: no implicit animation, whatever group is running.
    ui::Layer::ActionMap actions = toView.layer()->actions();
    auto without = actions;
    without[ui::toString(ui::LayerProperty::transform)] = nullptr;
    toView.layer()->setActions(without);
    toView.layer()->setTransform(start);
    // The saved actions go back in, so later changes to the layer behave as they did before.
    toView.layer()->setActions(actions);
}

void StackNavigationController::animateTransition(const Wrapper& from, const Wrapper& to, bool isPush,
                                                  std::int64_t generation) {
    auto& fromLayer = *from->view()->layer();
    auto& toLayer = *to->view()->layer();
    // The positions on show, taken before the running slides are removed.
    const auto fromStart = fromLayer.presentation().transform;
    const auto toStart = toLayer.presentation().transform;
    fromLayer.removeAllAnimations();
    toLayer.removeAllAnimations();
    // In a push the page being covered darkens; otherwise the page being uncovered brightens. The
    // shade thus belongs to the lower page in both cases.
    if (isPush) {
        from->setShade(true);
    } else {
        to->setShade(false);
    }
    const double w = view()->bounds().width();
    // The counterpart of the start offset: at a width of 400 the old page ends at -100 on a push
    // and at 400 on a pop.
    const auto fromEnd = AffineTransform::translation(isPush ? -backFraction * w : w, 0);
    auto slide = [](AffineTransform begin, AffineTransform end) {
        auto animation = ui::Animation::basic(ui::LayerProperty::transform, end, slideDuration,
                                              ui::TimingFunction::easeOut());
        animation.from = begin;
        // The end position is held until `finishTransition` removes the animation. Without this
        // the incoming page would jump back to its start offset, which is still the layer's own
        // transform.
        animation.removedOnCompletion = false;
        // Joins whichever group is current, so `slide` must be called inside the group's body; the
        // group's completion then waits for both slides.
        animation.completion = ui::AnimationContext::joinCurrentGroup();
        return animation;
    };
    // The completion holds the controller weakly but both wrappers strongly: the old one may
    // already be gone from `wrappers_` while it is still sliding out.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::AnimationContext::runAnimationGroup(
        {slideDuration, ui::TimingFunction::easeOut()},
        [&] {
            fromLayer.addAnimation(slide(fromStart, fromEnd), "fromSlide");
            toLayer.addAnimation(slide(toStart, AffineTransform::identity()), "toSlide");
        },
        [weak, from, to, generation] {
            if (auto self = std::static_pointer_cast<StackNavigationController>(weak.lock())) {
                self->finishTransition(from, to, generation);
            }
        });
}

void StackNavigationController::finishTransition(const Wrapper& from, const Wrapper& to,
                                                 std::int64_t generation) {
    // If update 3 starts while the slides of update 2 run, the completion of 2 arrives with a
    // stale number. Going on would detach pages that update 3 is showing.
    if (generation != animationID_) {
        return; // a newer update took over
    }
    from->shadeView()->removeFromSuperview();
    to->shadeView()->removeFromSuperview();
    // The held slide hides the layer's own transform, so both are settled together: the animation
    // goes and the resting position takes its place.
    to->view()->layer()->removeAllAnimations();
    to->view()->layer()->setTransform(AffineTransform::identity());
    detachWrappers(to.get());
}

void StackNavigationController::updateNavigationItem(const Wrapper& wrapper,
                                                     std::optional<std::int64_t> index) {
    auto& item = *navigationItem_;
    if (!wrapper) {
        item.title = std::optional<std::string>();
        item.backAction = NavigationItem::BackAction();
        item.index = std::optional<std::int64_t>();
        return;
    }
    // Read before `item.index` is overwritten below. With nothing shown it counts as -1, so a
    // first page at index 0 enters from the trailing edge, as does going from 0 to 1; going from 1
    // to 0, or staying at the same index, gives the leading edge.
    const std::int64_t shown = item.index.get().value_or(-1);
    item.transitionDirection =
        shown < index.value_or(0) ? platform::declarative::edgeTrailing : platform::declarative::edgeLeading;
    const auto& title = wrapper->viewController()->title;
    item.title = title.empty() ? std::optional<std::string>() : std::optional<std::string>(title);
    item.index = index;
    // Relies on `makeWrappers` having stored the new list already. The root page gets no back
    // action.
    if (wrappers_.size() >= 2) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // The item belongs to the controller, so a strong capture in its action would keep both
        // alive.
        item.backAction = NavigationItem::BackAction([weak] {
            if (auto self = std::static_pointer_cast<StackNavigationController>(weak.lock())) {
                self->navigator_->pop();
            }
        });
    } else {
        item.backAction = NavigationItem::BackAction();
    }
}

void StackNavigationController::attachNavigationItemToToolbar() {
    // Checked again because this runs on a later turn, when the view may have left its window.
    // Asking `isViewLoaded` first avoids creating the view just to look.
    auto* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) {
        return;
    }
    auto toolbar = attachedToolbar(*window);
    if (!toolbar) {
        return;
    }
    auto self = std::static_pointer_cast<StackNavigationController>(shared_from_this());
    toolbar->setLeadingContent([self] { return NavigationItemView(self->navigationItem()); });
}

StackNavigationCoordinator::StackNavigationCoordinator(
    std::vector<Route> routes, const std::function<void(NavigationRouter&)>& registerRoutes)
    : router_(NavigationRouter::make()), navigator_(std::make_shared<RootStackNavigator>(std::move(routes))) {
    // Must come before `make`, which shows the current list before it returns and so asks the
    // router for pages at once.
    if (registerRoutes) {
        registerRoutes(*router_);
    }
    controller_ = StackNavigationController::make(navigator_, router_);
}

std::shared_ptr<RootStackNavigator> stackNavigator(const ui::ViewController& controller) {
    auto parent = controller.parent();
    // Looks one level up only: a controller nested deeper inside a page gets null. The cast also
    // turns a missing parent into null.
    auto* wrapper = dynamic_cast<StackWrapperViewController*>(parent.get());
    if (!wrapper) {
        return nullptr;
    }
    auto stack = std::dynamic_pointer_cast<StackNavigationController>(wrapper->navigationController());
    return stack ? stack->navigator() : nullptr;
}

} // namespace pelwarn
