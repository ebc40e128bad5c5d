// The imported scene's title, poster and thumbnails.
#include "Marivolt/Library/AspectFill.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/SceneImport.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/GradientTextImage.hpp"

#include <cctype>
#include <fstream>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;

// Static, because the constructor calls it to build the base class before the error's own members
// exist. `kind` matters only for unsupportedType.
std::string Library::SceneImportError::description(Case errorCase, const std::string& kind) {
    const auto& bundle = pelwarn::Bundle::main();
    switch (errorCase) {
    case Case::unsupportedType: {
        std::string text = bundle.localizedString("This version of Marivolt can't play %@ scenes yet.");
        // The kind is put in after the lookup, so a translation can place %@ anywhere; a text
        // without it is returned as it is.
        if (auto at = text.find("%@"); at != std::string::npos)
            text.replace(at, 2, kind);
        return text;
    }
    case Case::unavailable:
        return bundle.localizedString("Scenes need macOS 26 or later.");
    case Case::notAScene:
        return bundle.localizedString("This item isn't a scene.");
    case Case::missingChecksum:
        return bundle.localizedString("This scene is missing its checksum and can't be installed.");
    case Case::recordMismatch:
        return bundle.localizedString("This scene's package doesn't match its catalog entry.");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Makes a readable title from the path: "/x/neon-city_night.zip" becomes "neon city night" and is
// then capitalized. A file called "package" says nothing, so "/x/neon-city/package.zip" takes its
// folder's name and gives "neon city".
std::string Library::defaultSceneTitle(const fs::path& picked) {
    fs::path item = picked;
    // A path with a trailing slash has an empty filename; its parent path is the same item without
    // the slash.
    if (item.filename().empty())
        item = item.parent_path();
    fs::path stem = item.parent_path() / item.stem();
    std::string last = stem.filename().string();
    std::string lower = last;
    // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII names
    // can be where char is signed.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "package")
        last = stem.parent_path().filename().string();
    for (char& c : last)
        if (c == '-' || c == '_')
            c = ' ';
    return platform::foundation::capitalized(last);
}

// Looks beside the picked item first and then inside it, and in each place tries the fixed poster
// names before the item's own name. For "/x/neon.zip" the fifth candidate is "/x/neon.jpg". For an
// archive the second round finds nothing, as a file has no children.
std::optional<fs::path> Library::posterURL(const fs::path& picked) {
    fs::path item = picked.filename().empty() ? picked.parent_path() : picked;
    const std::string base = item.stem().string();
    for (const fs::path& folder : {item.parent_path(), item})
        for (const std::string& name :
             {std::string("poster.heic"), std::string("poster.jpg"), std::string("poster.jpeg"),
              std::string("poster.png"), base + ".jpg"}) {
            const fs::path candidate = folder / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), R_OK) == 0)
                return candidate;
        }
    return std::nullopt;
}

platform::graphics::Image Library::scenePlaceholderImage(const std::string& title) {
    platform::ui::GradientTextImage look;
    look.width = 1920;
    look.height = 1080;
    // From white 0.16 at the top to white 0.05 at the bottom, the title in semibold.
    look.top = platform::graphics::Color::sRGB(0.16, 0.16, 0.16);
    look.bottom = platform::graphics::Color::sRGB(0.05, 0.05, 0.05);
    look.text = title;
    look.fontPixelSize = 96;
    look.fontWeight = 600;
    look.textColor = platform::graphics::Color::sRGB(0.85, 0.85, 0.85);
    return platform::ui::renderGradientTextImage(look);
}

// Encodes both images before writing either, so an encoding failure leaves the stored files
// untouched. A poster that is absent, too large or undecodable is no error: the placeholder with
// the title takes its place.
void Library::writeSceneThumbnails(const std::string& identifier, const std::optional<fs::path>& poster,
                                   const std::string& title) const {
    requireStorableIdentifier(identifier);
    // 64 MiB, or 67,108,864 bytes; a poster of exactly this size is still decoded.
    constexpr std::uintmax_t posterLimit = 64ull * 1024 * 1024;
    std::optional<platform::graphics::Image> source;
    if (poster) {
        std::error_code ec;
        const auto size = fs::file_size(*poster, ec);
        if (!ec && size <= posterLimit) {
            try {
                source = platform::graphics::decodeImage(
                    platform::graphics::ImageSource::fromFile(poster->string()));
            } catch (const std::exception&) {
            }
        }
    }
    if (!source)
        source = scenePlaceholderImage(title);

    // A failed encode becomes an empty vector, so the single check below covers both images.
    auto encode = [](const platform::graphics::Image& image) {
        try {
            return platform::graphics::encodeHEIC(image, 0.9, true);
        } catch (const std::exception&) {
            return std::vector<std::uint8_t>{};
        }
    };
    // Starts as the full picture, so if the scaling to 640 by 400 throws, the small thumbnail is
    // simply the unscaled image.
    platform::graphics::Image small = *source;
    try {
        small = aspectFilled(*source, 640, 400);
    } catch (const std::exception&) {
    }
    const auto large = encode(*source);
    const auto smallData = encode(small);
    if (large.empty() || smallData.empty())
        throw CocoaError(CocoaError::fileWriteUnknown);

    auto writeAtomically = [](const std::vector<std::uint8_t>& data, const fs::path& to) {
        // The temporary file sits in the target's own folder because a rename is atomic only
        // within one file system: "a.heic" is first written as ".a.heic.tmp".
        const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".tmp");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            // Closed before the test, since buffered data may fail to reach the disk only at this
            // point. The stream's state then covers opening, writing and closing at once.
            out.close();
            if (!out) {
                std::error_code ignored;
                fs::remove(temporary, ignored);
                throw CocoaError(CocoaError::fileWriteUnknown, to);
            }
        }
        std::error_code ec;
        // Replaces an existing thumbnail in one step, so a reader sees the old image or the new
        // one, not half of one.
        fs::rename(temporary, to, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw CocoaError::fromErrorCode(ec, CocoaError::Operation::fileOperation, to);
        }
    };
    const fs::path folder = thumbnailsUrl_.path();
    // If the second write fails, the large image is already in place; importScene removes both
    // files when this method throws.
    writeAtomically(large, folder / fileName(identifier, "-large.heic"));
    writeAtomically(smallData, folder / fileName(identifier, ".heic"));
}

} // namespace marivolt
