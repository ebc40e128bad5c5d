/*
 * Declares a stored entity with a title, identified by the address of the object itself.
 */
#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

namespace marivolt {

class Submission : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Submission)
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    const void* id() const { return this; }
};

} // namespace marivolt
