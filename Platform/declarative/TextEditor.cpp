/*
 * Hosts an editor view behind a binding: the change handler and `updateView` share one binding
 * through the coordinator, so edits reach the newest binding, not the one at creation.
 */
#include "Platform/declarative/TextEditor.hpp"

namespace platform::declarative {

std::shared_ptr<ui::TextEditor> TextEditor::makeView(RepresentableContext<Coordinator>& context) const {
    auto editor = std::make_shared<ui::TextEditor>(text.get());
    auto shared = context.coordinator.text;
    editor->onChange = [shared](const std::string& value) { shared->set(value); };
    return editor;
}

void TextEditor::updateView(ui::TextEditor& view, RepresentableContext<Coordinator>& context) const {
    *context.coordinator.text = text;
    // Equal text is not set again, so an edit coming back through the binding doesn't reset the
    // editor.
    if (view.stringValue() != text.get())
        view.setStringValue(text.get());
}

std::optional<Size> TextEditor::sizeThatFits(ProposedSize proposal, ui::TextEditor&,
                                             RepresentableContext<Coordinator>&) const {
    return Size{proposal.width.value_or(240), proposal.height.value_or(100)};
}

} // namespace platform::declarative
