// Writes keys into a defaults suite from another process, as the agent and the extension do.
// Arguments: the suite file, then key=value pairs, one write each: "i:<n>" an integer, "r:<x>" a
// real, "b:true"/"b:false" a Boolean, "-" removes the key, anything else is a string.
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <suite file> key=value...\n", argv[0]);
        return 2;
    }
    UserDefaults suite("test.writer", argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos)
            return 2;
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        if (value == "-")
            suite.removeObject(key);
        else if (value.rfind("i:", 0) == 0)
            suite.set(PropertyList(static_cast<std::int64_t>(std::stoll(value.substr(2)))), key);
        else if (value.rfind("r:", 0) == 0)
            suite.set(PropertyList(std::stod(value.substr(2))), key);
        else if (value == "b:true" || value == "b:false")
            suite.set(PropertyList(value == "b:true"), key);
        else
            suite.set(PropertyList(value), key);
    }
    return 0;
}
