#pragma once

#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelwarn {

// A bundle: a folder with an information dictionary and resources. Two layouts are read:
//
//     Marivolt.app/Contents/Info.plist            the application layout: resources in
//     Marivolt.app/Contents/Resources/...         Contents/Resources, executables in Contents/MacOS
//     Name.bundle/Info.plist, Name.bundle/...     a flat bundle: the folder is its own resource folder
//
// Localised texts live in <resources>/<language>.lproj/<table>.strings, in the
// "key" = "value"; form with the English text as the key.
class Bundle {
public:
    // The bundle at a folder, or nothing when no folder is there.
    static std::optional<Bundle> open(const std::filesystem::path& path);

    // The bundle of the running executable: the .app that holds Contents/MacOS/<executable>, or
    // else the executable's own folder (a bare tool's bundle, usually without an information
    // dictionary).
    static Bundle main();
    // Tests point the main bundle at a fixture; nullopt restores the executable's.
    static void setMainBundlePathForTesting(std::optional<std::filesystem::path> path);

    // The bundle that holds the library's code. The library is linked statically into each
    // executable, so this is the executable's main bundle.
    static Bundle ofLibrary();

    // The library's own resource bundle "PelwarnKit_PelwarnFoundation.bundle", found once per
    // process in the main bundle's resource folder, the library bundle's resource folder, the
    // main bundle's own folder and, last, the build tree's resource folder. A missing bundle stops
    // the process with "unable to find bundle named PelwarnKit_PelwarnFoundation".
    static const Bundle& foundationResources();
    // The folders searched for it, in order, and the search itself.
    static std::vector<std::filesystem::path> foundationResourceFolders();
    static std::optional<Bundle> findFoundationResources(const std::vector<std::filesystem::path>& folders);

    const std::filesystem::path& bundlePath() const { return path_; }
    std::filesystem::path resourcePath() const;

    // The parsed Info.plist (a dictionary), or nothing when it is missing or unreadable.
    const std::optional<platform::foundation::PropertyList>& infoDictionary() const { return *info_; }
    // A string value of the information dictionary; nothing when absent or of another type.
    std::optional<std::string> infoString(std::string_view key) const;

    std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }
    // "CFBundleName" when it is a string.
    std::optional<std::string> bundleName() const { return infoString("CFBundleName"); }

    // The path of a resource in the resource folder, when a file or folder is there.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view extension = {}) const;

    // The translation of `key` for the current language (from the process locale), then English,
    // from <table>.strings; the key itself when no table has it.
    std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;
    std::string localizedString(std::string_view key, std::string_view table,
                                std::string_view language) const;

    // Bundle information: identifier, marketing version and build.
    struct Info {
        std::optional<std::string> id;
        std::optional<std::string> version; // "CFBundleShortVersionString"
        std::optional<std::string> build;   // "CFBundleVersion"

        Info() = default;
        Info(std::optional<std::string> id, std::optional<std::string> version,
             std::optional<std::string> build)
            : id(std::move(id)), version(std::move(version)), build(std::move(build)) {}
        explicit Info(const Bundle& bundle);

        // "2.4.1 (812)"; "-" stands for an absent part.
        std::string versionDescription() const;
        // "Bundle ID com.x, Version 2.4.1, Build 812"; "-" stands for each absent part.
        std::string debugDescription() const;

        // {"id", "version", "build"} in that order, absent fields left out. Reading takes a
        // missing key or null as absent and refuses another type (JsonError).
        platform::foundation::Json toJSON() const;
        static Info fromJSON(const platform::foundation::Json& json);

        bool operator==(const Info&) const = default;
    };

private:
    explicit Bundle(std::filesystem::path path);

    using StringsTable = std::map<std::string, std::string, std::less<>>;
    const StringsTable& table(std::string_view language, std::string_view name) const;

    std::filesystem::path path_;
    std::shared_ptr<std::optional<platform::foundation::PropertyList>> info_;
    struct TableCache;
    std::shared_ptr<TableCache> tables_;
};

// Reads a strings table ("key" = "value"; pairs, C and C++ comments, \" \\ \n \t escapes).
// Throws std::invalid_argument with the line number for malformed text.
std::map<std::string, std::string, std::less<>> parseStringsTable(std::string_view text);

} // namespace pelwarn

template <> struct std::hash<pelwarn::Bundle::Info> {
    std::size_t operator()(const pelwarn::Bundle::Info& info) const noexcept;
};
