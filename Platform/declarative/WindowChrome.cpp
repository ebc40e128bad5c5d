#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/declarative/WindowChromeExtras.hpp"

#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/TitlebarAccessoryViewController.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSubtitle.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>

namespace platform::declarative {

namespace detail {
namespace {
// How many changes were noted for each chrome preference; a writer reads a preference again when
// its count moved since the writer last read it. The graph lives on the main thread; the counts
// are atomic only so that a stray note from elsewhere is never a data race.
std::array<std::atomic<std::uint64_t>, chromePreferenceCount>& chromeChanges() {
    static std::array<std::atomic<std::uint64_t>, chromePreferenceCount> changes{};
    return changes;
}
// MARIVOLT_CHROME_READ_EVERY_UPDATE=1: every update walks the graph for every chrome preference.
bool readsEveryUpdate() {
    static const bool on = foundation::environmentSwitch("MARIVOLT_CHROME_READ_EVERY_UPDATE");
    return on;
}
} // namespace

void noteWindowChromeChanged(ChromePreference which) {
    chromeChanges()[std::size_t(which)].fetch_add(1, std::memory_order_relaxed);
}

void noteWindowChromeChanged() {
    for (auto& count : chromeChanges()) {
        count.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace detail

namespace {

class ChromeMarkNode;
// Around a chrome preference: notes when the preference is published, given another value or
// taken away, so the writers need not walk the graph for it at every update. The value is held
// (a toolbar's items by their object, kept alive here so a new set never takes an old one's
// address) only to tell a change from the same value given again.
struct ChromeMark : View<ChromeMark> {
    AnyView content;
    detail::ChromePreference which = detail::ChromePreference::title;
    std::optional<std::string> text;
    std::shared_ptr<const ToolbarContent> items;
    using NodeType = ChromeMarkNode;
};

class ChromeMarkNode final : public SingleChildNode<ChromeMark> {
public:
    using SingleChildNode::SingleChildNode;
    ~ChromeMarkNode() override {
        if (noted_) {
            detail::noteWindowChromeChanged(*noted_);
        }
    }

protected:
    void updated(bool first) override {
        SingleChildNode::updated(first);
        const auto& mark = value();
        if (!first && noted_ == mark.which && text_ == mark.text && items_ == mark.items) {
            return;
        }
        if (noted_ && *noted_ != mark.which) {
            detail::noteWindowChromeChanged(*noted_);
        }
        noted_ = mark.which;
        text_ = mark.text;
        items_ = mark.items;
        detail::noteWindowChromeChanged(mark.which);
    }

private:
    std::optional<detail::ChromePreference> noted_;
    std::optional<std::string> text_;
    std::shared_ptr<const ToolbarContent> items_;
};

AnyView marked(AnyView view, detail::ChromePreference which, std::optional<std::string> text,
               std::shared_ptr<const ToolbarContent> items) {
    return AnyView(ChromeMark{{}, std::move(view), which, std::move(text), std::move(items)});
}

// `view` publishing `text` (a title or subtitle) for `Key`, marked as `which`.
template <class Key> AnyView publishedText(AnyView view, std::string text, detail::ChromePreference which) {
    std::optional<std::string> value(std::move(text));
    AnyView published = view.preference<Key>(value);
    return marked(std::move(published), which, std::move(value), nullptr);
}

// `view` publishing a new set of toolbar items for `Key`, marked as `which`.
template <class Key>
AnyView publishedItems(AnyView view, std::vector<ToolbarItem> items, detail::ChromePreference which) {
    auto content = std::make_shared<ToolbarContent>();
    content->items = std::move(items);
    std::shared_ptr<const ToolbarContent> shared = std::move(content);
    AnyView published = view.preference<Key>(shared);
    return marked(std::move(published), which, std::nullopt, std::move(shared));
}

} // namespace

AnyView navigationTitle(AnyView view, std::string title) {
    return publishedText<NavigationTitlePreferenceKey>(std::move(view), std::move(title),
                                                       detail::ChromePreference::title);
}

AnyView toolbar(AnyView view, std::vector<ToolbarItem> items) {
    return publishedItems<ToolbarPreferenceKey>(std::move(view), std::move(items), detail::ChromePreference::toolbar);
}

AnyView navigationSubtitle(AnyView view, std::string subtitle) {
    return publishedText<NavigationSubtitlePreferenceKey>(std::move(view), std::move(subtitle),
                                                          detail::ChromePreference::subtitle);
}

AnyView additionalToolbar(AnyView view, std::vector<ToolbarItem> items) {
    return publishedItems<AdditionalToolbarPreferenceKey>(std::move(view), std::move(items),
                                                          detail::ChromePreference::additionalToolbar);
}

namespace detail {

namespace {
// The toolbar each writer made of a toolbar and additional items, kept while both parts stay
// the same objects, so the title bar is rebuilt only when one of them is.
struct MergedToolbar {
    std::weak_ptr<const ToolbarContent> primary;
    std::weak_ptr<const ToolbarContent> additional;
    std::shared_ptr<const ToolbarContent> merged;
};
// The writers that put a subtitle into a window, with that window.
std::map<const WindowChromeWriter*, const ui::Window*>& subtitleWriters() {
    static std::map<const WindowChromeWriter*, const ui::Window*> writers;
    return writers;
}
std::map<const WindowChromeWriter*, MergedToolbar>& mergedToolbars() {
    static std::map<const WindowChromeWriter*, MergedToolbar> merged;
    return merged;
}

std::shared_ptr<const ToolbarContent> mergedToolbar(const WindowChromeWriter* writer,
                                                    const std::shared_ptr<const ToolbarContent>& primary,
                                                    const std::shared_ptr<const ToolbarContent>& additional) {
    if (!additional) {
        mergedToolbars().erase(writer);
        return primary;
    }
    auto& entry = mergedToolbars()[writer];
    if (entry.merged && entry.primary.lock() == primary && entry.additional.lock() == additional &&
        (primary || entry.primary.expired())) {
        return entry.merged;
    }
    auto content = std::make_shared<ToolbarContent>();
    if (primary) {
        content->items = primary->items;
    }
    content->items.insert(content->items.end(), additional->items.begin(), additional->items.end());
    entry = {primary, additional, content};
    return content;
}

// Points between the toolbar row and the title bar's trailing edge (or the window buttons there).
constexpr double toolbarTrailingInset = 12;
constexpr double toolbarItemSpacing = 8;
// A title bar control starting at most this far after what the toolbar row keeps clear of already
// is set beside it (the split view's controls follow the buttons by 12 points).
constexpr double adjoiningControlGap = 16;

// Which window's title-bar accessories each writer follows, to place its row again when one comes
// or goes.
struct AccessoryWatch {
    std::weak_ptr<const ui::Window> window;
    std::uint64_t observer = 0;
};
std::map<const WindowChromeWriter*, AccessoryWatch>& accessoryWatches() {
    static std::map<const WindowChromeWriter*, AccessoryWatch> watches;
    return watches;
}
void stopWatchingAccessories(const WindowChromeWriter* writer) {
    auto& watches = accessoryWatches();
    auto found = watches.find(writer);
    if (found == watches.end()) {
        return;
    }
    if (auto window = found->second.window.lock()) {
        ui::removeTitlebarAccessoriesObserver(*window, found->second.observer);
    }
    watches.erase(found);
}
} // namespace

WindowChromeWriter::WindowChromeWriter() = default;

WindowChromeWriter::~WindowChromeWriter() {
    mergedToolbars().erase(this);
    subtitleWriters().erase(this);
    stopWatchingAccessories(this);
    removeToolbar();
}

void WindowChromeWriter::readPreferences(Node& root, bool everything) {
    auto& changes = chromeChanges();
    // Read before the walk: a change noted while it runs is read at the next update.
    auto due = [&](ChromePreference which) {
        const auto at = changes[std::size_t(which)].load(std::memory_order_relaxed);
        const bool stale = everything || readAt_[std::size_t(which)] != at;
        readAt_[std::size_t(which)] = at;
        return stale;
    };
    if (due(ChromePreference::title)) {
        title_ = reducePreference<NavigationTitlePreferenceKey>(root);
    }
    if (due(ChromePreference::subtitle)) {
        subtitle_ = reducePreference<NavigationSubtitlePreferenceKey>(root);
    }
    if (due(ChromePreference::toolbar)) {
        primaryToolbar_ = reducePreference<ToolbarPreferenceKey>(root);
    }
    if (due(ChromePreference::additionalToolbar)) {
        additionalToolbar_ = reducePreference<AdditionalToolbarPreferenceKey>(root);
    }
}

void WindowChromeWriter::apply(ui::View& host, ViewGraph& graph) {
    Node* root = graph.root();
    ui::Window* window = host.window();
    if (!root || !window) {
        window_ = window;
        return;
    }
    bool windowChanged = window != window_;
    window_ = window;
    readPreferences(*root, !read_ || root != root_ || windowChanged || readsEveryUpdate());
    read_ = true;
    root_ = root;
    if (title_ && window->title() != *title_) {
        window->setTitle(*title_);
    }
    // Only the writer whose content gave the subtitle takes it away again (the toolbar's own
    // hosting views write into the same window).
    if (subtitle_) {
        subtitleWriters()[this] = window;
        ui::setWindowSubtitle(*window, *subtitle_);
    } else if (auto wrote = subtitleWriters().find(this); wrote != subtitleWriters().end()) {
        if (wrote->second == window) {
            ui::setWindowSubtitle(*window, "");
        }
        subtitleWriters().erase(wrote);
    }
    auto toolbar = mergedToolbar(this, primaryToolbar_, additionalToolbar_);
    if (toolbar == toolbar_ && !windowChanged) {
        return;
    }
    toolbar_ = std::move(toolbar);
    if (!toolbar_) {
        removeToolbar();
        return;
    }
    placeToolbar(*window);
}

namespace {
// A group of toolbar items in the title bar: its empty parts (a group's padding, the space
// between items) leave clicks to the title bar and to the other group, so a principal group
// padded towards the trailing edge never covers the trailing items.
class ToolbarHostingView final : public HostingView {
public:
    using HostingView::HostingView;
    ui::View* hitTest(graphics::Point pointInSuperview) override {
        ui::View* hit = HostingView::hitTest(pointInSuperview);
        return hit == this ? nullptr : hit;
    }
};

// The trailing row's room in the title bar: the row keeps to its trailing edge, and what does not
// fit (a narrow window) is cut off at the room's leading edge instead of being drawn over the
// window buttons, the menu titles or the controls beside them. Clicks outside the row's items go
// to the title bar.
class ToolbarRoomView final : public ui::View {
public:
    ToolbarRoomView() { layer()->setMasksToBounds(true); }
    ui::View* hitTest(graphics::Point pointInSuperview) override {
        ui::View* hit = View::hitTest(pointInSuperview);
        return hit == this ? nullptr : hit;
    }
};
// How far from `view`'s leading edge its drawn content reaches: the trailing edge of its
// farthest shown leaf view (empty padding around the content has no view of its own).
double drawnMaxX(const ui::View& view) {
    double end = 0;
    for (const auto& child : view.subviews()) {
        if (child->isHidden()) {
            continue;
        }
        const auto f = child->frame();
        const double inner = drawnMaxX(*child);
        end = std::max(end, child->subviews().empty() ? f.origin.x + f.size.width
                                                      : f.origin.x - child->bounds().origin.x + inner);
    }
    return end;
}
} // namespace

void WindowChromeWriter::placeToolbar(ui::Window& window) {
    ui::View* titlebar = window.titlebarView();
    if (!titlebar) {
        removeToolbar();
        return;
    }
    if (!window.toolbar()) {
        // A window with toolbar items has the taller unified title bar.
        window.setToolbar(std::make_shared<ui::Toolbar>("declarative-toolbar"));
    }
    std::vector<AnyView> items, principal;
    for (const auto& item : toolbar_->items) {
        (item.placement == ToolbarItemPlacement::principal ? principal : items).push_back(item.content);
    }
    auto bar = titlebar->bounds();
    // One hosting view per group in the title bar; none for an empty group.
    auto host = [](ui::View* parent, std::shared_ptr<HostingView>& view, std::vector<AnyView> content,
                   unsigned mask) {
        if (content.empty()) {
            if (view) {
                view->removeFromSuperview();
                view.reset();
            }
            return;
        }
        AnyView row = HStack(VerticalAlignment::center, toolbarItemSpacing, std::move(content));
        if (!view) {
            view = std::make_shared<ToolbarHostingView>(row);
            view->setAutoresizingMask(mask);
        } else {
            view->setRootView(row);
        }
        if (view->superview() != parent) {
            view->removeFromSuperview();
            parent->addSubview(view);
        }
    };
    if (items.empty() && toolbarRoom_) {
        toolbarRoom_->removeFromSuperview();
        toolbarRoom_.reset();
    } else if (!items.empty()) {
        if (!toolbarRoom_) {
            toolbarRoom_ = std::make_shared<ToolbarRoomView>();
            toolbarRoom_->setAutoresizingMask(ui::View::widthSizable);
        }
        if (toolbarRoom_->superview() != titlebar) {
            toolbarRoom_->removeFromSuperview();
            titlebar->addSubview(toolbarRoom_);
        }
    }
    host(toolbarRoom_.get(), toolbarHost_, std::move(items), ui::View::minXMargin);
    host(titlebar, principalHost_, std::move(principal), ui::View::minXMargin | ui::View::maxXMargin);
    if (toolbarHost_) {
        double trailing = bar.size.width - toolbarTrailingInset;
        auto buttons = window.windowButtonsFrame();
        double leading = 0;
        if (buttons.size.width > 0 && buttons.origin.x > bar.size.width / 2) {
            trailing = std::min(trailing, buttons.origin.x - toolbarTrailingInset);
        } else if (buttons.size.width > 0) {
            leading = buttons.origin.x + buttons.size.width + toolbarItemSpacing;
        }
        // The trailing accessories keep their part of the title bar to themselves.
        trailing -= ui::titlebarTrailingAccessoryWidth(window);
        // Whatever else sits in the leading half of the bar (the sidebar's toggle after the
        // buttons, a leading accessory) keeps its place too, and so does a control set right after
        // what is kept already, wherever it lies: beside a wide menu bar the toggle after the menu
        // titles can start past the middle of a narrow window. The centred group may overlap as before.
        std::vector<graphics::Rect> controls;
        for (const auto& other : titlebar->subviews()) {
            // Toolbar groups (this writer's or another's) are not controls to keep clear of.
            if (other->isHidden() || dynamic_cast<ToolbarRoomView*>(other.get()) ||
                dynamic_cast<ToolbarHostingView*>(other.get())) {
                continue;
            }
            const auto frame = other->frame();
            if (frame.size.width > 0 && frame.origin.x + frame.size.width < trailing) {
                controls.push_back(frame);
            }
        }
        std::sort(controls.begin(), controls.end(),
                  [](const graphics::Rect& a, const graphics::Rect& b) { return a.origin.x < b.origin.x; });
        for (const auto& frame : controls) {
            if (frame.origin.x < bar.size.width / 2 || frame.origin.x <= leading + adjoiningControlGap) {
                leading = std::max(leading, frame.origin.x + frame.size.width + toolbarItemSpacing);
            }
        }
        leading = std::min(leading, trailing);
        // The row at its ideal width; in a room too narrow for that, the row is offered the room's
        // width, so that its flexible items (a search field) give up their slack before anything
        // is cut. What is left wider than the room is cut at the room's leading edge.
        auto size = toolbarHost_->fittingSize();
        if (size.width > trailing - leading) {
            const auto offered = toolbarHost_->sizeThatFits(ProposedSize(trailing - leading, std::nullopt));
            size.width = std::min(size.width, offered.width);
        }
        toolbarRoom_->setFrame({leading, 0, trailing - leading, bar.size.height});
        toolbarHost_->setFrame({trailing - leading - size.width, std::max(0.0, (bar.size.height - size.height) / 2),
                                size.width, size.height});
    }
    if (principalHost_) {
        auto size = principalHost_->fittingSize();
        // Centred in the bar, but never over the leading window buttons and the menu titles beside
        // them: a bar too narrow for both moves the group to their right.
        double x = std::round((bar.size.width - size.width) / 2);
        auto buttons = window.windowButtonsFrame();
        if (buttons.size.width > 0 && buttons.origin.x < bar.size.width / 2) {
            x = std::max(x, std::round(buttons.origin.x + buttons.size.width + toolbarTrailingInset));
        }
        // Nor over the trailing row: what the group draws (its padding aside, which takes no clicks
        // and may reach under the row) ends before the row's first item, moving the group towards
        // the leading edge as far as the buttons allow.
        if (toolbarHost_ && toolbarRoom_) {
            principalHost_->setFrame({x, 0, size.width, size.height});
            principalHost_->updateNow();
            const double drawnEnd = drawnMaxX(*principalHost_);
            const double rowStart = toolbarRoom_->frame().origin.x + toolbarHost_->frame().origin.x;
            if (drawnEnd > 0 && x + drawnEnd + toolbarItemSpacing > rowStart) {
                double leading = 0;
                if (buttons.size.width > 0 && buttons.origin.x < bar.size.width / 2) {
                    leading = std::round(buttons.origin.x + buttons.size.width + toolbarTrailingInset);
                }
                x = std::max(leading, std::floor(rowStart - toolbarItemSpacing - drawnEnd));
            }
        }
        principalHost_->setFrame({x, std::max(0.0, (bar.size.height - size.height) / 2), size.width, size.height});
    }
    auto& watch = accessoryWatches()[this];
    if (watch.window.lock().get() != &window) {
        if (auto previous = watch.window.lock()) {
            ui::removeTitlebarAccessoriesObserver(*previous, watch.observer);
        }
        watch.window = window.weak_from_this();
        watch.observer = ui::addTitlebarAccessoriesObserver(window, [this] {
            if (window_ && (toolbarHost_ || principalHost_) && toolbar_) {
                placeToolbar(*window_);
            }
        });
    }
}

void WindowChromeWriter::removeToolbar() {
    stopWatchingAccessories(this);
    for (auto* view : {&toolbarHost_, &principalHost_}) {
        if (*view) {
            (*view)->removeFromSuperview();
            view->reset();
        }
    }
    if (toolbarRoom_) {
        toolbarRoom_->removeFromSuperview();
        toolbarRoom_.reset();
    }
}

} // namespace detail

} // namespace platform::declarative
