#pragma once

// Element identifiers over AT-SPI. Qt's bridge (Qt 6.4 here) exports the accessibility tree on
// the accessibility bus but answers neither the `AccessibleId` property nor the "id" attribute,
// so an assistive technology cannot tell two elements with the same label apart. This answers
// both for the paths Qt's bridge exports, on its own bus connection, and hands every other call
// to the bridge unchanged.

#include <functional>
#include <optional>
#include <string>

class QAccessibleInterface;

namespace platform::ui::atspi {

/// The identifier of an interface this library made (empty when its element has none), nothing
/// for an interface it did not make (Qt's application and widget interfaces).
using IdentifierLookup = std::function<std::optional<std::string>(QAccessibleInterface*)>;

/// From now on, whenever Qt's bridge is active on the accessibility bus, identifiers are
/// answered there through `lookup`. Main thread, once the application object exists; once is
/// enough.
void answerIdentifiers(IdentifierLookup lookup);

} // namespace platform::ui::atspi
