/*
 * Holds the category field table and chooses the name to show. The identifier is tried first, so a
 * built-in category's own name wins over whatever name the record stores.
 */
#include "MarivoltKit/Records/CategoryRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& CategoryRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"name", "name", false},
        {"symbol", "symbol", false},
        {"identifier", "identifier", false},
    };
    return declared;
}

} // namespace marivolt

#include "MarivoltKit/Records/MarivoltCategory.hpp"

namespace marivolt {

std::string CategoryRecord::displayName() const {
    if (auto category = MarivoltCategory::fromRawValue(identifier()))
        return category->displayName();
    return name();
}

} // namespace marivolt
