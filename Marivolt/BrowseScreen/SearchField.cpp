/*
 * Joins a text field, a clear button and a floating panel of completions over one shared model.
 * Typed text goes from the text field into the model's string, suggestions come back through the
 * model and open or close the panel, and arrow keys and pointer meet in the model's highlight.
 * isActive_ is the shared switch: focus, typing, arriving suggestions and the end of an edit each
 * set it, the latest wins, and updateCompletionWindow has to run after it changes. Enter and a
 * picked row put their text in the field first and then end the edit, which is where submitting
 * happens.
 */
#include "Marivolt/BrowseScreen/SearchField.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/ButtonImage.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <algorithm>

namespace marivolt {

namespace ui = platform::ui;
namespace gfx = platform::graphics;

namespace {

constexpr double kFontSize = 13;
constexpr SearchCompletionView::Metrics kCompletionMetrics{21.0, 9.0, 5.0, 5.0};

bool appearanceIsDark() {
    auto source = platform::system::AppearanceSource::shared();
    return source && source->current().dark;
}

std::shared_ptr<const gfx::Image> symbol(const char* name, int pixels, bool dark) {
    return platform::declarative::symbols::render(name, pixels,
                                                  ui::systemColor(ui::SystemColor::secondaryLabel, dark));
}

} // namespace

std::shared_ptr<ui::Panel> makeSearchCompletionWindow() {
    auto panel = ui::Panel::make({}, ui::StyleMask::borderless);
    // The panel must not become key, or opening it would take the keyboard from the text field
    // being typed in. The clear, non-opaque background leaves the area outside the list's rounded
    // corners empty.
    panel->setBecomesKey(false);
    panel->setOpaque(false);
    panel->setBackgroundColor(gfx::Color::clear());
    panel->setHasShadow(true);
    return panel;
}

std::shared_ptr<SearchField> SearchField::make(std::shared_ptr<SearchFieldModel> model) {
    std::shared_ptr<SearchField> field(new SearchField(std::move(model)));
    field->setUp();
    return field;
}

SearchField::SearchField(std::shared_ptr<SearchFieldModel> model)
    : model_(std::move(model)), textField_(std::make_shared<ui::TextField>()),
      searchIcon_(std::make_shared<ui::ImageView>()), clearButton_(std::make_shared<ui::Button>()),
      backgroundView_(std::make_shared<pelwarn::NSBackgroundView>()),
      searchCompletionWindow_(makeSearchCompletionWindow()) {}

SearchField::~SearchField() {
    if (dismissEventMonitor_ && ui::Application::exists()) {
        ui::Application::shared().removeMonitor(*dismissEventMonitor_);
    }
    if (resignObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(*resignObserver_);
    }
    textField_->onChange = nullptr;
    textField_->onFocusChange = nullptr;
    textField_->onEndEditing = nullptr;
    textField_->onCommand = nullptr;
    if (auto parent = searchCompletionWindow_->parentWindow()) {
        parent->removeChildWindow(*searchCompletionWindow_);
    }
    searchCompletionWindow_->orderOut();
}

void SearchField::setUp() {
    // The field owns its child views and they own these closures, so the captures are weak; strong
    // ones would form a cycle and the field would never be destroyed.
    std::weak_ptr<SearchField> weak = std::static_pointer_cast<SearchField>(shared_from_this());
    const bool dark = appearanceIsDark();

    // Comes first because the callbacks set below reach updateCompletionWindow, which uses
    // hostingView_.
    makeCompletionList();

    backgroundView_->roundedCorners = ui::Layer::CornerMask::allCorners;
    backgroundView_->cornerRadius = cornerRadius;
    backgroundView_->continuousCorners = true;
    backgroundView_->borderWidth = 0.5;
    backgroundView_->borderColor = gfx::Color::sRGB(1, 1, 1, 0.05);
    backgroundView_->setBackgroundColor(gfx::Color::sRGB(1, 1, 1, 0.05));
    backgroundView_->layer()->setBlendMode(ui::BlendMode::plusLighter);
    backgroundView_->updateLayer();
    addSubview(backgroundView_);

    textField_->setBorderedAndFilled(false);
    textField_->setFontPointSize(kFontSize);
    textField_->setPlaceholderString("Search");
    textField_->setSearchFieldAccessibility("Search");
    textField_->onChange = [weak](const std::string&) {
        if (auto self = weak.lock()) {
            self->controlTextDidChange();
        }
    };
    textField_->onFocusChange = [weak](bool focused) {
        if (auto self = weak.lock()) {
            self->isActive_ = focused;
            self->updateCompletionWindow();
        }
    };
    textField_->onEndEditing = [weak](ui::TextField::EndEditingReason) {
        if (auto self = weak.lock()) {
            self->controlTextDidEndEditing();
        }
    };
    textField_->onCommand = [weak](const std::string& command) {
        auto self = weak.lock();
        return self && self->doCommand(command);
    };
    addSubview(textField_);

    searchIcon_->setImage(symbol("magnifyingglass", 30, dark));
    searchIcon_->setImageScaling(ui::ImageView::Scaling::proportionallyUpOrDown);
    searchIcon_->accessibilityLabel = "Search";
    addSubview(searchIcon_);

    // The clear button never takes the focus, so a click on it leaves the edit running.
    clearButton_->setBordered(false);
    clearButton_->accessibilityLabel = "Clear";
    ui::setTakesFocusOnClick(*clearButton_, false);
    if (auto image = symbol("xmark.circle.fill", 32, dark)) {
        ui::setButtonImage(*clearButton_, *image, {16, 16});
    }
    clearButton_->action = [weak] {
        if (auto self = weak.lock()) {
            self->clear();
        }
    };
    clearButton_->setHidden(true);
    clearButton_->setAlphaValue(0);
    addSubview(clearButton_);

    // Escape while the field is active ends the edit; every event is handed back.
    if (ui::Application::exists()) {
        dismissEventMonitor_ = ui::Application::shared().addLocalMonitorForEvents(
            ui::Application::eventMask(ui::Event::Type::keyDown),
            [weak](const ui::Event& event) -> std::optional<ui::Event> {
                auto self = weak.lock();
                if (self && event.keyCode == ui::KeyCode::escape && self->isActive_) {
                    self->textField_->resignKeyboardFocus();
                }
                return event;
            });
    }
    bindModel();
}

void SearchField::makeCompletionList() {
    // A list stays bound to the model it was made with, so setModel calls this again for a new
    // one. hostingView_ and the panel's content are replaced together, since the panel's height is
    // taken from hostingView_.
    std::weak_ptr<SearchField> weak = std::static_pointer_cast<SearchField>(shared_from_this());
    // The panel's list, over the same model; a click on a row takes that suggestion.
    hostingView_ =
        SearchCompletionView::make(model_, kCompletionMetrics, false, [weak](const std::string& s) {
            if (auto self = weak.lock()) {
                self->pickSuggestion(s);
            }
        });
    hostingView_->setDark(appearanceIsDark());
    hostingView_->setAutoresizingMask(View::widthSizable | View::heightSizable);
    hostingView_->onContentChange = [weak] {
        if (auto self = weak.lock()) {
            self->fitPanelHeight();
        }
    };
    searchCompletionWindow_->setContentView(hostingView_);
}

void SearchField::setModel(std::shared_ptr<SearchFieldModel> model) {
    if (!model || model == model_) {
        return;
    }
    // The old owner's suggestions no longer reach the field, nor its list the panel.
    cancellables_.clear();
    // bindModel adds an observer each time, so the old one has to go first; otherwise its token
    // would be overwritten and it would stay registered.
    if (resignObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(*resignObserver_);
        resignObserver_.reset();
    }
    model_ = std::move(model);
    textField_->setStringValue(model_->string.get());
    setClearButtonVisible(!model_->string.get().empty());
    makeCompletionList();
    // With isActive_ off, updateCompletionWindow closes a panel still open for the old model.
    // bindModel comes last, so suggestions of the new model find the new list in place.
    isActive_ = false;
    updateCompletionWindow();
    bindModel();
}

void SearchField::bindModel() {
    std::weak_ptr<SearchField> weak = std::static_pointer_cast<SearchField>(shared_from_this());
    cancellables_.push_back(model_->suggestions.publisher()
                                .receiveOn(platform::core::MainExecutor::shared())
                                .sink([weak](const std::vector<std::string>& suggestions) {
                                    if (auto self = weak.lock()) {
                                        // Suggestions set the activity by themselves: a non-empty
                                        // list activates the field, and an empty one makes it
                                        // inactive even with text in it. Delivery goes through the
                                        // main executor because this touches windows.
                                        self->isActive_ = !suggestions.empty();
                                        self->updateCompletionWindow();
                                    }
                                }));
    resignObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(ui::Application::willResignActiveNotification), std::nullopt, nullptr,
        [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock(); self && self->isActive_) {
                self->endEditingInWindow();
            }
        });
}

