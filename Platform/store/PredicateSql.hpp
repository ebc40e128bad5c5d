#pragma once

#include "Platform/store/FetchRequest.hpp"
#include "Platform/store/Model.hpp"
#include "Platform/store/SqlConnection.hpp"

#include <functional>

namespace platform::store {

// Escapes "%", "_" and "\" so that text matches literally in `LIKE ? ESCAPE '\'`.
std::string escapeLike(const std::string& text);

// The condition of a predicate over the columns of the entity's table aliased "t". Keys name
// attributes of the entity; every value is a bound parameter. A key the entity does not have, a
// value of the wrong kind, or an operator the store does not support throws Error.
SqlFragment compileStorePredicate(const Predicate& predicate, const EntityDescription& entity);

// The same predicate decided on values in memory (for objects not saved yet), with the rules the
// SQL follows: nothing equals an absent value, an absent value differs from every value.
bool evaluateStorePredicate(const Predicate& predicate, const EntityDescription& entity,
                            const std::function<AttributeValue(int attributeIndex)>& valueOf);

// Orders two attribute values as the store's ORDER BY does: absent first, then numbers, then
// texts (by bytes), then bytes. Negative, zero or positive.
int compareAttributeValues(const AttributeValue& a, const AttributeValue& b);

SqlValue sqlValueOf(const AttributeValue& value);
AttributeValue attributeValueOf(SqlValue value, AttributeType type);

} // namespace platform::store
