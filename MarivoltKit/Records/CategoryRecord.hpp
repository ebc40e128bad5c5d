#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// One wallpaper category as a record. Record type "Category".
class CategoryRecord : public CKModel {
public:
    static constexpr const char* recordType = "Category";

    explicit CategoryRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, name, setName, "name", "")
    MARIVOLT_RECORD_VALUE(std::string, symbol, setSymbol, "symbol", "")
    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }

    // The built-in category's localized name when `identifier` names one, else `name` as stored.
    std::string displayName() const;
};

} // namespace marivolt
