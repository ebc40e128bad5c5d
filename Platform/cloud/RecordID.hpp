#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace platform::cloud {

// A record zone of a database. Public databases only have the default zone; the type exists so
// identifiers compare and print the way callers expect.
struct ZoneID {
    static constexpr const char* kDefaultZoneName = "_defaultZone";
    static constexpr const char* kDefaultOwnerName = "__defaultOwner__";

    std::string zoneName = kDefaultZoneName;
    std::string ownerName = kDefaultOwnerName;

    static ZoneID defaultZone() { return {}; }
    bool isDefault() const { return zoneName == kDefaultZoneName && ownerName == kDefaultOwnerName; }

    auto operator<=>(const ZoneID&) const = default;
    bool operator==(const ZoneID&) const = default;
};

// The identifier of a record: its name inside a zone.
struct RecordID {
    std::string recordName;
    ZoneID zoneID;

    RecordID() = default;
    explicit RecordID(std::string name, ZoneID zone = {})
        : recordName(std::move(name)), zoneID(std::move(zone)) {}

    // "<recordName>" in the default zone, "<zone>/<recordName>" elsewhere: for messages only.
    std::string description() const;

    auto operator<=>(const RecordID&) const = default;
    bool operator==(const RecordID&) const = default;
};

} // namespace platform::cloud

template <> struct std::hash<platform::cloud::ZoneID> {
    std::size_t operator()(const platform::cloud::ZoneID& zone) const noexcept {
        return std::hash<std::string>()(zone.zoneName) * 31 ^ std::hash<std::string>()(zone.ownerName);
    }
};

template <> struct std::hash<platform::cloud::RecordID> {
    std::size_t operator()(const platform::cloud::RecordID& id) const noexcept {
        return std::hash<std::string>()(id.recordName) * 131 ^
               std::hash<platform::cloud::ZoneID>()(id.zoneID);
    }
};