void SearchField::setPlaceholderString(std::optional<std::string> placeholder) {
    placeholderString_ = std::move(placeholder);
    textField_->setPlaceholderString(placeholderString_.value_or("Search"));
}

void SearchField::setRightToLeft(bool rightToLeft) {
    rightToLeft_ = rightToLeft;
    setNeedsLayout();
    layout();
}

void SearchField::layout() {
    // For a size of 200 by 28 the icon spans x 8 to 24, the text 30 to 178 and the button 178 to
    // 194. Centring puts the icon at y 6.5 and the button at y 6. A field too narrow for all three
    // gets a text width of 0.
    const auto size = bounds().size;
    const double w = size.width, h = size.height;
    backgroundView_->setFrame({{0, 0}, size});
    gfx::Rect icon{8, (h - 15) / 2, 16, 15};
    gfx::Rect clearRect{w - 16 - 6, (h - 16) / 2, 16, 16};
    double textX = icon.origin.x + icon.size.width + 6;
    gfx::Rect text{textX, 0, std::max(0.0, clearRect.origin.x - textX), h};
    // Mirroring keeps each width and turns the left edge into w - (x + width): at a width of 200
    // the icon moves from 8 to 176, the text from 30 to 22 and the button from 178 to 6.
    if (rightToLeft_) {
        for (auto* r : {&icon, &text, &clearRect}) {
            r->origin.x = w - (r->origin.x + r->size.width);
        }
    }
    searchIcon_->setFrame(icon);
    textField_->setFrame(text);
    clearButton_->setFrame(clearRect);
}

