#pragma once

// A one-line search control: a rounded, faintly lit box holding a magnifying glass, a text field
// and a clear button, with a completion panel that hangs 4 points below it while it is active and
// its model holds suggestions. The control writes what the user types into the model's `string`;
// the owner writes `suggestions`. The arrow keys walk the suggestions, Return or a click takes
// one, and every finished edit reports its non-empty text to `onSubmit`. Main thread only.

#include "Marivolt/BrowseScreen/SearchCompletionView.hpp"
#include "Marivolt/BrowseScreen/SearchFieldModel.hpp"
#include "PelwarnCore/Views/BackgroundViews.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/ImageView.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The completion panel: borderless, transparent, shadowed, and never the key window, so typing
// stays in the field while it shows and after a click on a row.
std::shared_ptr<platform::ui::Panel> makeSearchCompletionWindow();

class SearchField : public platform::ui::View {
public:
    static std::shared_ptr<SearchField> make(std::shared_ptr<SearchFieldModel> model);
    ~SearchField() override;

    static constexpr double cornerRadius = 5.0;
    static constexpr double panelGap = 4.0;

    // Empties the text field and hides the clear button; the model keeps its values.
    void clear();
    // Empties the model's text and suggestions and the text field, and gives up the focus.
    void reset();
    void updateModelString();
    // Hands a non-empty text to onSubmit, then leaves the active state.
    void submit();
    void highlightNextSuggestion();
    void highlightPreviousSuggestion();
    // Shows, places or hides the completion panel.
    void updateCompletionWindow();
    void setClearButtonVisible(bool visible);

    bool isActive() const { return isActive_; }
    void setActive(bool active) { isActive_ = active; }

    const std::shared_ptr<SearchFieldModel>& model() const { return model_; }
    // Another model replaces only the field's own reference (the panel and the suggestion
    // subscription stay with the first one); owners keep one model per field.
    // Another owner's model (a screen that reuses the field of the one before it): the field
    // shows its text, follows its suggestions and lists them; the old model is left alone.
    void setModel(std::shared_ptr<SearchFieldModel> model);
    std::function<void(const std::string&)> onSubmit;
    // Receives the field each time it enters or leaves a window.
    std::function<void(SearchField&)> accessor;
    // A slot for the owner's placeholder (the browse screen's prompt); "Search" when none.
    const std::optional<std::string>& placeholderString() const { return placeholderString_; }
    void setPlaceholderString(std::optional<std::string> placeholder);
    // Mirrors the icon, the text and the clear button (a right-to-left interface).
    void setRightToLeft(bool rightToLeft);

    const std::shared_ptr<platform::ui::TextField>& textField() const { return textField_; }
    const std::shared_ptr<platform::ui::ImageView>& searchIcon() const { return searchIcon_; }
    const std::shared_ptr<platform::ui::Button>& clearButton() const { return clearButton_; }
    const std::shared_ptr<pelwarn::NSBackgroundView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::ui::Panel>& searchCompletionWindow() const {
        return searchCompletionWindow_;
    }
    const std::shared_ptr<SearchCompletionView>& hostingView() const { return hostingView_; }

    void layout() override;
    View* hitTest(platform::graphics::Point pointInSuperview) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void viewDidMoveToWindow() override;

    // The text field's delegate.
    void controlTextDidChange();
    void controlTextDidEndEditing();
    bool doCommand(const std::string& command);

private:
    explicit SearchField(std::shared_ptr<SearchFieldModel> model);
    void setUp();
    void bindModel();
    void makeCompletionList();
    void pickSuggestion(const std::string& suggestion);
    void focusTextField();
    void endEditingInWindow();
    void fitPanelHeight();

    bool isActive_ = false;
    bool rightToLeft_ = false;
    std::optional<std::string> placeholderString_;
    std::shared_ptr<SearchFieldModel> model_;
    std::shared_ptr<platform::ui::TextField> textField_;
    std::shared_ptr<platform::ui::ImageView> searchIcon_;
    std::shared_ptr<platform::ui::Button> clearButton_;
    std::shared_ptr<pelwarn::NSBackgroundView> backgroundView_;
    std::shared_ptr<platform::ui::Panel> searchCompletionWindow_;
    std::shared_ptr<SearchCompletionView> hostingView_;
    std::vector<platform::reactive::AnyCancellable> cancellables_;
    std::optional<platform::foundation::NotificationObserverToken> resignObserver_;
    std::optional<std::uint64_t> dismissEventMonitor_;
};

} // namespace marivolt
