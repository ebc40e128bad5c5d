#pragma once

// A remote notice and the notices call's messages. Every record reads and writes JSON under its
// fields' names; required members must be present, not null and of their type, optional ones
// missing or null give nothing and are left out when written, unknown members are ignored.
// Replies come from a server, so their size is bounded before anything is kept: at most
// kMaximumNotices notices, each text at most kMaximumTextBytes bytes (DecodingError otherwise).

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelwarn {

/// What a notice's button does.
enum class NoticeAction { openUrl, checkForUpdates };
std::string rawValue(NoticeAction action);
std::optional<NoticeAction> noticeActionFromRawValue(std::string_view raw);

struct Notice {
    std::string id;
    std::string title;
    std::string message;
    std::optional<std::string> symbol;
    std::optional<std::string> buttonTitle;
    std::optional<NoticeAction> action;
    std::optional<std::string> buttonUrl;
    /// True: a dismissal lasts until the process ends; false: it is stored for good.
    bool persistent = false;
    /// Higher first.
    std::int64_t priority = 0;
    std::optional<std::string> minAppVersion;
    std::optional<std::string> maxAppVersion;

    bool operator==(const Notice&) const = default;
    platform::foundation::Json toJSON() const;
    static Notice fromJSON(const platform::foundation::Json& json);
};

struct GetNoticesRequest {
    std::string productId;
    std::optional<std::string> appVersion;
    bool operator==(const GetNoticesRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static GetNoticesRequest fromJSON(const platform::foundation::Json& json);
};

struct GetNoticesResponse {
    /// The most notices one reply may carry.
    static constexpr std::size_t kMaximumNotices = 256;
    /// The most bytes of any one text of a notice (ids, titles, messages, links, versions).
    static constexpr std::size_t kMaximumTextBytes = 16 * 1024;

    std::vector<Notice> notices;
    bool operator==(const GetNoticesResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static GetNoticesResponse fromJSON(const platform::foundation::Json& json);
    /// Parses a reply body (JSON, then the record); throws JsonError or DecodingError.
    static GetNoticesResponse decode(const platform::foundation::Data& body);
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::Notice> {
    std::size_t operator()(const pelwarn::Notice& notice) const noexcept;
};
