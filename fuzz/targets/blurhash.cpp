// BlurHash texts (artwork placeholders that arrive with records): the first two bytes choose the
// decoded size (1 to 64 pixels a side), the rest is the text. A text decodes exactly when it
// reads; a decoded picture is opaque and of the size asked for, and encodes again to a hash of the
// same component counts.
#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"
#include "fuzz/FuzzSupport.hpp"

using marivolt::DiscoverBlurHash;
using marivolt::DiscoverBlurHashError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2)
        return 0;
    const int width = bytes[0] % 64 + 1;
    const int height = bytes[1] % 64 + 1;
    const std::string_view text = fuzz::text(bytes + 2, size - 2);

    std::optional<DiscoverBlurHash::Components> components;
    try {
        components = DiscoverBlurHash::components(text);
    } catch (const DiscoverBlurHashError& error) {
        fuzz::check(!error.localizedDescription().empty(), "a refusal says why");
    }
    const auto decoded = DiscoverBlurHash::decode(text, width, height);
    fuzz::check(decoded.has_value() == components.has_value(), "a text decodes exactly when it reads");
    if (!decoded)
        return 0;
    fuzz::check(components->colors.size() == std::size_t(components->componentsX * components->componentsY),
                "one colour per component");
    fuzz::check(decoded->size() == std::size_t(width) * std::size_t(height) * 4, "the size asked for");
    for (std::size_t k = 3; k < decoded->size(); k += 4)
        fuzz::check((*decoded)[k] == 255, "opaque");

    const auto again =
        DiscoverBlurHash::encode(*decoded, width, height, components->componentsX, components->componentsY);
    fuzz::check(again.has_value(), "a decoded picture encodes");
    fuzz::check(again->size() == text.size() && (*again)[0] == text[0], "the same component counts");
    return 0;
}
