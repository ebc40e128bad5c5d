/*
 * Guards the rule the wrappers rely on, that the wrapped record is never null, since reads and
 * writes dereference it unchecked.
 */
#include "MarivoltKit/Records/CKModel.hpp"

#include <stdexcept>

namespace marivolt {

CKModel::CKModel(RecordPtr record) : record_(std::move(record)) {
    if (!record_)
        throw std::invalid_argument("a record wrapper needs a record");
}

void CKModel::setRecord(RecordPtr record) {
    // Checked before assigning, so a throw leaves the old record in place.
    if (!record)
        throw std::invalid_argument("a record wrapper needs a record");
    record_ = std::move(record);
}

std::vector<std::string> CKModel::labelsOf(const std::vector<RecordFieldInfo>& fields) {
    std::vector<std::string> labels;
    labels.reserve(fields.size());
    for (const auto& field : fields)
        labels.push_back(field.label);
    return labels;
}

} // namespace marivolt
