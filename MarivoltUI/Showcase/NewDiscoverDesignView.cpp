/*
 * Lays out the showcase page as one vertical scroll of hero, collections, shelves and a closing
 * section over a tinted backdrop. The constructor takes the sample content, and body passes it to
 * the sections. The measured page width sets two card scales, handed down through the environment:
 * one for the page and a separate one for the hero row.
 */
#include "MarivoltUI/Showcase/NewDiscoverDesignView.hpp"

#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleContent.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSections.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::UnitPoint;

NewDiscoverDesignView::NewDiscoverDesignView() {
    const auto& content = newDiscoverSampleContent();
    heroItems = content.heroItems;
    collections = content.collections;
    blocks = content.blocks;
    utilitySection = content.utilitySection;
}

// Proportional to the width between 720 and 990: 900 gives 1, while 600 would give 0.67 and is
// held at 0.8.
double NewDiscoverDesignView::cardScale(double width) {
    return std::min(std::max(width / 900, 0.8), 1.1);
}

// Same as the page's scale up to a width of 990, then it grows on until 1125: at 1200 the hero
// cards get 1.25 and the others 1.1.
double NewDiscoverDesignView::heroCardScale(double width) {
    return std::min(std::max(width / 900, 0.8), 1.25);
}

AnyView NewDiscoverDesignView::body() const {
    const auto hero = heroItems;
    const auto rows = collections;
    const auto shelves = blocks;
    const auto closing = utilitySection;
    AnyView page = declarative::GeometryReader([hero, rows, shelves,
                                                closing](const declarative::GeometryProxy& proxy) {
        const double w = proxy.size().width;
        std::vector<AnyView> sections;
        // The scale set here is nearer to the hero row than the one set on the scroll view, so it
        // wins for this row.
        sections.push_back(AnyView(NewDiscoverHeroSection(hero))
                               .environment<NewDiscoverCardScaleKey>(heroCardScale(w))
                               .padding(declarative::edgeTop, 22)
                               .padding(declarative::edgesHorizontal, 40)
                               .padding(declarative::edgeBottom, 24));
        sections.push_back(AnyView(NewDiscoverCollectionSection(rows)));
        for (const auto& block : shelves) {
            // Styles other than atmospheric are shown as a plain shelf, without the extra space
            // above.
            AnyView shown =
                block.style == NewDiscoverSectionStyle::atmospheric
                    ? AnyView(NewDiscoverAtmosphericSection(block.section)).padding(declarative::edgeTop, 16)
                    : AnyView(NewDiscoverShelfSection(block.section));
            // Identity follows the block and not its position, so a reordered shelf remains the
            // same view.
            sections.push_back(shown.id(block.id.uuidString()));
        }
        sections.push_back(AnyView(NewDiscoverUtilitySection(closing))
                               .padding(declarative::edgeTop, 52)
                               .padding(declarative::edgeBottom, 64));
        auto stack = declarative::LazyVStack(std::move(sections));
        stack.alignment = 0;
        // No spacing from the stack: gaps between sections come from the paddings above and the
        // sections themselves.
        stack.spacing = 0;
        return AnyView(declarative::ScrollView(declarative::Axes::vertical, true, AnyView(std::move(stack))))
            .environment<NewDiscoverCardScaleKey>(cardScale(w));
    });
    // The page's scroller and every row's show no indicators.
    page = declarative::scrollIndicators(std::move(page), declarative::ScrollIndicatorVisibility::hidden);
    AnyView tint = declarative::styleView(declarative::LinearGradient{
        declarative::Gradient::evenly({Color::sRGB(0.34, 0.34, 0.90).opacity(0.24),
                                       Color::sRGB(0.12, 0.68, 0.64).opacity(0.12), Color::clear()}),
        UnitPoint::topLeading(), UnitPoint::bottomTrailing()});
    // Attached outside the scroll view, so the backdrop stays still while the page scrolls; the
    // tint lies over the base.
    page = page.background(AnyView(declarative::ZStack({atmosphereBase(), tint})));
    // Applied last, so the minimum size covers the backdrop as well as the page.
    return page.frame(declarative::FlexibleFrame{.minWidth = minimumWidth, .minHeight = minimumHeight});
}

} // namespace marivolt
