#pragma once

// Small pieces the editor's canvas and inspector share: labels with a symbol, the disabled look,
// the rounded card shape, a spinner and the editor's localized texts as declarative text.

#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt::editorviews {

// The editor bundle's text for an English key.
std::string tr(const std::string& key);
platform::declarative::AnyView text(const std::string& key);
// A button label: the symbol and the title, or the symbol alone.
platform::declarative::AnyView label(const std::string& title, const std::string& symbol, bool iconOnly = false);
// A control that does not respond and looks dimmed while `disabled`.
platform::declarative::AnyView disabled(platform::declarative::AnyView view, bool disabled);
platform::declarative::AnyShape continuousRect(double radius);
// An indeterminate progress indicator: eight spokes in a 16-point circle.
platform::declarative::AnyView spinner();
// The warning row of a banner: a red triangle, the text in red caption type, a spacer.
platform::declarative::AnyView banner(const std::string& message);

} // namespace marivolt::editorviews
