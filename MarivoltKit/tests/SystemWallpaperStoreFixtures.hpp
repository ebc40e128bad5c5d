#pragma once
// Small helpers for the system wallpaper store tests: stores written as XML property lists, and
// files read back by Python's plistlib.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace store_fixtures {

using platform::foundation::Json;
using platform::foundation::PropertyList;
using Store = PropertyList::Dictionary;

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kOwn = "com.pelwarn.Marivolt.WallpaperExtension";
inline constexpr const char* kAerials = "com.apple.wallpaper.choice.aerials";

inline bool havePython() {
    return ::access(kPython, X_OK) == 0;
}

// Parses "<dict>...</dict>" (or any other root) given as the body of an XML property list.
inline PropertyList xmlValue(const std::string& body) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
                       body + "</plist>";
    return platform::foundation::readPropertyList(platform::foundation::Data::fromString(text));
}

// A store from the keys and values of its root dictionary, written as XML.
inline Store xmlStore(const std::string& body) {
    return *xmlValue("<dict>" + body + "</dict>").dictionary();
}

// XML of a choice whose items name these providers, tagged so tests can tell choices apart.
inline std::string choice(std::initializer_list<const char*> providers, const char* tag = "t") {
    std::string items;
    for (auto provider : providers) {
        items += std::string("<dict><key>Provider</key><string>") + provider +
                 "</string><key>Configuration</key><data>AQI=</data><key>Files</key><array/></dict>";
    }
    return "<dict><key>Content</key><dict><key>Choices</key><array>" + items +
           "</array></dict><key>Tag</key><string>" + tag + "</string></dict>";
}

inline std::string key(const std::string& name) {
    return "<key>" + name + "</key>";
}

// XML of an entry: "individual" with a desktop and an idle choice (either may be empty text).
inline std::string individual(const std::string& desktop, const std::string& idle) {
    std::string xml = "<dict><key>Type</key><string>individual</string>";
    if (!desktop.empty()) {
        xml += key("Desktop") + desktop;
    }
    if (!idle.empty()) {
        xml += key("Idle") + idle;
    }
    return xml + "</dict>";
}

inline std::string linked(const std::string& choiceXML) {
    return "<dict><key>Type</key><string>linked</string><key>Linked</key>" + choiceXML + "</dict>";
}

// Reads a property-list file with Python's plistlib and gives it in the JSON form of
// propertyListToJson (dates as seconds since 2001, data as base64).
// Compared as plain JSON, so that key order does not matter.
using PlainJson = nlohmann::json;

inline PlainJson readBackWithPlistlib(const std::filesystem::path& file) {
    static const char* script = R"(
import base64, datetime, json, plistlib, sys
EPOCH = datetime.datetime(2001, 1, 1)
def convert(v):
    if isinstance(v, dict): return {k: convert(x) for k, x in v.items()}
    if isinstance(v, list): return [convert(x) for x in v]
    if isinstance(v, bytes): return base64.b64encode(v).decode()
    if isinstance(v, datetime.datetime): return (v.replace(tzinfo=None) - EPOCH).total_seconds()
    return v
with open(sys.argv[1], 'rb') as f:
    print(json.dumps(convert(plistlib.load(f))))
)";
    platform::foundation::Process::Configuration run;
    run.executable = kPython;
    run.arguments = {"-c", script, file.string()};
    auto result = platform::foundation::Process::run(run);
    EXPECT_EQ(result.error, "");
    return PlainJson::parse(result.output);
}

// Writes a binary property list with plistlib from a Python literal (bytes as b'..').
inline void writeWithPlistlib(const std::filesystem::path& file, const std::string& pythonLiteral) {
    std::string script = "import datetime, plistlib, sys\nwith open(sys.argv[1], 'wb') as f:\n"
                         "    plistlib.dump(" +
                         pythonLiteral + ", f, fmt=plistlib.FMT_BINARY)\n";
    platform::foundation::Process::Configuration run;
    run.executable = kPython;
    run.arguments = {"-c", script, file.string()};
    auto result = platform::foundation::Process::run(run);
    ASSERT_EQ(result.error, "");
}

inline PlainJson asJson(const Store& store) {
    return PlainJson::parse(platform::foundation::propertyListToJson(PropertyList(store)).dump());
}

} // namespace store_fixtures
