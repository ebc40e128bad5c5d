/*
 * Opens a movie file named by a file URL or an absolute path and hands out its duration, tracks
 * and playback description. The URL is parsed once, at construction; the file is probed by the
 * first call that needs it, and the outcome, good or bad, is kept under a mutex for later calls.
 * The asynchronous loads run the blocking getters on the thread pool, so both share that one
 * probe. A URL that names no local file still makes an asset, whose reads then throw.
 */
#include "Platform/media/Asset.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/MediaError.hpp"

#include <algorithm>
#include <cctype>

namespace platform::media {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Turns each %XX into its byte and gives nothing for a cut-off or non-hex escape, so "%4" and
// "%zz" fail while "%41" becomes "A". An escaped null byte is refused too, since it would end the
// path early in C file calls.
std::optional<std::string> percentDecoded(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size()) {
                return std::nullopt;
            }
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            char c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') {
                return std::nullopt;
            }
            out.push_back(c);
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace

std::optional<std::filesystem::path> URLAsset::localPathFromURL(const std::string& url) {
    if (url.empty() || url.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // A plain path is taken literally: "%20", "?" and "#" in it stay as they are.
    if (url.front() == '/') {
        return std::filesystem::path(url);
    }
    // A scheme: letters, digits, "+", "-", "." before the first ":".
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
        return std::nullopt;
    }
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (scheme != "file") {
        return std::nullopt;
    }
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        auto slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (!host.empty() && host != "localhost") {
            return std::nullopt;
        }
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        rest.erase(0, slash);
    }
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    // Query and fragment are not part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding comes after the cut, so "/a%3Fb.mov?x=1" becomes "/a?b.mov" with its escaped
    // question mark kept.
    auto decoded = percentDecoded(rest);
    if (!decoded) {
        return std::nullopt;
    }
    return std::filesystem::path(*decoded);
}

// Parses the member, not the parameter, which is already moved from; url_ must stay declared
// before path_.
URLAsset::URLAsset(std::string url) : url_(std::move(url)), path_(localPathFromURL(url_)) {}

std::shared_ptr<URLAsset> URLAsset::make(const std::string& url) {
    return std::shared_ptr<URLAsset>(new URLAsset(url));
}

// Holds the lock during the probe, so callers arriving together wait and the file is read once.
// The reference stays valid after unlocking, since info_ is never reset once filled.
const MediaFileInfo& URLAsset::info() const {
    std::lock_guard lock(mutex_);
    if (info_) {
        return *info_;
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
    try {
        if (!path_) {
            throw MediaError(MediaError::Code::unsupportedURL,
                             "Only local files can be opened, not " + url_.substr(0, 200));
        }
        info_ = probeMediaFile(*path_);
        return *info_;
    } catch (...) {
        error_ = std::current_exception();
        throw;
    }
}

MediaTime URLAsset::duration() const {
    return info().duration;
}

std::optional<MediaTime> URLAsset::durationIfLoaded() const {
    std::lock_guard lock(mutex_);
    if (info_) {
        return info_->duration;
    }
    return std::nullopt;
}

// Each call builds new track objects that keep the asset alive. info() has already thrown when
// there is no path, so path_ can be dereferenced here.
AssetTrackList URLAsset::tracks(MediaType type) const {
    const MediaFileInfo& file = info();
    AssetTrackList out;
    for (const TrackInfo& t : file.tracks) {
        if (t.mediaType == type) {
            out.push_back(std::make_shared<AssetTrack>(shared_from_this(), t, *path_));
        }
    }
    return out;
}

PlaybackSource URLAsset::playbackSource() const {
    AssetTrackList video = tracks(MediaType::video);
    if (video.empty()) {
        throw MediaError(MediaError::Code::noVideoTrack, "No video track in " + path_->string());
    }
    const TrackInfo& t = video.front()->info();
    PlaybackSource source;
    source.segments.push_back(PlaybackSegment{*path_, t.trackID, t.timeRange, MediaTime::zero()});
    source.duration = t.timeRange.duration;
    source.naturalSize = t.naturalSize;
    source.preferredTransform = t.preferredTransform;
    source.nominalFrameRate = t.nominalFrameRate;
    source.minFrameDuration = t.minFrameDuration;
    return source;
}

core::Task<MediaTime> URLAsset::loadDuration() const {
    auto self = shared_from_this(); // the asset stays alive while the load runs
    co_await core::resumeOn(core::ThreadPool::shared());
    co_return self->duration();
}

core::Task<AssetTrackList> URLAsset::loadTracks(MediaType type) const {
    auto self = shared_from_this();
    co_await core::resumeOn(core::ThreadPool::shared());
    co_return self->tracks(type);
}

} // namespace platform::media
