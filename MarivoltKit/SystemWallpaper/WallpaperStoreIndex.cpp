#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"

#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/FileIO.hpp"

#include <cmath>
#include <ctime>
#include <system_error>

namespace marivolt {

namespace sa = store_access;
using platform::foundation::PropertyListFormat;

WallpaperStoreIndex::Dictionary WallpaperStoreIndex::ReadResult::rootDictionary() const {
    auto dictionary = root.dictionary();
    return dictionary ? *dictionary : Dictionary{};
}

WallpaperStoreIndex::ReadResult WallpaperStoreIndex::read(const std::filesystem::path& store) {
    ReadResult result;
    std::error_code error;
    if (!std::filesystem::exists(store, error)) {
        result.status = ReadResult::Status::missing;
        return result;
    }
    try {
        result.bytes = platform::foundation::readFile(store, maximumBytes);
        result.root = platform::foundation::readPropertyList(result.bytes);
        result.status = ReadResult::Status::readable;
    } catch (const std::exception& failure) {
        result.status = ReadResult::Status::unreadable;
        result.root = PropertyList();
        result.error = failure.what();
    }
    return result;
}

WallpaperStoreIndex::Dictionary WallpaperStoreIndex::defaultRoot() {
    Dictionary root;
    sa::set(root, sa::kAllSpacesAndDisplays, PropertyList(std::string(sa::kNull)));
    sa::set(root, sa::kSystemDefault, Dictionary{});
    sa::set(root, sa::kSpaces, Dictionary{});
    sa::set(root, sa::kDisplays, Dictionary{});
    return root;
}

WallpaperStoreIndex::VerificationError::VerificationError(const std::filesystem::path& store,
                                                          std::size_t written, std::size_t readBack,
                                                          bool sameSize)
    : std::runtime_error(
          sameSize ? "The wallpaper store at " + store.string() + " does not read back as the " +
                         std::to_string(written) + " bytes written"
                   : "The wallpaper store at " + store.string() + " reads back " + std::to_string(readBack) +
                         " bytes after " + std::to_string(written) + " bytes were written") {}

std::string WallpaperStoreIndex::temporaryPathPattern(const std::filesystem::path& store) {
    std::string pattern = ".";
    pattern.append(store.filename().string()).append(".marivolt-*");
    return (store.parent_path() / pattern).string();
}

std::size_t WallpaperStoreIndex::replace(const Dictionary& root, const std::filesystem::path& store,
                                         std::string_view writingMessage,
                                         const std::function<void()>& afterRename) {
    const Data bytes =
        platform::foundation::writePropertyList(PropertyList(root), PropertyListFormat::Binary);
    pelwarn::AppLogger::info(writingMessage);
    pelwarn::AppLogger::info("Replacing plist file");
    SystemFileWriter::replace(store, bytes);
    if (afterRename) {
        afterRename();
    }
    const Data readBack = platform::foundation::readFile(store, maximumBytes);
    pelwarn::AppLogger::info("Verified plist file size: " + std::to_string(readBack.size()) + " bytes");
    if (!(readBack == bytes)) {
        throw VerificationError(store, bytes.size(), readBack.size(), readBack.size() == bytes.size());
    }
    return bytes.size();
}

std::string WallpaperStoreIndex::dateDescription(platform::foundation::Date date) {
    const double unix = std::floor(date.timeIntervalSince1970());
    std::time_t seconds = static_cast<std::time_t>(unix);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

} // namespace marivolt
