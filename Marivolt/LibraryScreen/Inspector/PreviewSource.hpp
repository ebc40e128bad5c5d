#pragma once

#include "Platform/cloud/RecordID.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace marivolt {

// Where a wallpaper's moving preview comes from: a movie file on this computer, played directly,
// or a public cloud asset record whose movie the preview manager fetches.
class PreviewSource {
public:
    enum class Kind { localURL = 0, cloudKit = 1 };

    static PreviewSource localURL(platform::foundation::URL url) { return PreviewSource(std::move(url)); }
    static PreviewSource cloudKit(platform::cloud::RecordID id) { return PreviewSource(std::move(id)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The file of a local source (null for a cloud one).
    const platform::foundation::URL* url() const { return std::get_if<platform::foundation::URL>(&value_); }
    // The record of a cloud source (null for a local one).
    const platform::cloud::RecordID* recordID() const {
        return std::get_if<platform::cloud::RecordID>(&value_);
    }

    // "source=local file=<last path component>" or "source=cloudKit recordID=<record name>".
    std::string logSummary() const;

    // Same kind and the same URL or record identifier.
    bool operator==(const PreviewSource& other) const = default;
    std::size_t hash() const;

private:
    explicit PreviewSource(platform::foundation::URL url) : value_(std::move(url)) {}
    explicit PreviewSource(platform::cloud::RecordID id) : value_(std::move(id)) {}

    std::variant<platform::foundation::URL, platform::cloud::RecordID> value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::PreviewSource> {
    std::size_t operator()(const marivolt::PreviewSource& source) const { return source.hash(); }
};
