// The JSON text walk compiled for the build's own target (plain x86-64: the library's portable
// kernel), and the choice of the walk at run time.
#include "Platform/foundation/JsonReaderCore.hpp"

#include <string_view>

namespace platform::foundation::json_reading {

const Kernel& portableKernel() {
    return SIMDJSON_BUILTIN_IMPLEMENTATION::builtKernel;
}

const Kernel& kernel() {
    static const Kernel& chosen = []() -> const Kernel& {
        // The library's first stage runs the kernel its detection chose (or the one
        // SIMDJSON_FORCE_IMPLEMENTATION names); the walk follows it.
        const std::string_view active = simdjson::get_active_implementation()->name();
        const Kernel* wide = avx2Kernel();
        if (wide && (active == "haswell" || active == "icelake"))
            return *wide;
        return portableKernel();
    }();
    return chosen;
}

} // namespace platform::foundation::json_reading
