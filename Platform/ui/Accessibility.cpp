/*
 * Keeps accessibility descriptions in a side table keyed by view and turns them into a tree that
 * Qt's accessibility layer can walk. Qt asks the installed factory about a window's surface, the
 * window's interface lists the topmost views that have an element, and each of those lists the
 * nearest ones below it. Element interfaces are made on first request and look the description up
 * again on each call, so a replaced description shows without a new interface. The maps are shared
 * without a lock, so setting elements and answering Qt must stay on one thread.
 */
#include "Platform/ui/Accessibility.hpp"

#include "Platform/ui/AtSpiIdentifiers.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

#include <map>

namespace platform::ui {

namespace {

class ElementAccessible;

// Both maps use the view's address as key and don't keep the view alive. An entry stays until
// setAccessibilityElement is called with no element for that view.
struct Bridge {
    std::map<const View*, AccessibilityElement> elements;
    // Qt owns the objects pointed to. An entry must go when its interface is deleted, or
    // interfaceFor would hand out a freed object.
    std::map<const View*, ElementAccessible*> interfaces;
    bool installed = false;
};

Bridge& bridge() {
    static Bridge b;
    return b;
}

// The order of the tests is the precedence when several traits are set: toggle with button (128 +
// 1 = 129) gives CheckBox, as toggle is tested first. The selected trait has no effect on the
// role, so an element with that alone is a Grouping.
QAccessible::Role roleOf(const AccessibilityElement& e) {
    using namespace accessibility;
    if (e.traits & adjustable) {
        return QAccessible::Slider;
    }
    if (e.traits & searchField) {
        return QAccessible::EditableText;
    }
    if (e.traits & toggle) {
        return QAccessible::CheckBox;
    }
    if (e.traits & button) {
        return QAccessible::Button;
    }
    if (e.traits & link) {
        return QAccessible::Link;
    }
    if (e.traits & header) {
        return QAccessible::Heading;
    }
    if (e.traits & image) {
        return QAccessible::Graphic;
    }
    if (e.traits & staticText) {
        return QAccessible::StaticText;
    }
    return QAccessible::Grouping;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QAccessibleInterface* interfaceFor(const View* view);

// Adds the window's frame origin to the view's corner in window coordinates. The conversions to
// int drop fractions: origin x 100 and corner x 10.6 give 110. For a view in no window the origin
// stays at 0, 0.
QRect screenRect(const View& view) {
    auto b = view.bounds();
    auto topLeft = view.convertPointToWindow({0, 0});
    graphics::Point origin{};
    if (auto* w = view.window()) {
        origin = w->frame().origin;
    }
    return QRect(int(origin.x + topLeft.x), int(origin.y + topLeft.y), int(b.size.width), int(b.size.height));
}

// Holds no copy of the description, just the view's address. After forget() the address is null,
// and the methods that need the view give empty answers instead of following it.
class ElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit ElementAccessible(const View* view) : view_(view) {}
    const View* view() const { return view_; }
    void forget() { view_ = nullptr; }

    bool isValid() const override { return view_ && accessibilityElement(*view_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            auto* c = child(i);
            if (c && c->rect().contains(x, y)) {
                return c;
            }
        }
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        if (!view_) {
            return nullptr;
        }
        // Views without an element are skipped, matching the way collect passes their children up.
        // When the climb reaches a root view that has no element but is in a window, the parent is
        // the interface of that window's surface.
        for (auto* v = view_->superview(); v; v = v->superview()) {
            if (accessibilityElement(*v)) {
                return interfaceFor(v);
            }
            if (!v->superview() && v->window()) {
                return QAccessible::queryAccessibleInterface(v->window()->surface());
            }
        }
        return nullptr;
    }
    // The list is rebuilt on each call, so an index holds only while the view tree and its
    // elements are unchanged. An index out of range gives null.
    QAccessibleInterface* child(int index) const override {
        auto children = view_ ? accessibleChildren(*view_) : std::vector<const View*>{};
        return index >= 0 && index < int(children.size()) ? interfaceFor(children[std::size_t(index)])
                                                          : nullptr;
    }
    int childCount() const override { return view_ ? int(accessibleChildren(*view_).size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto children = view_ ? accessibleChildren(*view_) : std::vector<const View*>{};
        for (std::size_t i = 0; i < children.size(); ++i) {
            // Comparing pointers works because interfaceFor returns the same object for a view
            // until its element is removed.
            if (interfaceFor(children[i]) == child) {
                return int(i);
            }
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        auto* e = view_ ? accessibilityElement(*view_) : nullptr;
        if (!e) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return q(e->label);
        case QAccessible::Value:
            return q(e->value);
        case QAccessible::Description:
            return q(e->hint);
        case QAccessible::Help:
            return q(e->help);
        case QAccessible::UserText: // the identifier (this Qt has no text kind of its own for it)
            return q(e->identifier);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return view_ ? screenRect(*view_) : QRect(); }
    QAccessible::Role role() const override {
        auto* e = view_ ? accessibilityElement(*view_) : nullptr;
        return e ? roleOf(*e) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        auto* e = view_ ? accessibilityElement(*view_) : nullptr;
        if (!e) {
            s.invalid = true;
            return s;
        }
        s.selected = (e->traits & accessibility::selected) != 0;
        s.selectable = s.selected;
        s.checkable = (e->traits & accessibility::toggle) != 0;
        // Checked needs both traits: toggle with selected (128 + 2 = 130) is checkable and
        // checked, while selected alone is selected but not checked.
        s.checked = s.checkable && s.selected;
        s.invisible = view_->isHidden();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base class, so its address differs
        // from that of the object, and a plain this turned into void* would be read as the wrong
        // type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        QStringList names;
        auto* e = view_ ? accessibilityElement(*view_) : nullptr;
        if (!e) {
            return names;
        }
        if (e->activate) {
            names << pressAction();
        }
        if (e->increment) {
            names << increaseAction();
        }
        if (e->decrement) {
            names << decreaseAction();
        }
        for (const auto& [name, action] : e->actions) {
            names << q(name);
        }
        return names;
    }
    // The three standard names are matched first, each only if its callback is set. Otherwise the
    // name falls through to the element's own actions, where the first entry with that name and a
    // callable function runs. An unknown name does nothing.
    void doAction(const QString& name) override {
        auto* e = view_ ? accessibilityElement(*view_) : nullptr;
        if (!e) {
            return;
        }
        // Copy first: an action may change the element.
        AccessibilityElement element = *e;
        if (name == pressAction() && element.activate) {
            element.activate();
        } else if (name == increaseAction() && element.increment) {
            element.increment();
        } else if (name == decreaseAction() && element.decrement) {
            element.decrement();
        } else {
            for (const auto& [n, action] : element.actions) {
                if (q(n) == name && action) {
                    action();
                    return;
                }
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const View* view_;
};

// Makes at most one interface per view and returns it on later calls. Registering gives it the id
// by which setAccessibilityElement later has Qt delete it.
QAccessibleInterface* interfaceFor(const View* view) {
    auto& b = bridge();
    auto it = b.interfaces.find(view);
    if (it != b.interfaces.end()) {
        return it->second;
    }
    auto* made = new ElementAccessible(view);
    QAccessible::registerAccessibleInterface(made); // Qt owns it from now on
    b.interfaces[view] = made;
    return made;
}

// A window's surface: Qt's widget interface, its children the content's top elements.
class WindowAccessible final : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* widget, Window* window)
        : QAccessibleWidget(widget, QAccessible::Window), window_(window) {}
    int childCount() const override { return int(top().size()); }
    QAccessibleInterface* child(int index) const override {
        auto children = top();
        return index >= 0 && index < int(children.size()) ? interfaceFor(children[std::size_t(index)])
                                                          : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto children = top();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (interfaceFor(children[i]) == child) {
                return int(i);
            }
        }
        return -1;
    }

private:
    std::vector<const View*> top() const {
        auto content = window_->contentView();
        if (!content) {
            return {};
        }
        // A window that draws its own title bar holds its content in the frame view: the title
        // bar's buttons and toolbar content are exposed after the content's elements.
        const View* root = content->superview() ? content->superview() : content.get();
        // A root with an element of its own stands as the window's single child, and its
        // descendants are reached through it.
        if (accessibilityElement(*root)) {
            return {root};
        }
        return accessibleChildren(*root);
    }
    Window* window_;
};

// Answers for the surface of every live window, whatever its class name is asked with (the
// surface is a plain QWidget to Qt's meta-objects). Looked up rather than registered, so that a
// window that is gone is never answered for, even when a new widget reuses its address.
QAccessibleInterface* factory(const QString&, QObject* object) {
    // The widget check must come before the static_cast below. A null answer lets Qt go on to its
    // other factories.
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    for (auto* window : windowsupport::liveWindows()) {
        if (window->surface() == object) {
            return new WindowAccessible(static_cast<QWidget*>(object), window);
        }
    }
    return nullptr;
}

// Walks depth first in subview order and stops at the first element on each branch. If a plain
// container holds elements A and B and is followed by element C, the result is A, B, C.
void collect(const View& view, std::vector<const View*>& out) {
    for (const auto& child : view.subviews()) {
        if (child->isHidden()) {
            continue;
        }
        if (auto* e = accessibilityElement(*child)) {
            if (!e->hidden) {
                out.push_back(child.get());
            }
            // Reached for hidden elements too, so nothing below them is collected.
            continue;
        }
        collect(*child, out);
    }
}

} // namespace

void setAccessibilityElement(const View& view, std::optional<AccessibilityElement> element) {
    auto& b = bridge();
    if (element) {
        // Replacing an element leaves the view's interface in place, so references Qt holds to it
        // stay good.
        b.elements[&view] = std::move(*element);
        return;
    }
    b.elements.erase(&view);
    if (auto it = b.interfaces.find(&view); it != b.interfaces.end()) {
        // The order matters: the interface lets go of the view first, then Qt deletes it by its
        // id, and the map entry, which is still needed to find it, goes last.
        it->second->forget();
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
        b.interfaces.erase(it);
    }
}

// The pointer leads into the map. It stays good while other views' elements come and go, but
// setting this view's element overwrites what it points to and removing it leaves the pointer
// dangling.
const AccessibilityElement* accessibilityElement(const View& view) {
    auto& b = bridge();
    auto it = b.elements.find(&view);
    return it == b.elements.end() ? nullptr : &it->second;
}

std::vector<const View*> accessibleChildren(const View& view) {
    std::vector<const View*> out;
    auto* e = accessibilityElement(view);
    // A combining or hidden element is a leaf. A view with no element still has its subtree
    // searched, which the window's interface relies on for its root.
    if (e && (e->combines || e->hidden)) {
        return out;
    }
    collect(view, out);
    return out;
}

void installAccessibilityBridge() {
    auto& b = bridge();
    // Installing twice would add the factory to Qt's list again, so the flag makes later calls do
    // nothing.
    if (!b.installed) {
        // Qt asks its factories last-installed first: installed after the widgets' own (which
        // QApplication installs), this one answers for the surfaces.
        QAccessible::installFactory(factory);
        // Qt's AT-SPI bridge carries no identifiers: they are answered beside it.
        atspi::answerIdentifiers([](QAccessibleInterface* accessible) -> std::optional<std::string> {
            // No value means the interface isn't one of these elements, such as a window's own. An
            // empty string means it is one, but its identifier is empty or its element is gone.
            auto* element = dynamic_cast<ElementAccessible*>(accessible);
            if (!element) {
                return std::nullopt;
            }
            auto* e = element->view() ? accessibilityElement(*element->view()) : nullptr;
            return e ? e->identifier : std::string();
        });
        b.installed = true;
    }
}

void exposeAccessibility(Window&) {
    installAccessibilityBridge();
}

// The window's children appear here only once the bridge is installed, since it is the factory
// that supplies the interface listing them.
QAccessibleInterface* accessibleInterface(Window& window) {
    return QAccessible::queryAccessibleInterface(window.surface());
}

} // namespace platform::ui
