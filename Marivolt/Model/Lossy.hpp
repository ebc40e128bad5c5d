#pragma once

#include "Marivolt/Model/ModelCoding.hpp"
#include "Platform/foundation/Json.hpp"

#include <optional>

namespace marivolt {

// Reads a T and turns any failure into an empty value, so that one broken entry of a map costs
// only that entry. A Lossy read never fails.
template <typename T> struct Lossy {
    std::optional<T> value;

    static Lossy fromJSON(coding::Value json) {
        try {
            return Lossy{T::fromJSON(json)};
        } catch (const coding::DecodingError&) {
        } catch (const nlohmann::ordered_json::exception&) {
        }
        return Lossy{};
    }
};

} // namespace marivolt
