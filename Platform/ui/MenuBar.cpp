/*
 * Draws a row of titles for a menu's top-level commands and opens the matching submenu under the
 * one pressed. setMenu builds one label per title and, beside it, the index of the menu item it
 * stands for; layout places the labels, and their frames then serve hit testing, the highlight,
 * the plate and the popup position. Presses and accessibility activation both go through openMenu,
 * which marks the title as open. The submenu's close callback, installed by setMenu, removes that
 * mark.
 */
#include "Platform/ui/MenuBar.hpp"

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Menu.hpp"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

constexpr double titleFontSize = 13;
// Also the height of each title's frame, and so of the area that takes presses.
constexpr double highlightHeight = 22;

graphics::Color titleColor(bool dark) {
    return dark ? graphics::Color::sRGB(0.92, 0.92, 0.92) : graphics::Color::sRGB(0.13, 0.13, 0.13);
}

graphics::Color plateColor(bool dark) {
    return dark ? graphics::Color::sRGB(0.12, 0.12, 0.12, 0.62) : graphics::Color::sRGB(0.97, 0.97, 0.97, 0.74);
}

graphics::Color highlightColor(bool dark) {
    return dark ? graphics::Color::sRGB(1, 1, 1, 0.16) : graphics::Color::sRGB(0, 0, 0, 0.10);
}

} // namespace

MenuBarView::MenuBarView() = default;

MenuBarView::~MenuBarView() {
    for (auto& title : titles_) {
        // The element's activate callback holds a plain pointer to this bar, so it is removed
        // before the bar goes.
        setAccessibilityElement(*title, std::nullopt);
    }
}

void MenuBarView::setMenu(std::shared_ptr<Menu> menu) {
    for (auto& title : titles_) {
        setAccessibilityElement(*title, std::nullopt);
        title->removeFromSuperview();
    }
    titles_.clear();
    itemIndexes_.clear();
    // The open index counts the old titles and would point at the wrong one among the new.
    open_.reset();
    menu_ = std::move(menu);
    if (menu_) {
        for (std::size_t i = 0; i < menu_->items.size(); ++i) {
            const auto& item = menu_->items[i];
            // Skipped items leave gaps between title and item numbers: for File, separator, Edit
            // the titles are 0 and 1, while itemIndexes_ holds 0 and 2.
            if (item.kind != MenuItem::Kind::command || item.title.empty()) {
                continue;
            }
            auto label = std::make_shared<Label>(item.title);
            // The application's own menu comes first and reads in bold, as menu bars show it.
            const bool first = titles_.empty();
            label->setFont(
                Font::system(titleFontSize, first ? Font::Weight::semibold : Font::Weight::regular));
            label->setAlignment(TextAlignment::center);
            label->setMaximumNumberOfLines(1);
            addSubview(label);
            AccessibilityElement element;
            element.traits = accessibility::button;
            element.label = item.title;
            element.identifier = "menu-bar-" + item.title;
            // The position this label is about to take in titles_, not the item index `i`;
            // openMenu expects the former.
            const std::size_t index = titles_.size();
            element.activate = [this, index] { openMenu(index); };
            setAccessibilityElement(*label, element);
            titles_.push_back(std::move(label));
            itemIndexes_.push_back(i);
            if (item.submenu) {
                // The highlight goes when the menu closes, whoever closed it.
                std::weak_ptr<View> weak = weak_from_this();
                // The submenu may outlive the bar, hence the weak pointer. It is empty unless a
                // shared_ptr already owns the bar when setMenu runs, and the highlight would then
                // stay. A callback set earlier is kept and runs first.
                item.submenu->menuDidClose = [weak, index, previous = item.submenu->menuDidClose] {
                    if (previous)
                        previous();
                    // Comparing the index keeps a menu that closes late from clearing the
                    // highlight of another title opened since.
                    if (auto self = std::static_pointer_cast<MenuBarView>(weak.lock());
                        self && self->open_ == index) {
                        self->open_.reset();
                        self->setNeedsDisplay();
                    }
                };
            }
        }
    }
    restyle();
    setNeedsLayout();
    setNeedsDisplay();
}

