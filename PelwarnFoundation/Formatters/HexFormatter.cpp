/*
 * Converts between field text and six-digit hexadecimal strings; isPartialStringValid checks the
 * text during typing and stringForObjectValue checks it for display, both against one character
 * set.
 */
#include "PelwarnFoundation/Formatters/HexFormatter.hpp"

namespace pelwarn {

const HexFormatter& HexFormatter::shared() {
    // Built on the first call; the language makes this initialisation safe between threads.
    static const HexFormatter instance;
    return instance;
}

HexFormatter::HexFormatter() : hexCharacterSet_("0123456789ABCDEFabcdef") {}

bool HexFormatter::allInSet(std::string_view text) const {
    // Every member of the set is one byte, so any byte outside it (a multi-byte character
    // included) fails the test.
    return text.find_first_not_of(hexCharacterSet_) == std::string_view::npos;
}

bool HexFormatter::getObjectValue(std::string* object, std::string_view string, std::string*) const {
    if (string.find('#') != std::string_view::npos && !string.empty()) {
        string.remove_prefix(1);
    }
    if (object) {
        *object = std::string(string);
    }
    return true;
}

std::optional<std::string> HexFormatter::stringForObjectValue(const std::optional<AnyValue>& object) const {
    if (!object) {
        return std::nullopt;
    }
    const std::string* text = object->get<std::string>();
    // The null test must come first, because the other tests read through text.
    if (!text || text->size() != 6 || !allInSet(*text)) {
        return std::nullopt;
    }
    return *text;
}

bool HexFormatter::isPartialStringValid(std::string_view partial, std::string*, std::string*) const {
    // Shorter texts, the empty one included, must pass, or the digits could not be typed one at a
    // time.
    return partial.size() <= 6 && allInSet(partial);
}

} // namespace pelwarn
