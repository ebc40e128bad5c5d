#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// The root of the cloud catalog: its pages in display order. Record type "Catalog".
class CatalogRecord : public CKModel {
public:
    static constexpr const char* recordType = "Catalog";

    explicit CatalogRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::vector<Reference>, pages, setPages, "pages", {})
    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
