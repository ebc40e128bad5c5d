#pragma once

// The developer's "Components" window: the gallery of the interface library's views, each page
// drawing real content of the catalog, so every component is seen running before a screen
// places it. Its pages are listed on the left of a divider-less split view; the chosen page is
// hosted on the right. Opened by the link "marivolt-debug://components[/<page>]". Main thread
// only.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "MarivoltUI/Chrome/DividerlessSplitView.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marivolt {

class ComponentGalleryWindow : public std::enable_shared_from_this<ComponentGalleryWindow> {
public:
    struct Page {
        std::string name;  // the link's path: "capabilities"
        std::string title; // the list's entry: "Capabilities"
        std::function<platform::declarative::AnyView(const std::shared_ptr<GalleryCatalog>&)> make;
    };

    static constexpr double listWidth = 190;

    // Every page, in the list's order; later components add theirs here.
    static const std::vector<Page>& pages();
    // The page of that name, else the first.
    static const Page& page(const std::string& name);

    static std::shared_ptr<ComponentGalleryWindow> make(std::shared_ptr<GalleryCatalog> catalog);
    ~ComponentGalleryWindow();

    // Shows the page (an unknown or empty name: the first) and brings the window to the front.
    void show(const std::string& pageName);
    // Until the user closes the window.
    bool isOpen() const;

    const std::string& currentPage() const { return current_; }
    platform::ui::Window& window() { return *window_; }
    DividerlessSplitView& splitView() { return *split_; }
    platform::declarative::HostingView& pageView() { return *pageView_; }

private:
    explicit ComponentGalleryWindow(std::shared_ptr<GalleryCatalog> catalog);
    void build();
    platform::declarative::AnyView list() const;

    std::shared_ptr<GalleryCatalog> catalog_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<DividerlessSplitView> split_;
    std::shared_ptr<platform::declarative::HostingView> listView_;
    std::shared_ptr<platform::declarative::HostingView> pageView_;
    std::string current_;
};

} // namespace marivolt