// Must add up as layout() does. Titles measuring 30.2 and 25 take 31 + 16 and 25 + 16, and the
// extra 8 is split between the two ends: 96 in all.
double MenuBarView::fittingWidth() const {
    double width = titlePadding;
    for (const auto& title : titles_) {
        width += std::ceil(Label::measure(title->stringValue(), title->font()).width) + 2 * titlePadding;
    }
    return titles_.empty() ? 0 : width;
}

std::vector<graphics::Rect> MenuBarView::titleFrames() const {
    std::vector<graphics::Rect> frames;
    for (const auto& title : titles_) {
        frames.push_back(title->frame());
    }
    return frames;
}

void MenuBarView::layout() {
    const auto b = bounds();
    double x = titlePadding / 2;
    for (const auto& title : titles_) {
        const double width =
            std::ceil(Label::measure(title->stringValue(), title->font()).width) + 2 * titlePadding;
        // Frames touch, with the padding inside them, so no dead gap lies between titles. In a bar
        // 28 high, y is (28 - 22) / 2 = 3.
        title->setFrame({x, std::round((b.size.height - highlightHeight) / 2), width, highlightHeight});
        x += width;
    }
}

// Reads the frames layout() set, so it is meaningful only after a layout. Titles covering x 4 to
// 92 and y 3 to 25 give origin (2, 1) and size 92 by 26.
graphics::Rect MenuBarView::plateFrame() const {
    if (titles_.empty()) {
        return {};
    }
    graphics::Rect frame = titles_.front()->frame();
    for (const auto& title : titles_) {
        frame = frame.unionWith(title->frame());
    }
    return {frame.origin.x - 2, frame.origin.y - 2, frame.size.width + 4, frame.size.height + 4};
}

void MenuBarView::draw(GraphicsContext& context) {
    if (plate_ && !titles_.empty()) {
        context.fillRoundedRect(plateFrame(), 7, plateColor(dark_));
    }
    // Painted after the plate so that the highlight lies on top of it.
    if (open_ && *open_ < titles_.size()) {
        context.fillRoundedRect(titles_[*open_]->frame(), 5, highlightColor(dark_));
    }
}

void MenuBarView::setDark(bool dark) {
    if (dark != dark_) {
        dark_ = dark;
        // Labels keep their own colour and must be told; the plate and highlight read dark_ when
        // drawn.
        restyle();
        setNeedsDisplay();
    }
}

void MenuBarView::setLegibilityPlate(bool plate) {
    if (plate != plate_) {
        plate_ = plate;
        setNeedsDisplay();
    }
}

void MenuBarView::restyle() {
    for (auto& title : titles_) {
        title->setTextColor(titleColor(dark_));
    }
}

std::optional<std::size_t> MenuBarView::titleAt(graphics::Point p) const {
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        if (titles_[i]->frame().contains(p)) {
            return i;
        }
    }
    return std::nullopt;
}

View* MenuBarView::hitTest(graphics::Point pointInSuperview) {
    if (isHidden() || !frame().contains(pointInSuperview)) {
        return nullptr;
    }
    // Only the titles take presses; between them the title bar beneath moves the window.
    const graphics::Point p{pointInSuperview.x - frame().origin.x, pointInSuperview.y - frame().origin.y};
    // Returns the bar and not the label, so that the press reaches mouseDown below.
    return titleAt(p) ? this : nullptr;
}

void MenuBarView::mouseDown(const Event& event) {
    if (auto index = titleAt(convertPoint(event.locationInWindow, nullptr))) {
        openMenu(*index);
    }
}

bool MenuBarView::openMenu(std::size_t index) {
    // The menu's items may have shrunk since setMenu read them, so the stored item index is
    // checked again.
    if (!menu_ || index >= titles_.size() || itemIndexes_[index] >= menu_->items.size()) {
        return false;
    }
    // This shared_ptr keeps the submenu alive should its menuWillOpen replace the parent's items
    // while it opens.
    auto submenu = menu_->items[itemIndexes_[index]].submenu;
    if (!submenu) {
        return false;
    }
    // Marked before the popup, which returns without waiting; the close callback clears it later.
    open_ = index;
    setNeedsDisplay();
    const auto title = titles_[index]->frame();
    // Two points below the title, in the bar's coordinates: a title at y 3 and 22 high opens its
    // menu at y 27.
    submenu->popUp({title.origin.x, title.origin.y + title.size.height + 2}, this);
    return true;
}

} // namespace platform::ui
