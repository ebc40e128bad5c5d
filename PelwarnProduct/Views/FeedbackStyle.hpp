#pragma once

// The pieces the board's views share: the card surface, the status and category badges and the
// vote count as the current locale writes whole numbers.

#include "PelwarnProduct/Feedback/FeedbackStatus.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <string>

namespace pelwarn {

/// The board's card: a rounded rectangle filled behind the content (the primary colour at 0.045,
/// or the opaque window background for an overlay) and a 1-point border inside its edge (the
/// primary colour at 0.09, 0.3 with increased contrast) that takes no clicks. It adds no padding,
/// shadow or size of its own.
struct FeedbackSurfaceModifier {
    static constexpr double kFillOpacity = 0.045;
    static constexpr double kBorderOpacity = 0.09;
    static constexpr double kIncreasedContrastBorderOpacity = 0.3;

    platform::declarative::Environment<platform::declarative::ColorSchemeContrastKey> contrast;
    double cornerRadius = 16;
    bool isOverlay = false;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

platform::declarative::AnyView feedbackSurface(platform::declarative::AnyView content, double cornerRadius,
                                               bool isOverlay);

/// The upper-case name of a status or category in its colour, on that colour at 15 %.
struct FeedbackStatusBadge : platform::declarative::View<FeedbackStatusBadge> {
    FeedbackStatus status;
    explicit FeedbackStatusBadge(FeedbackStatus s) : status(s) {}
    platform::declarative::AnyView body() const;
};

struct FeedbackCategoryBadge : platform::declarative::View<FeedbackCategoryBadge> {
    FeedbackCategory category;
    explicit FeedbackCategoryBadge(FeedbackCategory c) : category(c) {}
    platform::declarative::AnyView body() const;
};

/// `count` as a whole number with the current locale's digit grouping ("1,234" in English).
std::string formattedVoteCount(std::int64_t count);

} // namespace pelwarn
