#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace platform::cloud {

// A zone's name or owner: immutable text that reads, compares, hashes and prints as the
// std::string it holds. Nearly every identifier names the default zone, whose owner
// ("__defaultOwner__") is one byte longer than a std::string holds without the heap, and every
// record carries three identifiers (its own, its creator's, its last modifier's): the default
// zone's two names are therefore one shared copy each, which identifiers hold, copy and free
// without allocating or counting references. Other text is held in one shared copy of its own,
// made when the text is given and shared by the copies of the identifier.
class ZoneText {
public:
    ZoneText() noexcept = default;
    ZoneText(std::string_view text);
    ZoneText(const std::string& text) : ZoneText(std::string_view(text)) {}
    ZoneText(const char* text) : ZoneText(std::string_view(text)) {}

    // The default zone's names, shared.
    static ZoneText defaultZoneName() noexcept;
    static ZoneText defaultOwnerName() noexcept;

    const std::string& str() const noexcept { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    bool empty() const noexcept { return str().empty(); }
    std::size_t size() const noexcept { return str().size(); }
    const char* data() const noexcept { return str().data(); }
    const char* c_str() const noexcept { return str().c_str(); }

    friend bool operator==(const ZoneText& a, const ZoneText& b) noexcept {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const ZoneText& a, std::string_view b) noexcept { return a.str() == b; }
    friend bool operator==(const ZoneText& a, const std::string& b) noexcept { return a.str() == b; }
    friend bool operator==(const ZoneText& a, const char* b) noexcept { return a.str() == b; }
    friend std::strong_ordering operator<=>(const ZoneText& a, const ZoneText& b) noexcept {
        return a.str() <=> b.str();
    }
    friend std::ostream& operator<<(std::ostream& out, const ZoneText& text) { return out << text.str(); }

private:
    explicit ZoneText(std::shared_ptr<const std::string> text) noexcept : text_(std::move(text)) {}
    static const std::string& emptyText() noexcept;

    std::shared_ptr<const std::string> text_; // null for the empty text
};

// A record zone of a database. Public databases only have the default zone; the type exists so
// identifiers compare and print the way callers expect.
struct ZoneID {
    static constexpr const char* kDefaultZoneName = "_defaultZone";
    static constexpr const char* kDefaultOwnerName = "__defaultOwner__";

    ZoneText zoneName = ZoneText::defaultZoneName();
    ZoneText ownerName = ZoneText::defaultOwnerName();

    static ZoneID defaultZone() { return {}; }
    bool isDefault() const {
        return zoneName == std::string_view(kDefaultZoneName) && ownerName == std::string_view(kDefaultOwnerName);
    }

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
        return std::hash<std::string>()(zone.zoneName.str()) * 31 ^ std::hash<std::string>()(zone.ownerName.str());
    }
};

template <> struct std::hash<platform::cloud::RecordID> {
    std::size_t operator()(const platform::cloud::RecordID& id) const noexcept {
        return std::hash<std::string>()(id.recordName) * 131 ^
               std::hash<platform::cloud::ZoneID>()(id.zoneID);
    }
};
