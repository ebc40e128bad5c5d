#pragma once

#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The measured properties of one video file.
struct VideoInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double duration = 0;
    std::int64_t fileSize = 0; // bytes
    std::int64_t bitrate = 0;  // bits per second

    bool operator==(const VideoInfo&) const = default;

    // The five keys "width", "height", "duration", "fileSize" and "bitrate", all required.
    platform::foundation::Json toJSON() const;
    static VideoInfo fromJSON(const platform::foundation::Json& json);
};

// A file that a draft carries.
class Asset {
public:
    virtual ~Asset() = default;
    virtual const platform::foundation::URL& url() const = 0;
    virtual const std::string& checksum() const = 0;
    virtual std::unique_ptr<Asset> clone() const = 0;
    virtual bool equals(const Asset& other) const = 0;
};

// The encoded video of a draft; fixed once made.
class VideoAsset final : public Asset {
public:
    VideoAsset(platform::foundation::URL url, VideoInfo info, std::string checksum,
               std::string sourceChecksum)
        : url_(std::move(url)), info_(info), checksum_(std::move(checksum)),
          sourceChecksum_(std::move(sourceChecksum)) {}

    const platform::foundation::URL& url() const override { return url_; }
    const VideoInfo& info() const { return info_; }
    // SHA-256 of the encoded file and of the chosen source video, 64 lower-case hex digits.
    const std::string& checksum() const override { return checksum_; }
    const std::string& sourceChecksum() const { return sourceChecksum_; }

    std::unique_ptr<Asset> clone() const override { return std::make_unique<VideoAsset>(*this); }
    bool equals(const Asset& other) const override {
        auto* video = dynamic_cast<const VideoAsset*>(&other);
        return video && *this == *video;
    }
    bool operator==(const VideoAsset& other) const {
        return url_ == other.url_ && info_ == other.info_ && checksum_ == other.checksum_ &&
               sourceChecksum_ == other.sourceChecksum_;
    }

private:
    platform::foundation::URL url_;
    VideoInfo info_;
    std::string checksum_;
    std::string sourceChecksum_;
};

// Holds any asset by value. Two holders are equal when their URLs and checksums are equal,
// whatever else the assets hold.
//
// A holder always holds an asset: moving one copies the asset (a URL and two short texts), so a
// holder that was moved from is still whole and can be read, compared and copied.
class AnyAsset {
public:
    template <class A>
    requires std::derived_from<A, Asset>
    explicit AnyAsset(const A& asset) : base_(asset.clone()) {}
    AnyAsset(const AnyAsset& other) : base_(other.base_->clone()) {}
    AnyAsset& operator=(const AnyAsset& other) {
        if (this != &other)
            base_ = other.base_->clone();
        return *this;
    }

    const Asset& base() const { return *base_; }
    const platform::foundation::URL& url() const { return base_->url(); }
    const std::string& checksum() const { return base_->checksum(); }

    // The held asset as A when it is one, else nothing.
    template <class A> std::optional<A> cast() const {
        if (auto* typed = dynamic_cast<const A*>(base_.get()))
            return *typed;
        return std::nullopt;
    }

    bool operator==(const AnyAsset& other) const {
        return url() == other.url() && checksum() == other.checksum();
    }

private:
    std::unique_ptr<Asset> base_;
};

// The wallpaper that the editor hands to the library.
struct MarivoltDraft {
    // The still and moving previews of a draft.
    struct Thumbnail {
        platform::foundation::Data data;
        platform::foundation::Data largeData;
        double timestamp = 0; // seconds into the video
        std::optional<platform::foundation::URL> previewURL;
        std::optional<platform::foundation::URL> largePreviewURL;

        bool operator==(const Thumbnail&) const = default;
    };

    std::optional<std::string> identifier;
    std::string title;
    std::string details;
    std::optional<MarivoltCategory> category;
    std::string tags; // the normalised tag text once validated
    std::string linkTitle;
    std::string linkURL;
    std::optional<AnyAsset> asset;
    std::optional<Thumbnail> thumbnail;

    bool operator==(const MarivoltDraft&) const = default;
};

} // namespace marivolt
