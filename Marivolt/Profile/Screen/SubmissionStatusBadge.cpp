/*
 * Turns a submission's raw status and rejection texts into a coloured label with an optional
 * explanation. of() parses the record into typed values, color() picks the tint shared by text,
 * fill and outline, and popoverText() decides whether body() adds the info button at all. The only
 * changing state is the flag that opens the popover.
 */
#include "Marivolt/Profile/Screen/SubmissionStatusBadge.hpp"

#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Presentation.hpp"
#include "Platform/declarative/Symbols.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

SubmissionStatusBadge SubmissionStatusBadge::of(const SubmissionRecord& submission) {
    const auto status =
        SubmissionStatus::fromRawValue(submission.status()).value_or(SubmissionStatus::pending);
    std::optional<RejectionReason> reason;
    // The reason stays empty both when the record has none and when its text is not recognised.
    // The message is passed on regardless, but it shows only together with a reason.
    if (auto raw = submission.rejectionReason())
        reason = RejectionReason::fromRawValue(*raw);
    return SubmissionStatusBadge(status, reason, submission.rejectionMessage());
}

Color SubmissionStatusBadge::color(SubmissionStatus status) {
    switch (status.value()) {
    case SubmissionStatus::pending:
        return Color::yellow();
    case SubmissionStatus::rejected:
        return Color::red();
    case SubmissionStatus::approved:
        return Color::green();
    // Cancelled leaves the switch and shares the grey return below it.
    case SubmissionStatus::cancelled:
        break;
    }
    return Color::gray();
}

std::optional<std::string> SubmissionStatusBadge::popoverText() const {
    // A message without a reason gives no text, and so no button. With a reason, the reason itself
    // chooses the wording from the message it is handed.
    if (!rejectionReason)
        return std::nullopt;
    return rejectionReason->detailText(rejectionMessage);
}

AnyView SubmissionStatusBadge::body() const {
    const Color tint = color(status);
    std::vector<AnyView> row{AnyView(declarative::Text(status.displayName())).font(Font::system(11))};
    if (auto text = popoverText()) {
        // body() is const, so it works on a copy of the state handle. The button's action and the
        // popover's binding both come from this copy, and a second press sets the flag back to
        // false.
        auto shown = showRejectionPopover;
        AnyView button(declarative::Button(AnyView(declarative::Image::systemName("info.circle")),
                                           [shown]() mutable { shown.set(!shown.get()); }));
        button = declarative::buttonStyle(std::move(button), declarative::PlainButtonStyle{});
        // The popover's closure keeps its own copy of the string, because `text` ends with this
        // block while the closure can run later.
        const std::string explanation = *text;
        row.push_back(declarative::popover(std::move(button), shown.binding(),
                                           platform::ui::Popover::Edge::top, [explanation] {
                                               return AnyView(declarative::Text(explanation))
                                                   .foregroundColor(Color::primary())
                                                   .padding()
                                                   .frame(kPopoverWidth, std::nullopt);
                                           }));
    }
    const declarative::RoundedRectangle shape(5, declarative::RoundedCornerStyle::continuous);
    // Listed back to front: the thin material, the tint at 0.2 over it, then the half-point
    // outline.
    AnyView background(declarative::ZStack(
        {declarative::materialFill(declarative::AnyShape(shape), declarative::Material::thin),
         shape.fill(tint.opacity(0.2)), shape.stroke(tint, 0.5)}));
    // The tint is set on the whole row, which colours the label and the icon as neither sets its
    // own colour; the popover's text asks for the primary colour itself.
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 4, std::move(row)))
        .padding(declarative::EdgeInsets{2, 6, 2, 6})
        .background(std::move(background))
        .foregroundColor(tint);
}

} // namespace marivolt
