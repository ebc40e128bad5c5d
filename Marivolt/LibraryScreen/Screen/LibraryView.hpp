#pragma once

// The Library screen: the selected section's wallpapers in a grid under the capability chips,
// the empty states, the inspector column (270 points) at the right, quick look over the grid,
// and in the window's toolbar the section picker, the sort menu and the search field. The state
// and the handlers are LibraryScreenModel's; this view lays them out. Main thread only.

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <string>

namespace marivolt {

struct LibraryView : platform::declarative::View<LibraryView> {
    struct Dependencies {
        LibraryScreenModel::Parts parts;
        LibraryScreenServices services;
        std::optional<LibraryInspectorView::Services> inspector;
        // Told of the model made for the screen (tests and tools).
        std::function<void(const std::shared_ptr<LibraryScreenModel>&)> onModelMade;
        // The application's: its view model, services and inspector services.
        static Dependencies shared();
    };

    Dependencies dependencies;
    platform::declarative::StateObject<LibraryScreenModel> model;

    explicit LibraryView(Dependencies d = Dependencies::shared());

    platform::declarative::AnyView body() const;
    bool operator==(const LibraryView&) const { return true; }

private:
    platform::declarative::AnyView content(const std::shared_ptr<LibraryScreenModel>& m) const;
    platform::declarative::AnyView grid(const std::shared_ptr<LibraryScreenModel>& m) const;
    platform::declarative::AnyView chipRow(const std::shared_ptr<LibraryScreenModel>& m) const;
    platform::declarative::AnyView inspector(const std::shared_ptr<LibraryScreenModel>& m) const;
    platform::declarative::AnyView quickLook(const std::shared_ptr<LibraryScreenModel>& m) const;
    // "Create New Marivolt": opens the editor route.
    platform::declarative::AnyView createButton(const std::shared_ptr<LibraryScreenModel>& m) const;
    std::vector<platform::declarative::ToolbarItem>
    toolbarItems(const std::shared_ptr<LibraryScreenModel>& m) const;
};

// The one-shot request of a "marivolt://library-show/<id>" link: the next library screen (or the
// one shown) inspects and scrolls to that wallpaper once its section holds it.
class LibraryShowRequest {
public:
    static LibraryShowRequest& shared();
    void request(std::string identifier);
    // The pending identifier, taken (none afterwards).
    std::optional<std::string> take();
    // Runs with each new request while set (the shown screen's model sets it).
    std::function<void(const std::string&)> onRequest;

private:
    std::optional<std::string> pending_;
};

} // namespace marivolt
