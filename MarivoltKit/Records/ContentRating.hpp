#pragma once

#include "Platform/foundation/Json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// How much nudity, sexual or violent content a wallpaper holds, from the mildest to the strongest.
// Records keep the raw identifier in "contentRating". The case `explicit` is `explicit_` here (a
// C++ keyword); its raw identifier stays "explicit".
class ContentRating {
public:
    enum Value { none, mild, explicit_ };

    constexpr ContentRating(Value value) : value_(value) {}
    static std::optional<ContentRating> fromRawValue(std::string_view rawValue);
    static const std::vector<ContentRating>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    std::string displayName() const;
    std::string descriptionText() const;

    // JSON: the raw identifier as one string; any other string fails with JsonError.
    platform::foundation::Json toJSON() const { return rawValue(); }
    static ContentRating fromJSON(const platform::foundation::Json& json);

    bool operator==(const ContentRating&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::ContentRating> {
    std::size_t operator()(const marivolt::ContentRating& rating) const noexcept {
        return std::hash<std::string>()(rating.rawValue());
    }
};
