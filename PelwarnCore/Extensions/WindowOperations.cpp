#include "PelwarnCore/Extensions/WindowOperations.hpp"

#include "PelwarnCore/Declarative/GeometryReaders.hpp"
#include "PelwarnCore/Extensions/AutoLayout.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Dialogs.hpp"

namespace pelwarn {

using platform::ui::View;
using platform::ui::ViewController;
using platform::ui::Window;

void embed(ViewController& parent, const std::shared_ptr<ViewController>& child, View* container, bool above,
           const View* relativeTo) {
    if (child->parent().get() == &parent) {
        return;
    }
    parent.addChild(child);
    View* target = container ? container : parent.view().get();
    auto& view = child->view();
    target->addSubviewPositioned(view, above, relativeTo);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    activate(fillSuperviewConstraints(*view));
}

void removeFromParentIfNeeded(ViewController& child) {
    if (!child.parent()) {
        return;
    }
    if (child.isViewLoaded()) {
        child.view()->removeFromSuperview();
    }
    child.removeFromParent();
}

void fadeIn(Window& window, double duration, platform::ui::TimingFunction timing) {
    if (window.isVisible() && window.alphaValue() >= 1) {
        return;
    }
    if (!window.isVisible()) {
        window.orderFront();
    }
    platform::ui::AnimationContext::runAnimationGroup({duration, timing}, [&] { window.setAlphaValue(1); });
}

void fadeOut(Window& window, double duration, platform::ui::TimingFunction timing,
             std::function<void()> completion) {
    if (!window.isVisible() || !(window.alphaValue() > 0)) {
        return;
    }
    std::weak_ptr<Window> weak = window.weak_from_this();
    platform::ui::AnimationContext::runAnimationGroup(
        {duration, timing}, [&] { window.setAlphaValue(0); },
        [weak, completion = std::move(completion)] {
            auto w = weak.lock();
            if (!w || w->alphaValue() != 0) {
                return; // raised again meanwhile: the window stays, and so does the completion
            }
            w->orderOut();
            if (completion) {
                completion();
            }
        });
}

namespace {

// The sheet window, and the function that ends it: the sheet held weakly, the presenting
// window strongly.
std::pair<std::shared_ptr<Window>, std::function<void()>>
makeSheet(Window& presenting, const std::optional<std::string>& title, platform::graphics::Size size) {
    auto sheet = Window::make({0, 0, size.width, size.height},
                              platform::ui::StyleMask::titled | platform::ui::StyleMask::closable);
    sheet->setTitle(title.value_or(""));
    std::weak_ptr<Window> weakSheet = sheet;
    auto strongParent = presenting.shared_from_this();
    auto dismiss = [weakSheet, strongParent] {
        if (auto s = weakSheet.lock()) {
            strongParent->endSheet(*s);
        }
    };
    return {sheet, dismiss};
}

} // namespace

void presentSheet(View& view, const std::shared_ptr<View>& content, const std::optional<std::string>& title,
                  platform::graphics::Size size) {
    Window* presenting = view.window();
    if (!presenting) {
        return;
    }
    auto [sheet, dismiss] = makeSheet(*presenting, title, size);
    sheet->setContentView(content);
    if (auto* adopter = dynamic_cast<SheetView*>(content.get())) {
        adopter->dismissHandler = dismiss;
    }
    presenting->beginSheet(sheet);
}

void presentSheet(View& view, platform::declarative::AnyView content, const std::optional<std::string>& title,
                  platform::graphics::Size size) {
    Window* presenting = view.window();
    if (!presenting) {
        return;
    }
    auto [sheet, dismiss] = makeSheet(*presenting, title, size);
    auto hosting = std::make_shared<platform::declarative::HostingView>(content);
    platform::declarative::EnvironmentValues environment;
    setDismissSheet(environment, dismiss);
    hosting->setEnvironment(environment);
    sheet->setContentView(hosting);
    presenting->beginSheet(sheet);
}

bool revealInFinder(const std::filesystem::path& file) {
    return platform::system::Workspace::activateFileViewerSelecting({file});
}

platform::ui::AlertRequest alertRequest(const std::exception& error) {
    platform::ui::AlertRequest request;
    request.style = platform::ui::Alert::Style::warning;
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        request.messageText = localized->localizedDescription();
        request.informativeText = localized->recoverySuggestion().value_or("");
    } else {
        request.messageText = error.what();
    }
    return request;
}

platform::core::TaskHandle<void> withErrorAlert(std::function<platform::core::Task<void>()> operation) {
    return platform::core::spawnOnMain([operation = std::move(operation)]() -> platform::core::Task<void> {
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            co_return;
        }
        platform::ui::AlertRequest request;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            AppLogger::logError(error, "PelwarnCore/Task+Extensions", "withErrorAlert(_:)", 18);
            request = alertRequest(error);
        } catch (...) {
            AppLogger::error("unknown error", "PelwarnCore/Task+Extensions", "withErrorAlert(_:)", 18);
            request.messageText = "The operation couldn’t be completed.";
        }
        // Already on the main executor: the alert shows without a nested event loop.
        platform::ui::dialogPresenter().runAlert(request, nullptr, [](long) {});
    });
}

} // namespace pelwarn
