/*
 * Keeps a collection's list of wallpaper IDs as JSON bytes in one binary attribute, decoded on
 * each read and encoded on each write.
 */
#include "Marivolt/Library/CollectionSnapshot.hpp"

#include "Marivolt/Library/Catalog.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

std::vector<std::string> CollectionSnapshot::marivoltIDs() {
    const auto bytes = marivoltIDsData();
    if (!bytes)
        return {};
    // Parsing and decoding share one catch, so a caller cannot tell damaged data from an empty
    // list.
    try {
        return platform::foundation::json::decode<std::vector<std::string>>(
            platform::foundation::parseJson(*bytes));
    } catch (const std::exception&) {
        return {};
    }
}

void CollectionSnapshot::setMarivoltIDs(const std::vector<std::string>& ids) {
    try {
        // An empty list is encoded too; the attribute is cleared only when encoding fails.
        setMarivoltIDsData(platform::foundation::writeJsonData(platform::foundation::json::encode(ids)));
    } catch (const std::exception&) {
        setMarivoltIDsData(std::nullopt);
    }
}

std::shared_ptr<Catalog> CollectionSnapshot::catalog() {
    return objectAs<Catalog>("catalog");
}
void CollectionSnapshot::setCatalog(const std::shared_ptr<Catalog>& catalog) {
    setObject("catalog", catalog);
}

} // namespace marivolt
