#pragma once

#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"

#include <memory>

namespace pelwarn {

// One page of a page stack: hosts the page's view in a container filling the wrapper, keeps the
// stack's controller weakly, and owns the shade (black at 55 % at full strength) that darkens
// the page while another covers it. The shade is in the view tree only from the first
// `setShade` until the stack takes it out. Main thread only.
class StackWrapperViewController : public platform::ui::ViewController {
public:
    static constexpr double shadeAlpha = 0.55;
    static constexpr double shadeDuration = 0.35;

    static std::shared_ptr<StackWrapperViewController>
    make(std::shared_ptr<platform::ui::ViewController> viewController,
         std::weak_ptr<platform::ui::ViewController> navigationController);
    StackWrapperViewController(std::shared_ptr<platform::ui::ViewController> viewController,
                               std::weak_ptr<platform::ui::ViewController> navigationController);

    const std::shared_ptr<platform::ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<platform::ui::ViewController>& viewController() const { return viewController_; }
    std::shared_ptr<platform::ui::ViewController> navigationController() const {
        return navigationController_.lock();
    }
    const std::shared_ptr<platform::ui::View>& shadeView() const { return shadeView_; }

    // Fades the shade in (ease-out) or out (ease-in) over 0.35 s under "shadeIn" / "shadeOut",
    // installing it above the page first; the animation holds its end value.
    virtual void setShade(bool visible);

    static std::shared_ptr<platform::ui::View> makeShadeView();

protected:
    void loadView() override;

private:
    void build();

    std::shared_ptr<platform::ui::View> containerView_;
    std::shared_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<platform::ui::ViewController> navigationController_;
    std::shared_ptr<platform::ui::View> shadeView_;
};

} // namespace pelwarn
