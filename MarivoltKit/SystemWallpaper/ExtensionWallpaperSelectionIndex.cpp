// Reading and replacing the store index file.
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"
#include "Platform/foundation/FileIO.hpp"

namespace marivolt {

ExtensionWallpaperSelection::IndexCorruptError::IndexCorruptError()
    : PropertyListError("The data couldn't be read because it isn't in the correct format.") {}

ExtensionWallpaperSelection::Store
ExtensionWallpaperSelection::readIndex(const std::filesystem::path& location) {
    // The index is a small file; the bound keeps a damaged or hostile one from exhausting memory.
    constexpr std::uint64_t kMaximumIndexBytes = std::uint64_t{64} << 20;
    Data bytes = platform::foundation::readFile(location, kMaximumIndexBytes);
    PropertyList root = platform::foundation::readPropertyList(bytes);
    auto dictionary = root.dictionary();
    if (!dictionary) {
        throw IndexCorruptError();
    }
    return std::move(*dictionary);
}

void ExtensionWallpaperSelection::writeIndex(const Store& store, const std::filesystem::path& location) {
    Data bytes = platform::foundation::writePropertyList(PropertyList(store),
                                                         platform::foundation::PropertyListFormat::Binary);
    SystemFileWriter::replace(location, bytes);
}

} // namespace marivolt
