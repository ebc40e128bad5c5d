#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// One page of the cloud catalog with its shelves in display order. Record type "CatalogPage".
class CatalogPageRecord : public CKModel {
public:
    static constexpr const char* recordType = "CatalogPage";

    explicit CatalogPageRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")
    MARIVOLT_RECORD_VALUE(std::vector<Reference>, sections, setSections, "sections", {})
    MARIVOLT_RECORD_VALUE(std::string, title, setTitle, "title", "")
    MARIVOLT_RECORD_VALUE(std::string, symbol, setSymbol, "symbol", "")
    MARIVOLT_RECORD_VALUE(std::string, localizedTitleKey, setLocalizedTitleKey, "localizedTitleKey", "")
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, matchingInterests, setMatchingInterests,
                          "matchingInterests", {})

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