ui::View* SearchField::hitTest(gfx::Point pointInSuperview) {
    auto* hit = View::hitTest(pointInSuperview);
    if (!hit || !superview()) {
        return nullptr;
    }
    auto local = convertPoint(pointInSuperview, superview());
    // An inactive field takes a click anywhere in its bounds itself, so that mouseUp can focus the
    // text. Once it is active, the subviews get their own clicks. Because the button is not
    // reached while inactive, the mouse handlers test its frame by hand.
    if (!isActive_ && local.x >= 0 && local.y >= 0 && local.x < bounds().width() &&
        local.y < bounds().height()) {
        return this;
    }
    return hit;
}

void SearchField::mouseDown(const ui::Event& event) {
    auto local = convertPoint(event.locationInWindow, nullptr);
    auto f = clearButton_->frame();
    bool inClear = local.x >= f.origin.x && local.y >= f.origin.y && local.x < f.origin.x + f.size.width &&
                   local.y < f.origin.y + f.size.height;
    if (!inClear) {
        View::mouseDown(event);
    }
}

void SearchField::mouseUp(const ui::Event& event) {
    auto local = convertPoint(event.locationInWindow, nullptr);
    auto f = clearButton_->frame();
    // A hidden button keeps its frame, so without the first condition a click at its place in an
    // empty field would count as a clear.
    bool inClear = !clearButton_->isHidden() && local.x >= f.origin.x && local.y >= f.origin.y &&
                   local.x < f.origin.x + f.size.width && local.y < f.origin.y + f.size.height;
    if (!isActive_) {
        focusTextField();
    }
    if (inClear) {
        textField_->setStringValue("");
        setClearButtonVisible(false);
        if (!isActive_) {
            focusTextField();
        }
        isActive_ = false;
        updateCompletionWindow();
    }
}

void SearchField::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    if (accessor) {
        accessor(*this);
    }
}

void SearchField::focusTextField() {
    if (window()) {
        textField_->syncWidget();
        textField_->takeKeyboardFocus();
    }
}

void SearchField::endEditingInWindow() {
    if (window()) {
        textField_->resignKeyboardFocus();
    }
}

void SearchField::clear() {
    textField_->setStringValue("");
    setClearButtonVisible(false);
    if (!isActive_) {
        focusTextField();
    }
    // Turned off although the text field may have the focus, so that the panel closes; the next
    // typed character turns it on again in controlTextDidChange.
    isActive_ = false;
    updateCompletionWindow();
}

void SearchField::reset() {
    model_->string = std::string();
    model_->suggestions = std::vector<std::string>{};
    // The text is emptied before the focus is given up, because the end of an edit runs submit,
    // and submit does not report an empty text.
    textField_->setStringValue("");
    textField_->resignKeyboardFocus();
    setClearButtonVisible(false);
}

void SearchField::updateModelString() {
    model_->string = textField_->stringValue();
}

void SearchField::submit() {
    auto text = textField_->stringValue();
    if (!text.empty() && onSubmit) {
        onSubmit(text);
    }
    isActive_ = false;
    updateCompletionWindow();
}

// The highlight is a text looked up in the current list. For "sea", "seal", "season", no highlight
// goes to "sea", "sea" goes to "seal", and "season" stays, as there is no wrapping. A highlight
// missing from the list starts again at the first entry.
void SearchField::highlightNextSuggestion() {
    const auto suggestions = model_->suggestions.get();
    const auto current = model_->highlightedSuggestion.get();
    std::optional<std::string> next;
    if (suggestions.empty()) {
        next = std::nullopt;
    } else if (!current) {
        next = suggestions.front();
    } else if (auto it = std::find(suggestions.begin(), suggestions.end(), *current);
               it != suggestions.end()) {
        next = std::next(it) != suggestions.end() ? *std::next(it) : *it;
    } else {
        next = suggestions.front();
    }
    if (next != current) {
        model_->highlightedSuggestion = next;
    }
}

