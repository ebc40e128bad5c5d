#pragma once

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/ipc/FileDescriptor.hpp"

#include <vector>

namespace platform::ipc {

/// One message: a property-list dictionary, with file descriptors passed alongside.
struct Message {
    foundation::PropertyList::Dictionary body;
    std::vector<FileDescriptor> descriptors;

    const foundation::PropertyList* find(std::string_view key) const {
        auto it = body.find(key);
        return it == body.end() ? nullptr : &it->second;
    }
};

} // namespace platform::ipc
