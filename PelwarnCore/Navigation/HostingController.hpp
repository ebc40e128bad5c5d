#pragma once

#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/ViewController.hpp"

namespace pelwarn {

// A view controller whose view is a hosting view of a declarative root (the declarative
// framework's hosting controller).
class HostingController : public platform::ui::ViewController {
public:
    explicit HostingController(platform::declarative::AnyView root) : root_(std::move(root)) {}
    const platform::declarative::AnyView& rootView() const { return root_; }
    // The hosting view (loads the view).
    platform::declarative::HostingView& hostingView() {
        return static_cast<platform::declarative::HostingView&>(*view());
    }

protected:
    void loadView() override { setView(std::make_shared<platform::declarative::HostingView>(root_)); }

private:
    platform::declarative::AnyView root_;
};

} // namespace pelwarn
