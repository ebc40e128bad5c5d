#pragma once

// The JSON value type, its error and the coder templates, declared without the JSON library:
// enough for a header that names them in declarations (a record's `toJSON`/`fromJSON`, a
// `JsonCoder` specialisation whose members are defined in a source file). The library's full
// header costs every file that includes it about two seconds to compile, so headers include this
// one and the source files that build, read or code JSON values include Json.hpp.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// An untyped JSON value. Objects keep their members in insertion order, so a writer without
// sorted keys writes them in the order the code set them.
using Json = nlohmann::ordered_json;

// Every parse, decode and write failure.
class JsonError : public std::runtime_error {
public:
    explicit JsonError(const std::string& message) : std::runtime_error(message) {}
};

template <class T, class Enable = void> struct JsonCoder;
template <class K, class Enable = void> struct JsonKeyCoder;

} // namespace platform::foundation
