/*
 * Declares a stored entity with a record ID, identified by the object's own address.
 */
#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

namespace marivolt {

class User : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(User)
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    const void* id() const { return this; }
};

} // namespace marivolt
