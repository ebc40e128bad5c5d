/*
 * Follows the text of a search field model, keeps one delayed keyword query going for the latest
 * text, and turns a submission into a callback or a route change. An edit runs from the model
 * through bind's subscription to textChanged and then restartSuggestions. A submission from the
 * field enters at submitFromField, which ends the completions before submit decides where the text
 * goes. The subscription, the query task and the field's callback hold the modifier weakly, so its
 * owner alone decides how long it lives.
 */
#include "Marivolt/BrowseScreen/BrowserSearchableModifier.hpp"

#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/core/MainExecutor.hpp"

#include "Platform/foundation/UnicodeProperties.hpp"

namespace marivolt {

using platform::core::Task;

std::string trimmedSearchText(const std::string& text) {
    namespace fd = platform::foundation;
    // Trimming works on Unicode scalars, not bytes, so white space that takes several bytes in
    // UTF-8 is recognised too.
    auto scalars = fd::unicodeScalarsReplacingInvalid(text);
    std::size_t begin = 0, end = scalars.size();
    // For two spaces, "sea" and one space, begin stops at 2 and end at 5, which leaves three
    // scalars. For white space alone begin reaches end, the second loop does not run and the
    // result is empty.
    while (begin < end && fd::unicode::isWhiteSpace(scalars[begin])) {
        ++begin;
    }
    while (end > begin && fd::unicode::isWhiteSpace(scalars[end - 1])) {
        --end;
    }
    // Untrimmed text is returned byte for byte, invalid UTF-8 included; on the path below, invalid
    // sequences come out replaced.
    if (begin == 0 && end == scalars.size()) {
        return text;
    }
    return fd::utf8Encoded(std::u32string_view(scalars).substr(begin, end - begin));
}

BrowserSearchableModifier::Dependencies BrowserSearchableModifier::Dependencies::standard() {
    Dependencies dependencies;
    dependencies.clock = &platform::core::defaultClock();
    // Without a services container the router and the query stay empty; submit and loadSuggestions
    // both test for that.
    if (const auto& services = AppServices::shared()) {
        dependencies.router = services->router();
        std::weak_ptr<CatalogManager> manager = services->catalogManager();
        // The closure must outlive the coroutine it starts, since the captured pointer lives in
        // the closure; loadSuggestions ensures this by keeping the query as a by-value parameter.
        // The lock holds the manager until the keywords arrive.
        dependencies.suggestions = [manager](std::string text, int limit) -> Task<std::vector<std::string>> {
            auto held = manager.lock();
            if (!held) {
                co_return std::vector<std::string>{};
            }
            co_return co_await held->searchKeywords(std::move(text), limit);
        };
    }
    return dependencies;
}

std::shared_ptr<BrowserSearchableModifier> BrowserSearchableModifier::make(bool isInSearchResults,
                                                                           SearchAction onSearch,
                                                                           std::string searchText,
                                                                           Dependencies dependencies) {
    std::shared_ptr<BrowserSearchableModifier> modifier(new BrowserSearchableModifier(
        isInSearchResults, std::move(onSearch), std::move(searchText), std::move(dependencies)));
    // bind cannot move into the constructor: weak_from_this gives an empty pointer until a
    // shared_ptr owns the object.
    modifier->bind();
    return modifier;
}

// Members are initialized in declaration order, so model_ reads searchText before lastText_ moves
// it away. Keep model_ declared before lastText_.
BrowserSearchableModifier::BrowserSearchableModifier(bool isInSearchResults, SearchAction onSearch,
                                                     std::string searchText, Dependencies dependencies)
    : isInSearchResults_(isInSearchResults), onSearch_(std::move(onSearch)),
      dependencies_(std::move(dependencies)), model_(SearchFieldModel::make(searchText)),
      lastText_(std::move(searchText)) {
    // loadSuggestions dereferences the clock, so a null one is replaced here.
    if (!dependencies_.clock) {
        dependencies_.clock = &platform::core::defaultClock();
    }
}

BrowserSearchableModifier::~BrowserSearchableModifier() {
    suggestionTask_.cancel();
}

void BrowserSearchableModifier::bind() {
    std::weak_ptr<BrowserSearchableModifier> weak = weak_from_this();
    // The change handler never sees the initial text; the suggestion task starts for it once.
    textSubscription_ = model_->string.publisher().dropFirst().sink([weak](const std::string& text) {
        auto self = weak.lock();
        // Publishing the same text again must not clear the list or restart the delay.
        if (!self || text == self->lastText_) {
            return;
        }
        // lastText_ has to change before the calls below, because restartSuggestions takes the
        // text to query from it.
        auto old = std::exchange(self->lastText_, text);
        self->textChanged(old, text);
        self->restartSuggestions();
    });
    restartSuggestions();
}

void BrowserSearchableModifier::textChanged(const std::string&, const std::string& newText) {
    // The old completions go at once; otherwise they would stand beside the new text during the
    // delay.
    model_->suggestions = std::vector<std::string>{};
    // Emptying the field on a results screen ends the search without Return, by reporting an empty
    // text.
    if (trimmedSearchText(newText).empty() && isInSearchResults_ && onSearch_) {
        onSearch_("");
    }
}

void BrowserSearchableModifier::restartSuggestions() {
    // Cancelling first leaves one current run at most, so a slow answer for older text cannot
    // overwrite a newer one.
    suggestionTask_.cancel();
    suggestionTask_ = platform::core::spawnOnMain(
        loadSuggestions(weak_from_this(), lastText_, dependencies_.suggestions, dependencies_.clock));
}

Task<void> BrowserSearchableModifier::loadSuggestions(std::weak_ptr<BrowserSearchableModifier> weak,
                                                      std::string text, SuggestionQuery query,
                                                      platform::core::Clock* clock) {
    auto trimmed = trimmedSearchText(text);
    auto write = [&weak](std::vector<std::string> keywords) {
        if (auto self = weak.lock()) {
            self->model_->suggestions = std::move(keywords);
        }
    };
    if (trimmed.empty()) {
        write({});
        co_return;
    }
    std::vector<std::string> keywords;
    bool failed = false;
    try {
        // This wait groups keystrokes: if "s", "se" and "sea" follow within 250 ms of each other,
        // the first two runs are cancelled while waiting and only "sea" is queried.
        co_await platform::core::sleepFor(suggestionDelay, *clock);
        if (!(co_await platform::core::taskIsCancelled()) && query) {
            keywords = co_await query(trimmed, suggestionLimit);
        }
    } catch (...) {
        // A failing query is not reported: the list stays empty.
        failed = true;
    }
    // A cancelled run writes nothing.
    if (!(co_await platform::core::taskIsCancelled())) {
        write(failed ? std::vector<std::string>{} : std::move(keywords));
    }
}

void BrowserSearchableModifier::submitFromField(const std::string& text) {
    // Assigning the text can run bind's handler and start a new query, so this must come before
    // the cancel below.
    if (text != model_->string.get()) {
        model_->string = text;
    }
    // The field shows its panel whenever the list is not empty, focused or not: the completions
    // of the text just submitted (a picked one restarts the query) would come back over the
    // results. A submission ends them until the next edit.
    suggestionTask_.cancel();
    if (!model_->suggestions.get().empty()) {
        model_->suggestions = std::vector<std::string>{};
    }
    submit();
}

void BrowserSearchableModifier::submit() {
    auto text = trimmedSearchText(model_->string.get());
    // Empty text goes to the search action only; it is not marked as submitted and never makes a
    // route.
    if (text.empty()) {
        if (onSearch_) {
            onSearch_("");
        }
        return;
    }
    lastSubmittedSearchText() = text;
    if (onSearch_) {
        onSearch_(text);
        return;
    }
    auto router = dependencies_.router;
    if (!router) {
        return;
    }
    auto route = BrowserRoute::search(text);
    // On a results screen a second search replaces the first, so successive searches do not pile
    // up in the path.
    if (isInSearchResults_) {
        router->replaceTop(route);
        return;
    }
    // The path is edited in a copy and assigned once, so the new route arrives as a single change.
    auto path = router->browserRoute.get();
    path.push_back(route);
    router->browserRoute = path;
    if (router->recordsAnalytics()) {
        if (auto name = route.analyticsName()) {
            pelwarn::Analytics::trackPageView(*name);
        }
    }
}

} // namespace marivolt

#include "Marivolt/BrowseScreen/SearchFieldRepresentable.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView browserSearchable(declarative::AnyView content,
                                       std::shared_ptr<BrowserSearchableModifier> modifier) {
    return browserSearchable(std::move(content), std::move(modifier), {});
}

declarative::AnyView browserSearchable(declarative::AnyView content,
                                       std::shared_ptr<BrowserSearchableModifier> modifier,
                                       std::vector<declarative::ToolbarItem> leadingItems) {
    // The callback does not own the modifier: once its owner lets go, later submissions are
    // dropped. The modifier passed in must not be null, since its model is read here.
    std::weak_ptr<BrowserSearchableModifier> weak = modifier;
    auto field = declarative::AnyView(SearchFieldRepresentable(
                                          modifier->model(),
                                          [weak](const std::string& text) {
                                              if (auto self = weak.lock()) {
                                                  self->submitFromField(text);
                                              }
                                          },
                                          {}, std::string(BrowserSearchableModifier::prompt)))
                     .frame(toolbarSearchFieldFrame());
    leadingItems.push_back(declarative::ToolbarItem{declarative::ToolbarItemPlacement::primaryAction, field});
    return declarative::toolbar(std::move(content), std::move(leadingItems));
}

} // namespace marivolt