void SearchField::highlightPreviousSuggestion() {
    const auto suggestions = model_->suggestions.get();
    const auto current = model_->highlightedSuggestion.get();
    if (suggestions.empty()) {
        if (current) {
            model_->highlightedSuggestion = std::nullopt;
        }
        return;
    }
    if (!current) {
        return;
    }
    auto it = std::find(suggestions.begin(), suggestions.end(), *current);
    if (it == suggestions.end()) {
        return;
    }
    // Moving up from the first entry clears the highlight, so Enter then submits the text in the
    // field instead of a suggestion.
    model_->highlightedSuggestion =
        it == suggestions.begin() ? std::optional<std::string>() : std::optional<std::string>(*std::prev(it));
}

// Changes the height alone. Screen y grows downwards, so the top edge stays under the field and
// the panel grows at the bottom. A hidden panel is skipped, because updateCompletionWindow sizes
// it on opening.
void SearchField::fitPanelHeight() {
    if (!searchCompletionWindow_->isVisible()) {
        return;
    }
    auto frame = searchCompletionWindow_->frame();
    frame.size.height = hostingView_->listHeight();
    searchCompletionWindow_->setFrame(frame);
}

void SearchField::updateCompletionWindow() {
    // Closing is decided before the window is asked for, so it also works when the field is in no
    // window.
    if (!isActive_ || model_->suggestions.get().empty()) {
        searchCompletionWindow_->orderOut();
        return;
    }
    auto* win = window();
    if (!win || !superview()) {
        return;
    }
    if (!searchCompletionWindow_->parentWindow()) {
        auto parent = std::static_pointer_cast<ui::Window>(win->shared_from_this());
        parent->addChildWindow(searchCompletionWindow_);
    }
    // The field in screen coordinates (y grows downwards): the panel hangs below its bottom edge.
    auto inWindow = convertRectToWindow(bounds());
    // A window at (100, 50) with the field at (20, 10), 200 by 28, puts the panel at x 120 and y
    // 88 + panelGap, 200 wide; three suggestions make it 3 * 21 + 2 * 5 = 73 high.
    auto windowFrame = win->frame();
    gfx::Rect screen{windowFrame.origin.x + inWindow.origin.x, windowFrame.origin.y + inWindow.origin.y,
                     inWindow.size.width, inWindow.size.height};
    hostingView_->setDark(appearanceIsDark());
    double height = hostingView_->listHeight();
    searchCompletionWindow_->setFrame(
        {screen.origin.x, screen.origin.y + screen.size.height + panelGap, screen.size.width, height});
    searchCompletionWindow_->orderFront();
}

// mouseUp asks for the hidden flag, so the flag has to change along with the opacity.
void SearchField::setClearButtonVisible(bool visible) {
    if (visible) {
        clearButton_->setHidden(false);
        clearButton_->setAlphaValue(1.0);
    } else {
        clearButton_->setAlphaValue(0);
        clearButton_->setHidden(true);
    }
}

void SearchField::controlTextDidChange() {
    // Dropped first, or Enter after further typing would replace the new text with the old
    // suggestion.
    if (model_->highlightedSuggestion.get()) {
        model_->highlightedSuggestion = std::nullopt;
    }
    const bool hasText = !textField_->stringValue().empty();
    isActive_ = hasText;
    setClearButtonVisible(hasText);
    updateCompletionWindow();
    // Written last, so whatever reacts to the new string finds the activity and the button already
    // set. The panel was updated above with the suggestions the model held until now.
    model_->string = textField_->stringValue();
}

void SearchField::controlTextDidEndEditing() {
    isActive_ = false;
    updateCompletionWindow();
    submit();
}

bool SearchField::doCommand(const std::string& command) {
    if (command == "cancelOperation:") {
        endEditingInWindow();
        return true;
    }
    if (command == "insertNewline:") {
        // Enter in an empty field is left to the text field; no edit is ended here.
        if (textField_->stringValue().empty()) {
            return false;
        }
        if (auto highlighted = model_->highlightedSuggestion.get()) {
            // The highlighted text has to be in place before the edit ends, because submit reads
            // the text field.
            textField_->setStringValue(*highlighted);
        }
        endEditingInWindow();
        return true;
    }
    if (command == "moveDown:") {
        highlightNextSuggestion();
        return true;
    }
    if (command == "moveUp:") {
        highlightPreviousSuggestion();
        return true;
    }
    return false;
}

void SearchField::pickSuggestion(const std::string& suggestion) {
    textField_->setStringValue(suggestion);
    endEditingInWindow();
}

} // namespace marivolt
