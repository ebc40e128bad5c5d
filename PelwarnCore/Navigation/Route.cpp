#include "PelwarnCore/Navigation/Route.hpp"

#include <cctype>
#include <cstdlib>
#include <cxxabi.h>

namespace pelwarn {

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Drop every qualifier: a run of name characters (or "(anonymous namespace)") before "::".
    std::string out;
    out.reserve(name.size());
    std::size_t start = 0; // where the current qualified name began in `out`
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out.erase(start);
            ++i;
            continue;
        }
        if (name.compare(i, 21, "(anonymous namespace)") == 0) {
            out += name.substr(i, 21);
            i += 20;
            continue;
        }
        bool nameChar = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        out += c;
        if (!nameChar) {
            start = out.size();
        }
    }
    return out;
}

} // namespace pelwarn
