/*
 * Keeps two independent things per user: a snapshot stored as data in the defaults, and an avatar
 * stored as a JPEG file. Avatar reads and writes both get their path from avatarCacheURL, which
 * refuses unsuitable user ids before touching the disk. Exceptions from storage, decoding and
 * encoding are caught here, so callers see only an empty optional, false or, for a snapshot save,
 * nothing at all.
 */
#include "Marivolt/Profile/ProfileDataCache.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <system_error>

namespace marivolt {

namespace fd = platform::foundation;
namespace gr = platform::graphics;

ProfileDataCache::ProfileDataCache() : ProfileDataCache(fd::UserDefaults::standard(), fd::Paths::caches()) {}

ProfileDataCache::ProfileDataCache(fd::UserDefaults& defaults, std::filesystem::path cachesFolder)
    : defaults_(&defaults), cachesFolder_(std::move(cachesFolder)) {}

std::optional<CachedProfileData> ProfileDataCache::loadCachedProfileData(const std::string& userId) const {
    try {
        auto data = defaults_->data(key(userId));
        if (!data)
            return std::nullopt;
        // Bytes that no longer decode give the same result as no entry, so the caller cannot tell
        // the two apart.
        return CachedProfileData::decoded(*data);
    } catch (...) {
        return std::nullopt;
    }
}

void ProfileDataCache::saveCachedProfileData(const CachedProfileData& data, const std::string& userId) const {
    try {
        defaults_->set(fd::PropertyList(data.encoded()), key(userId));
    } catch (...) {
        // A snapshot that cannot be encoded or stored is simply not kept.
    }
}

std::optional<std::filesystem::path> ProfileDataCache::avatarCacheURL(const std::string& userId) const {
    // The check comes before any path is built because the id becomes part of a file name: "abc"
    // gives "ProfileAvatars/abc.jpg".
    if (!fd::isSafeIdentifier(userId))
        return std::nullopt;
    auto folder = cachesFolder_ / kAvatarFolder;
    // The error-code overload reports a failure here instead of throwing; a folder that is still
    // missing then makes the later read or write fail.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / (userId + ".jpg");
}

std::optional<gr::Image> ProfileDataCache::loadAvatar(const std::string& userId) const {
    auto url = avatarCacheURL(userId);
    if (!url)
        return std::nullopt;
    try {
        // The size limit, 8,388,608 bytes, applies to the encoded file; the side limit below
        // applies to the decoded picture.
        auto bytes = fd::readFile(*url, kMaximumAvatarBytes);
        gr::DecodeOptions options;
        options.maxPixelSize = kMaximumAvatarSide;
        auto image = gr::tryDecodeImage(bytes.bytes(), options);
        if (!image || image->isEmpty())
            return std::nullopt;
        return image;
    } catch (...) {
        return std::nullopt;
    }
}

bool ProfileDataCache::saveAvatar(const gr::Image& image, const std::string& userId) const {
    auto url = avatarCacheURL(userId);
    if (!url || image.isEmpty())
        return false;
    try {
        auto jpeg = gr::encodeJPEG(image, kAvatarQuality);
        // An empty encoding counts as failure, so it never replaces an avatar already on disk.
        if (jpeg.empty())
            return false;
        fd::writeFileAtomically(*url, fd::Data(std::move(jpeg)));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace marivolt
