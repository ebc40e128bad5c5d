#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// One still image file. Record type "Thumbnail".
class ThumbnailRecord : public CKModel {
public:
    static constexpr const char* recordType = "Thumbnail";

    explicit ThumbnailRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_OPTIONAL(platform::cloud::Asset, image, setImage, "image")

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
