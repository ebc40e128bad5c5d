#pragma once

// Places a SearchField in a declarative screen. The owner hands in the model, the submit callback
// and an accessor that receives the field each time it enters or leaves a window; suggestions go
// in through the model.

#include "Marivolt/BrowseScreen/SearchField.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The field's frame in a window's toolbar: 220 x 28 points, narrowing to 120 where the title
// bar's room for the toolbar row is short, before the row is cut.
inline platform::declarative::FlexibleFrame toolbarSearchFieldFrame() {
    return {.minWidth = 120.0, .idealWidth = 220.0, .maxWidth = 220.0, .minHeight = 28.0, .idealHeight = 28.0,
            .maxHeight = 28.0};
}

struct SearchFieldRepresentable : platform::declarative::ViewRepresentable<SearchFieldRepresentable> {
    std::shared_ptr<SearchFieldModel> model;
    std::function<void(const std::string&)> onSubmit;
    std::function<void(SearchField&)> accessor;
    // The field's placeholder slot ("Search" when none).
    std::optional<std::string> placeholder;

    SearchFieldRepresentable(std::shared_ptr<SearchFieldModel> m,
                             std::function<void(const std::string&)> submit,
                             std::function<void(SearchField&)> access = {},
                             std::optional<std::string> prompt = {})
        : model(std::move(m)), onSubmit(std::move(submit)), accessor(std::move(access)),
          placeholder(std::move(prompt)) {}

    // Holds the representable that made it; nothing else reads it.
    struct Coordinator;
    Coordinator makeCoordinator() const;

    std::shared_ptr<SearchField> makeView(auto&) const {
        auto field = SearchField::make(model);
        field->accessor = accessor;
        field->setContentHuggingPriority(250, platform::ui::LayoutOrientation::vertical);
        field->setContentCompressionResistancePriority(250, platform::ui::LayoutOrientation::vertical);
        return field;
    }
    void updateView(SearchField& field, auto&) const {
        field.setModel(model);
        field.onSubmit = onSubmit;
        if (field.placeholderString() != placeholder) {
            field.setPlaceholderString(placeholder);
        }
    }
};

struct SearchFieldRepresentable::Coordinator {
    SearchFieldRepresentable parent;
};

inline SearchFieldRepresentable::Coordinator SearchFieldRepresentable::makeCoordinator() const {
    return Coordinator{*this};
}

} // namespace marivolt
