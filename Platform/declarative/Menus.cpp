#include "Platform/declarative/Menus.hpp"

#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/Text.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/View.hpp"

namespace platform::declarative {

MenuElement menuButton(std::string title, std::function<void()> action) {
    MenuElement e;
    e.title = std::move(title);
    e.action = std::move(action);
    return e;
}

MenuElement menuToggle(std::string title, Binding<bool> isOn) {
    MenuElement e;
    e.kind = MenuElement::Kind::toggle;
    e.title = std::move(title);
    e.isOn = isOn;
    e.action = [isOn] { isOn.set(!isOn.get()); };
    return e;
}

MenuElement menuSection(std::string title, std::vector<MenuElement> children) {
    MenuElement e;
    e.kind = MenuElement::Kind::section;
    e.title = std::move(title);
    e.children = std::move(children);
    return e;
}

MenuElement menuDivider() {
    MenuElement e;
    e.kind = MenuElement::Kind::divider;
    return e;
}

MenuElement submenu(std::string title, std::vector<MenuElement> children) {
    MenuElement e;
    e.kind = MenuElement::Kind::submenu;
    e.title = std::move(title);
    e.children = std::move(children);
    return e;
}

namespace {

void append(std::vector<ui::MenuItem>& out, const std::vector<MenuElement>& content, bool disabled) {
    for (const auto& e : content) {
        switch (e.kind) {
        case MenuElement::Kind::divider:
            out.push_back(ui::MenuItem::separator());
            break;
        case MenuElement::Kind::section:
            // A section stands apart from what comes before it.
            if (!out.empty() && out.back().kind != ui::MenuItem::Kind::separator) {
                out.push_back(ui::MenuItem::separator());
            }
            if (!e.title.empty()) {
                out.push_back(ui::MenuItem::sectionHeader(e.title));
            }
            append(out, e.children, disabled || e.isDisabled);
            break;
        case MenuElement::Kind::submenu: {
            ui::MenuItem item = ui::MenuItem::command(e.title, {});
            item.identifier = e.identifier;
            item.submenu = makeMenu(e.children, e.title);
            item.enabled = !(disabled || e.isDisabled);
            if (!item.enabled) {
                for (auto& child : item.submenu->items) {
                    child.enabled = false;
                }
            }
            out.push_back(std::move(item));
            break;
        }
        case MenuElement::Kind::button:
        case MenuElement::Kind::toggle: {
            ui::MenuItem item = ui::MenuItem::command(e.title, e.action, e.key);
            item.keyEquivalentModifiers = e.key.empty() ? 0 : e.modifiers;
            item.enabled = !(disabled || e.isDisabled) && e.action != nullptr;
            item.checked = e.isOn ? e.isOn->get() : (e.checked && e.checked());
            item.identifier = e.identifier;
            out.push_back(std::move(item));
            break;
        }
        }
    }
}

/// The view of a menu host: its menu opens on a context click (Platform/ui's window does that)
/// or, for a pull-down, on a click.
class MenuGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    bool pullDown = false;
    /// The content the menu is made of when it is first asked for; each update gives the new one
    /// (and drops a menu made from the old). With `make`, the content is what it returns when the
    /// menu is asked for and each time the menu opens.
    void setContent(std::shared_ptr<const std::vector<MenuElement>> content,
                    std::shared_ptr<const std::function<std::vector<MenuElement>()>> make = nullptr) {
        content_ = std::move(content);
        make_ = std::move(make);
        setMenuMadeWhenAsked();
    }
    void mouseDown(const ui::Event& e) override {
        if (pullDown && menu()) {
            menu()->popUp({0, bounds().size.height}, this);
            return;
        }
        ui::View::mouseDown(e);
    }

protected:
    // Made again as it opens or a key is tried, so check marks show the values of that moment.
    std::shared_ptr<ui::Menu> makeMenu() const override {
        auto menu = std::make_shared<ui::Menu>();
        std::weak_ptr<ui::Menu> weak = menu;
        if (make_) {
            menu->menuWillOpen = [weak, make = make_] {
                if (auto m = weak.lock()) {
                    m->items.clear();
                    if (*make)
                        append(m->items, (*make)(), false);
                }
            };
            if (*make_)
                append(menu->items, (*make_)(), false);
            return menu;
        }
        menu->menuWillOpen = [weak, content = content_] {
            if (auto m = weak.lock()) {
                m->items.clear();
                if (content)
                    append(m->items, *content, false);
            }
        };
        if (content_)
            append(menu->items, *content_, false);
        return menu;
    }

private:
    std::shared_ptr<const std::vector<MenuElement>> content_;
    std::shared_ptr<const std::function<std::vector<MenuElement>()>> make_;
};

} // namespace

std::shared_ptr<ui::Menu> makeMenu(const std::vector<MenuElement>& content, std::string title) {
    auto menu = std::make_shared<ui::Menu>(std::move(title));
    append(menu->items, content, false);
    return menu;
}

class MenuHostNode final : public SingleChildNode<MenuHostView> {
public:
    explicit MenuHostNode(ViewGraph& graph)
        : SingleChildNode(graph), view_(std::make_shared<MenuGroupView>()) {}
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override {
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
        view_->pullDown = value().pullDown;
        // The elements are shared with the description, not copied; the platform menu is made
        // when first asked for (most cards of a grid are never right-clicked).
        view_->setContent(value().items, value().makeItems);
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          placementProposal());
        }
    }

private:
    std::shared_ptr<MenuGroupView> view_;
};

AnyView contextMenu(AnyView content, std::vector<MenuElement> items) {
    MenuHostView v;
    v.content = std::move(content);
    v.items = std::make_shared<const std::vector<MenuElement>>(std::move(items));
    return v;
}

AnyView contextMenu(AnyView content, std::function<std::vector<MenuElement>()> makeItems) {
    MenuHostView v;
    v.content = std::move(content);
    v.makeItems = std::make_shared<const std::function<std::vector<MenuElement>()>>(std::move(makeItems));
    return v;
}

Menu::Menu(std::string title, std::vector<MenuElement> content)
    : label(Text(std::move(title))), items(std::move(content)) {}

AnyView Menu::body() const {
    MenuHostView v;
    v.items = std::make_shared<const std::vector<MenuElement>>(items);
    v.pullDown = true;
    const auto face = borderless ? label : label.padding(EdgeInsets{3, 8, 3, 8});
    if (!primaryAction) {
        v.content = face;
        return v;
    }
    // The face is a button of its own; only the indicator opens the items.
    v.content = AnyView(Image::systemName("chevron.down"))
                    .font(Font::system(9, 600))
                    .padding(EdgeInsets{3, 2, 3, borderless ? 2.0 : 6.0});
    return HStack(VerticalAlignment::center, 0,
                  {buttonStyle(Button(face, primaryAction), PlainButtonStyle()), AnyView(v)});
}

} // namespace platform::declarative
