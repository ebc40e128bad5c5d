/*
 * Compares UTF-8 texts with an ICU collator that the constructor creates and sets to the wanted
 * strength. The collator may be absent, and compare then orders by bytes, so construction does not
 * report a missing locale.
 */
#include "Platform/foundation/Collator.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform::foundation {

struct Collator::Impl {
    std::unique_ptr<icu::Collator> collator;
};

Collator::Collator(const Locale& locale, Strength strength) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale.identifier().c_str()), status));
    // Warnings, such as ICU using its default rules for a locale without its own, do not count as
    // failure and keep the collator.
    if (U_FAILURE(status)) {
        impl_->collator.reset();
        return;
    }
    switch (strength) {
    case Strength::primary:
        impl_->collator->setStrength(icu::Collator::PRIMARY);
        break;
    case Strength::secondary:
        impl_->collator->setStrength(icu::Collator::SECONDARY);
        break;
    case Strength::tertiary:
        impl_->collator->setStrength(icu::Collator::TERTIARY);
        break;
    }
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

// A moved-from object has no impl_ and also compares by bytes. ICU works on UTF-16, so both texts
// are converted on each call.
int Collator::compare(std::string_view a, std::string_view b) const {
    if (!impl_ || !impl_->collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = impl_->collator->compare(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size()))),
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size()))), status);
    if (U_FAILURE(status))
        return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace platform::foundation
