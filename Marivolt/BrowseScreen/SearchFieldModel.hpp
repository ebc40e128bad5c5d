#pragma once

// The state a search field shares with its owner: the typed text (written by the field on every
// edit), the completions to offer (written by the owner) and the completion marked by the arrow
// keys or the pointer. A completion is identified by its text. Main thread only.

#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class SearchFieldModel : public platform::reactive::ObservableObject {
public:
    static std::shared_ptr<SearchFieldModel> make(std::string text = {},
                                                  std::vector<std::string> suggestions = {}) {
        return std::make_shared<SearchFieldModel>(std::move(text), std::move(suggestions));
    }
    SearchFieldModel(std::string text, std::vector<std::string> suggestions)
        : string(*this, std::move(text)), suggestions(*this, std::move(suggestions)) {}

    platform::reactive::Published<std::string> string;
    platform::reactive::Published<std::vector<std::string>> suggestions;
    platform::reactive::Published<std::optional<std::string>> highlightedSuggestion{*this, std::nullopt};
};

} // namespace marivolt
