/*
 * Gives a catalog record typed accessors for six fields and lists the same fields in a static
 * table. The accessor lines and the table behind fields() repeat the same keys in the same order,
 * so a field added to one belongs in the other too.
 */
#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// A resolution tier as a catalog record. Record type "Resolution".
class ResolutionRecord : public CKModel {
public:
    static constexpr const char* recordType = "Resolution";

    explicit ResolutionRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, name, setName, "name", "")
    MARIVOLT_RECORD_VALUE(std::string, symbol, setSymbol, "symbol", "")
    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")
    MARIVOLT_RECORD_VALUE(std::int64_t, minWidth, setMinWidth, "minWidth", 0)
    MARIVOLT_RECORD_VALUE(std::int64_t, minHeight, setMinHeight, "minHeight", 0)
    MARIVOLT_RECORD_VALUE(std::int64_t, displayOrder, setDisplayOrder, "displayOrder", 0)

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    // Overrides the base method, so code that holds only a CKModel still gets the labels of this
    // type's table.
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
