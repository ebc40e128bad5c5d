#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// A record that carries one file of a wallpaper (the video, a preview). Record type "Asset".
class AssetRecord : public CKModel {
public:
    static constexpr const char* recordType = "Asset";

    explicit AssetRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_OPTIONAL(platform::cloud::Asset, resource, setResource, "resource")

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
