#include "Marivolt/Library/CollectionSnapshot.hpp"

#include "Marivolt/Library/Catalog.hpp"

namespace marivolt {

std::shared_ptr<Catalog> CollectionSnapshot::catalog() {
    return objectAs<Catalog>("catalog");
}
void CollectionSnapshot::setCatalog(const std::shared_ptr<Catalog>& catalog) {
    setObject("catalog", catalog);
}

} // namespace marivolt
