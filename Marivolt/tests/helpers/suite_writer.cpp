// Writes keys into a defaults suite from another process, for the tests of observers that must
// see other processes' writes. Arguments: the suite file, then key=value pairs; "true" and
// "false" are Booleans, "-" removes the key, anything else is a string. One write per pair.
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
        else if (value == "true" || value == "false")
            suite.set(PropertyList(value == "true"), key);
        else
            suite.set(PropertyList(value), key);
    }
    return 0;
}
