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
    // The main window's content runs under its own title bar: the board starts below it, or its
    // top row (the filter, the community link and Submit) would sit hidden under the bar.
    return dc::AnyView(board(*colorScheme)).padding(dc::edgeTop, kTopInset);
}

} // namespace marivolt
