#pragma once

// The browse screen's toolbar search: the text of its search field, the keyword completions
// offered while the user types (asked of the catalog 250 ms after the last keystroke), and what a
// submitted search does: the screen's own search action, or else a search route on the router.
// Every submitted text is marked in lastSubmittedSearchText() first, so the browse data source can
// tell a typed search from one that came by a link. Main thread only.

#include "Marivolt/BrowseScreen/SearchFieldModel.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Cancellable.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marivolt {

class Router;

class BrowserSearchableModifier : public std::enable_shared_from_this<BrowserSearchableModifier> {
public:
    using SearchAction = std::function<void(const std::string&)>;
    // The completions of a trimmed text (at most `limit`).
    using SuggestionQuery = std::function<platform::core::Task<std::vector<std::string>>(std::string, int)>;

    struct Dependencies {
        std::shared_ptr<Router> router;
        SuggestionQuery suggestions;
        platform::core::Clock* clock = nullptr;
        // The services container's router and catalog manager's keywords, on the default clock.
        static Dependencies standard();
    };

    static constexpr int suggestionLimit = 10;
    static constexpr std::chrono::milliseconds suggestionDelay{250};
    static constexpr const char* prompt = "Search marivolts";

    // `searchText` starts the field; `onSearch` empty routes searches through the router.
    static std::shared_ptr<BrowserSearchableModifier>
    make(bool isInSearchResults, SearchAction onSearch, std::string searchText,
         Dependencies dependencies = Dependencies::standard());
    ~BrowserSearchableModifier();

    // The field's state: `string` is the search text, `suggestions` the completions.
    const std::shared_ptr<SearchFieldModel>& model() const { return model_; }
    bool isInSearchResults() const { return isInSearchResults_; }
    void setIsInSearchResults(bool inResults) { isInSearchResults_ = inResults; }
    void setOnSearch(SearchAction action) { onSearch_ = std::move(action); }

    // Return in the field: hands the trimmed text on (see the header comment).
    void submit();
    // What the field reports when it ends an edit with `text` (a picked completion included):
    // the text becomes the search text, the completions end (the pending query is cancelled and
    // the list emptied, so the panel stays closed over the results until the next edit), then it
    // is submitted.
    void submitFromField(const std::string& text);

private:
    BrowserSearchableModifier(bool isInSearchResults, SearchAction onSearch, std::string searchText,
                              Dependencies dependencies);
    void bind();
    void textChanged(const std::string& oldText, const std::string& newText);
    void restartSuggestions();
    static platform::core::Task<void> loadSuggestions(std::weak_ptr<BrowserSearchableModifier> self,
                                                      std::string text, SuggestionQuery query,
                                                      platform::core::Clock* clock);

    bool isInSearchResults_;
    SearchAction onSearch_;
    Dependencies dependencies_;
    std::shared_ptr<SearchFieldModel> model_;
    std::string lastText_;
    platform::reactive::AnyCancellable textSubscription_;
    platform::core::TaskHandle<void> suggestionTask_;
};

// Trims white space and line breaks at both ends.
std::string trimmedSearchText(const std::string& text);

} // namespace marivolt

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The modifier applied to a screen: its search field (the prompt "Search marivolts") in the
// window's toolbar, bound to the modifier's text and completions; Return, a picked completion
// and a finished edit submit through it.
platform::declarative::AnyView browserSearchable(platform::declarative::AnyView content,
                                                 std::shared_ptr<BrowserSearchableModifier> modifier);
// The same with the screen's own toolbar items before the field (the window shows one toolbar).
platform::declarative::AnyView
browserSearchable(platform::declarative::AnyView content, std::shared_ptr<BrowserSearchableModifier> modifier,
                  std::vector<platform::declarative::ToolbarItem> leadingItems);

} // namespace marivolt
