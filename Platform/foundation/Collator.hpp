#pragma once

#include "Platform/foundation/Locale.hpp"

#include <memory>
#include <string_view>

namespace platform::foundation {

/// Orders texts as a reader of a locale expects (ICU's collation): "Äpfel" before "Zebra" in
/// German, after it in Swedish. The strength says which differences count: at `primary` only base
/// letters, at `secondary` accents too, at `tertiary` case as well. Texts are UTF-8; bytes that
/// are not become U+FFFD. When ICU has no collator for the locale, texts compare by their bytes.
/// One collator is not to be used on two threads at once.
class Collator {
public:
    enum class Strength { primary, secondary, tertiary };

    explicit Collator(const Locale& locale = Locale::current(), Strength strength = Strength::tertiary);
    ~Collator();
    Collator(Collator&&) noexcept;
    Collator& operator=(Collator&&) noexcept;

    /// Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::foundation
