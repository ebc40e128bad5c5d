#include "Platform/declarative/VerticalTextField.hpp"

#include "Platform/declarative/Environment.hpp"
#include "Platform/ui/TextFieldAppearance.hpp"

namespace platform::declarative {

std::shared_ptr<ui::TextEditor> VerticalTextField::makeView(RepresentableContext<Coordinator>& context) const {
    auto editor = std::make_shared<ui::TextEditor>(text.get());
    auto shared = context.coordinator.text;
    editor->onChange = [shared](const std::string& value) { shared->set(value); };
    return editor;
}

void VerticalTextField::updateView(ui::TextEditor& view, RepresentableContext<Coordinator>& context) const {
    *context.coordinator.text = text;
    if (view.stringValue() != text.get())
        view.setStringValue(text.get());
    // The editor's colours follow the appearance its window (or its subtree) shows.
    ui::setTextEditorAppearance(view, context.environment.get<ColorSchemeKey>() == ColorScheme::dark);
    view.setPlaceholder(placeholder.resolve(context.environment.get<LocaleLanguageKey>()));
}

std::optional<Size> VerticalTextField::sizeThatFits(ProposedSize proposal, ui::TextEditor& view,
                                                    RepresentableContext<Coordinator>&) const {
    const double width = proposal.width.value_or(240);
    const int wrapped = view.wrappedLineCount(width);
    // Up to the upper bound every line shows and nothing scrolls; past it the text scrolls.
    view.setVerticalScrollBarShown(wrapped > lineLimit.upper);
    return Size{width, view.heightForLines(lineLimit.clamp(wrapped))};
}

} // namespace platform::declarative
