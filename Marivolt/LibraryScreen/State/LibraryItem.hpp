#pragma once

#include "Marivolt/Library/Marivolt.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// One entry of the library screen: a wallpaper of the local store, or a favourite that exists only
// as a public cloud record.
class LibraryItem {
public:
    static LibraryItem local(std::shared_ptr<Marivolt> marivolt);
    static LibraryItem remote(MarivoltRecord record);

    bool isLocal() const { return marivolt_ != nullptr; }
    // The entity of a local item (null for a remote one).
    const std::shared_ptr<Marivolt>& marivolt() const { return marivolt_; }
    // The record of a remote item (null for a local one).
    const MarivoltRecord* record() const { return record_.get(); }

    // The identity: a remote item's record name, a local entity's identifier. An entity without
    // one is given a new upper-case UUID, saved through its context at once so that it keeps that
    // identity after a relaunch (a failing save is logged and the identity kept for this run).
    std::string id() const;
    // The one-line text of the selection and inspector logs.
    std::string logDescription() const;

    // Fields the sorts and the search read; a missing text is empty, a missing date none.
    std::string title() const;
    std::string details() const;
    std::string type() const;
    std::int64_t width() const;
    std::int64_t height() const;
    std::optional<platform::foundation::Date> insertedAt() const;

    // The same entity or the same record.
    bool operator==(const LibraryItem& other) const;

private:
    std::shared_ptr<Marivolt> marivolt_;
    std::shared_ptr<const MarivoltRecord> record_;
};

} // namespace marivolt
