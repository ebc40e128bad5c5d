#pragma once

// The main window's screen for its feedback route: the feedback board with the application's
// accent colours for the colour scheme in force (four in dark, two in light), its vibrant
// background, and 54 points kept free at the bottom for the window's HUD bar. A change of the
// colour scheme evaluates the body again and hands the board the other colours.

#include "Platform/ui/Window.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>
#include <vector>

namespace marivolt {

struct FeedbackView : platform::declarative::View<FeedbackView> {
    /// The window's title bar over the board (its safe area's top): the list and the overlay's card
    /// start below it.
    static constexpr double kTopInset = platform::ui::Window::unifiedTitlebarHeight;
    static constexpr double kBottomInset = 54.0;

    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    /// Where the board reads its topics (the process's feedback manager by default).
    pelwarn::FeedbackView::Services services = pelwarn::FeedbackView::Services::shared();

    FeedbackView() = default;
    explicit FeedbackView(pelwarn::FeedbackView::Services s) : services(std::move(s)) {}

    /// The names of the accent colours of a scheme, in order.
    static std::vector<std::string> accentColorNames(platform::declarative::ColorScheme scheme);
    static std::vector<platform::declarative::Color> accentColors(platform::declarative::ColorScheme scheme);
    /// The board the body shows for a scheme.
    pelwarn::FeedbackView board(platform::declarative::ColorScheme scheme) const;

    platform::declarative::AnyView body() const;
    bool operator==(const FeedbackView& other) const { return services.manager == other.services.manager; }
};

} // namespace marivolt
