#pragma once

// A text field on the vertical axis: it wraps its text and grows downwards line by line as the
// text gets longer, between the lower and the upper bound of its line limit; past the upper
// bound it keeps that height and the text scrolls inside it. Return starts a new line. Built on
// Platform/ui's hosted editor: edits write the binding, a new binding value shows in the field.

#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Localization.hpp"
#include "Platform/ui/TextEditor.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::declarative {

/// How many lines a growing field shows: never fewer than `lower`, never more than `upper`.
struct LineLimit {
    int lower = 1;
    int upper = 1;
    int clamp(int lines) const { return std::max(lower, std::min(upper, lines)); }
    bool operator==(const LineLimit&) const = default;
};

struct VerticalTextField : ViewRepresentable<VerticalTextField> {
    LocalizedStringKey placeholder;
    Binding<std::string> text;
    LineLimit lineLimit{1, 1};

    VerticalTextField(LocalizedStringKey p, Binding<std::string> t, LineLimit limit = {1, 1})
        : placeholder(std::move(p)), text(std::move(t)), lineLimit(limit) {}

    struct Coordinator {
        std::shared_ptr<Binding<std::string>> text = std::make_shared<Binding<std::string>>();
    };
    Coordinator makeCoordinator() const { return {}; }
    std::shared_ptr<ui::TextEditor> makeView(RepresentableContext<Coordinator>& context) const;
    void updateView(ui::TextEditor& view, RepresentableContext<Coordinator>& context) const;
    /// The offered width (240 points when left open) and the height of the text's wrapped lines
    /// at that width, within the line limit.
    std::optional<Size> sizeThatFits(ProposedSize proposal, ui::TextEditor& view,
                                     RepresentableContext<Coordinator>& context) const;
};

} // namespace platform::declarative
