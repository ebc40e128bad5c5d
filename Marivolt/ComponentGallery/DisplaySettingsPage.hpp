#pragma once

// The gallery's "displays" page: the display settings page's views over the application's player
// manager and connected displays, as the display settings section will compose them: the row of
// displays, the notched divider and panel under it pointing at the selected display, one card per
// playing surface (hovering one rings its pictures), and the content picker a card opens.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <optional>

namespace marivolt {

struct DisplaySettingsPage : platform::declarative::View<DisplaySettingsPage> {
    // Follows the player manager's published configuration for the page.
    class Model final : public platform::reactive::ObservableObject {
    public:
        Model();
        PlayerConfiguration configuration;

    private:
        platform::reactive::AnyCancellable subscription_;
    };

    platform::declarative::StateObject<Model> model{[] { return std::make_shared<Model>(); }};
    platform::declarative::State<std::optional<platform::foundation::UUID>> selected{std::nullopt, "selected"};
    platform::declarative::State<std::optional<SurfaceID>> hoveredSurface{std::nullopt, "hoveredSurface"};
    // The surface whose content picker shows, by its string form.
    platform::declarative::State<std::optional<std::string>> chosenSurface{std::nullopt, "chosenSurface"};
    platform::declarative::State<std::optional<double>> notchX{std::nullopt, "notchX"};
    platform::declarative::State<bool> rowFocused{false, "rowFocused"};

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
