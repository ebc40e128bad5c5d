#include "Marivolt/Feedback/FeedbackView.hpp"

#include "Marivolt/Feedback/NamedColors.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace dc = platform::declarative;

std::vector<std::string> FeedbackView::accentColorNames(dc::ColorScheme scheme) {
    if (scheme == dc::ColorScheme::dark)
        return {"Marivolt Pink", "Marivolt Salmon", "Marivolt Yellow", "Marivolt Teal"};
    return {"Marivolt Blue", "Marivolt Teal"};
}

std::vector<dc::Color> FeedbackView::accentColors(dc::ColorScheme scheme) {
    std::vector<dc::Color> colors;
    for (const auto& name : accentColorNames(scheme))
        colors.push_back(namedColor(name));
    return colors;
}

pelwarn::FeedbackView FeedbackView::board(dc::ColorScheme scheme) const {
    return pelwarn::FeedbackView(accentColors(scheme), pelwarn::FeedbackBackground::vibrant, kBottomInset, services);
}

dc::AnyView FeedbackView::body() const {
    // The main window's content runs under its own title bar, which holds the board's toolbar: the
    // board's list and its overlay card start below the bar, its aurora reaches up under it.
    return dc::AnyView(board(*colorScheme))
        .environment<dc::SafeAreaInsetsKey>(dc::EdgeInsets{kTopInset, 0, 0, 0});
}

} // namespace marivolt
