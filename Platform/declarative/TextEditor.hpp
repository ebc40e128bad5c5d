#pragma once

// A multi-line text editor on Platform/ui's hosted Qt editor: edits write the binding, a new
// binding value shows in the editor. It takes the size it is offered (240 x 100 points when a
// dimension is left open), so a frame decides its size.

#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/TextEditor.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::declarative {

struct TextEditor : ViewRepresentable<TextEditor> {
    Binding<std::string> text;

    explicit TextEditor(Binding<std::string> t) : text(std::move(t)) {}

    struct Coordinator {
        std::shared_ptr<Binding<std::string>> text = std::make_shared<Binding<std::string>>();
    };
    Coordinator makeCoordinator() const { return {}; }
    std::shared_ptr<ui::TextEditor> makeView(RepresentableContext<Coordinator>& context) const;
    void updateView(ui::TextEditor& view, RepresentableContext<Coordinator>& context) const;
    std::optional<Size> sizeThatFits(ProposedSize proposal, ui::TextEditor& view,
                                     RepresentableContext<Coordinator>& context) const;
};

} // namespace platform::declarative
