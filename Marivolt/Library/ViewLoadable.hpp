#pragma once

#include "Marivolt/Library/TypeName.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <memory>
#include <string>
#include <type_traits>

namespace marivolt {

// Marks a view class whose layout lives in a nib file named like the class. This system keeps no
// nib files, so no view class of the application is marked; loading a marked class is a
// packaging error.
struct NibLoadable {};

// Stops the process: the nib of `className` is missing from the bundle that holds its code.
[[noreturn]] void missingNib(const std::string& className);

// A new instance of the view class C: made with a zero frame, or, for a class marked NibLoadable,
// a fatal error naming the nib that cannot be found.
template <class C> std::shared_ptr<C> loadView() {
    if constexpr (std::is_base_of_v<NibLoadable, C>) {
        missingNib(unqualifiedTypeName<C>());
    } else {
        return std::make_shared<C>(platform::graphics::Rect{});
    }
}

} // namespace marivolt
