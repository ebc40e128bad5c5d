#pragma once

// The accessibility bridge: views carry an element (label, value, hint, identifier, traits,
// actions) and each window's tree is exposed through QAccessible, one interface per element,
// so assistive technology (AT-SPI on Linux) reads them. Views without an element pass their
// elements' children up to the nearest element above them.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAccessibleInterface;
class QObject;

namespace platform::ui {

class View;
class Window;

namespace accessibility {
enum Trait : unsigned {
    button = 1u << 0,
    selected = 1u << 1,
    header = 1u << 2,
    image = 1u << 3,
    staticText = 1u << 4,
    link = 1u << 5,
    adjustable = 1u << 6,
    toggle = 1u << 7,
    searchField = 1u << 8,
};
} // namespace accessibility

struct AccessibilityElement {
    std::string label;
    std::string value;
    std::string hint;
    std::string identifier;
    std::string help; // the tooltip text
    unsigned traits = 0;
    bool hidden = false;   // the element and its subtree are not exposed
    bool combines = false; // the subtree's texts are in the label: no children exposed
    std::function<void()> activate;
    std::function<void()> increment;
    std::function<void()> decrement;
    std::vector<std::pair<std::string, std::function<void()>>> actions;
};

/// Sets (or with none removes) the view's element. Main thread only.
void setAccessibilityElement(const View& view, std::optional<AccessibilityElement> element);
const AccessibilityElement* accessibilityElement(const View& view);
/// The elements directly below `view` in the exposed tree.
std::vector<const View*> accessibleChildren(const View& view);

/// Installs the bridge: from then on every window's surface answers QAccessible with its
/// content's elements. `Application` installs it when it is made; once is enough.
void installAccessibilityBridge();
/// Exposes the window's content to QAccessible: every window is exposed once the bridge is
/// installed, so this only makes sure it is.
void exposeAccessibility(Window& window);
/// The QAccessible interface of an exposed window (its surface widget).
QAccessibleInterface* accessibleInterface(Window& window);

} // namespace platform::ui
