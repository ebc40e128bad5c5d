#pragma once

#include "PelwarnFoundation/Coders/AnyValue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

// The formatter of a text field that holds six hexadecimal digits (a colour without its "#").
class HexFormatter {
public:
    static const HexFormatter& shared();

    HexFormatter();

    // The 22 characters 0-9, A-F and a-f.
    const std::string& hexCharacterSet() const { return hexCharacterSet_; }

    // The object for a field text: the text itself, less its first character when it holds a "#"
    // anywhere. Always succeeds and never sets an error description.
    bool getObjectValue(std::string* object, std::string_view string,
                        std::string* errorDescription = nullptr) const;

    // The field text for an object: the object when it is a string of exactly six characters of
    // the set; nothing otherwise.
    std::optional<std::string> stringForObjectValue(const std::optional<AnyValue>& object) const;

    // Whether a partial text may stand: at most six characters, all of the set. Never proposes a
    // replacement and never sets an error description.
    bool isPartialStringValid(std::string_view partial, std::string* newEditingString = nullptr,
                              std::string* errorDescription = nullptr) const;

private:
    bool allInSet(std::string_view text) const;
    std::string hexCharacterSet_;
};

} // namespace pelwarn
