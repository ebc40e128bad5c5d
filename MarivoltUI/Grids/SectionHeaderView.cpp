/*
 * Builds a section's header row and computes the hash of the model behind it. Hashing threads one
 * hasher by reference through the model and its action, and every byte alters the state the next
 * one starts from, so the order of the calls is part of the result. The body works from the
 * optional model alone and keeps nothing between evaluations.
 */
#include "MarivoltUI/Grids/SectionHeaderView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

// XOR before multiply is what makes this the 1a variant; the unsigned product wraps modulo 2^64.
void SectionHeaderHasher::combine(std::uint8_t byte) {
    state_ ^= byte;
    state_ *= 1099511628211ull;
}

void SectionHeaderHasher::combine(std::string_view text) {
    auto length = static_cast<std::uint64_t>(text.size());
    // Shifts give the same bytes whatever the machine's byte order: a length of 258 feeds 2, 1,
    // then six zeros.
    for (int i = 0; i < 8; ++i)
        combine(static_cast<std::uint8_t>(length >> (8 * i)));
    for (const char c : text)
        combine(static_cast<std::uint8_t>(c));
}

void SectionHeaderView::Model::hash(SectionHeaderHasher& hasher) const {
    hasher.combine(title);
    if (action) {
        hasher.combine(std::uint8_t{1});
        action->hash(hasher);
    } else {
        hasher.combine(std::uint8_t{0});
    }
}

std::uint64_t SectionHeaderView::Model::hashValue() const {
    SectionHeaderHasher hasher;
    hash(hasher);
    return hasher.finalize();
}

AnyView SectionHeaderView::body() const {
    std::vector<AnyView> row{
        AnyView(declarative::Text(data ? data->title : std::string()))
            .font(declarative::Font::system(17, declarative::FontWeight::bold))
            .foregroundColor(declarative::Color::system(platform::ui::SystemColor::headerText))
            // The stack would offer the title an equal share of the row beside the spacer and
            // wrap a title that fits; first choice gives it the row less the button and spacer.
            .layoutPriority(1),
        AnyView(declarative::Spacer())};
    // Without a model the row still stands, with an empty title and no button.
    if (data && data->action) {
        const auto& action = *data->action;
        std::vector<AnyView> label{AnyView(declarative::Text(action.title))};
        if (action.symbol)
            label.push_back(AnyView(declarative::Image::systemName(*action.symbol)));
        AnyView face =
            AnyView(declarative::HStack(declarative::VerticalAlignment::center, 8, std::move(label)))
                .font(declarative::Font::system(14))
                .foregroundColor(declarative::Color::hierarchical(1))
                .contentShape(declarative::Rectangle{});
        // The button keeps its one line; the title takes what is left.
        row.push_back(declarative::buttonStyle(AnyView(declarative::Button(std::move(face), action.onPress)),
                                               declarative::PlainButtonStyle{})
                          .fixedSize(true, false));
    }
    // Only the height is set here; the width is left open.
    return AnyView(declarative::HStack(declarative::VerticalAlignment::bottom, std::nullopt, std::move(row)))
        .frame(std::nullopt, height, declarative::Alignment::bottom());
}

} // namespace marivolt
