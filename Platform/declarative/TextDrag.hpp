#pragma once

// Drags of text inside the window: `onDrag` makes the view a drag source (a press that moves
// past the drag threshold starts a drag of the text its closure gives, the release drops it), and
// `onTextDrop` makes a view take such drops, on Platform/ui's in-process text drag session.

#include "Platform/declarative/Modifiers.hpp"

#include <functional>
#include <optional>
#include <string>

namespace platform::declarative {

/// How far the pointer travels before a press becomes a drag.
inline constexpr double textDragThreshold = 4;

class TextDragSourceNode;
struct TextDragSourceView : View<TextDragSourceView> {
    AnyView content;
    std::function<std::string()> payload;
    using NodeType = TextDragSourceNode;
};

class TextDropNode;
struct TextDropView : View<TextDropView> {
    AnyView content;
    std::optional<Binding<bool>> isTargeted;
    std::function<bool(const std::string&)> perform;
    using NodeType = TextDropNode;
};

/// The view is a drag source: `payload` runs when a drag starts and gives the dragged text.
AnyView onDrag(AnyView content, std::function<std::string()> payload);
/// The view takes dragged text: `isTargeted` is true while a drag is over it, `perform` gets the
/// text at the drop and answers whether it took it.
AnyView onTextDrop(AnyView content, std::optional<Binding<bool>> isTargeted,
                   std::function<bool(const std::string&)> perform);

} // namespace platform::declarative
