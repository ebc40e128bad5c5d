#pragma once

// The editor route's screen: the editor canvas of the services' editor, taking all the room but
// the inspector's, and the inspector column, 270 points wide, with a divider along its leading
// edge; the inspector is one accessibility element labelled "Inspector". The canvas's cancel does
// nothing here: the window has nowhere to go back to from the editor.

#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

class MarivoltEditor;

struct EditorView : platform::declarative::View<EditorView> {
    static constexpr double inspectorWidth = 270;
    std::shared_ptr<MarivoltEditor> editor;

    explicit EditorView(std::shared_ptr<MarivoltEditor> editor) : editor(std::move(editor)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const EditorView&) const = default;
};

} // namespace marivolt
