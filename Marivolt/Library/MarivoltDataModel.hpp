#pragma once

#include "Platform/store/Model.hpp"

#include <cstdint>
#include <memory>

namespace marivolt {

// The data model "Marivolt" (version 1) with the entity classes of this folder.
struct MarivoltDataModel {
    static constexpr const char* name = "Marivolt";
    static constexpr std::int64_t version = 1;
    static std::shared_ptr<platform::store::ManagedObjectModel> make();
    // Registers the model under its name, where containers look models up.
    static void registerModel();
};

} // namespace marivolt
