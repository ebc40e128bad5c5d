/*
 * Keeps the list of registered plug-ins in one property-list file and holds no copy in memory.
 * Each query parses the file again, and a change reads the whole list, edits it and writes the
 * whole list back. Entries are matched by normalized bundle path, not by identifier, so two
 * bundles with the same identifier can both stay registered. Failures to read or write surface as
 * PlugInRegistryError, while a registry file that cannot be opened counts as an empty registry.
 */
#include "Platform/host/PlugInRegistry.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace platform::host {

namespace fs = std::filesystem;
using foundation::PropertyList;

namespace {

// A file that cannot be opened gives nullopt, whereas an exception from the parser passes through.
// Callers rely on that difference to tell an absent file from a damaged one.
std::optional<PropertyList> readPlist(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return foundation::readPropertyList(foundation::Data(std::move(bytes)));
}

// Folds a missing key and a value of another type into an empty string, so callers test for
// emptiness alone.
std::string text(const PropertyList* value) {
    return value && value->string() ? *value->string() : std::string();
}

} // namespace

PlugInRegistry::PlugInRegistry(fs::path file) : file_(std::move(file)) {}

fs::path PlugInRegistry::defaultFile() {
    return foundation::Paths::systemPath("/var/db/marivolt-pluginkit.plist");
}

std::vector<PlugIn> PlugInRegistry::plugIns() const {
    std::vector<PlugIn> result;
    std::optional<PropertyList> plist;
    try {
        plist = readPlist(file_);
    } catch (const std::exception& error) {
        throw PlugInRegistryError("the plug-in registry is damaged: " + std::string(error.what()));
    }
    // No file yet, or a root that is not an array, reads as no plug-ins rather than as an error.
    if (!plist || !plist->array()) {
        return result;
    }
    for (const auto& entry : *plist->array()) {
        PlugIn plugIn{text(entry.find("identifier")), text(entry.find("version")), text(entry.find("point")),
                      text(entry.find("uuid")), text(entry.find("path"))};
        // An entry without identifier or path is dropped here, and so it also disappears from the
        // file at the next add or successful remove, since both write back this list.
        if (!plugIn.identifier.empty() && !plugIn.path.empty()) {
            result.push_back(std::move(plugIn));
        }
    }
    return result;
}

void PlugInRegistry::write(const std::vector<PlugIn>& plugIns) const {
    PropertyList::Array array;
    for (const auto& plugIn : plugIns) {
        array.emplace_back(PropertyList::Dictionary{{"identifier", plugIn.identifier},
                                                    {"version", plugIn.version},
                                                    {"point", plugIn.extensionPoint},
                                                    {"uuid", plugIn.uuid},
                                                    {"path", plugIn.path.string()}});
    }
    auto bytes =
        foundation::writePropertyList(PropertyList(std::move(array)), foundation::PropertyListFormat::XML);
    // The error is not looked at because a missing folder makes the open below fail, and that
    // failure is reported with its errno.
    std::error_code ignored;
    fs::create_directories(file_.parent_path(), ignored);
    std::random_device random;
    // The temporary file sits in the registry's own folder so that rename stays within one file
    // system and replaces the old file in a single step. With a random number of 123 the name is
    // ".marivolt-pluginkit.plist.123" for the default file.
    std::string name = ".";
    name.append(file_.filename().string()).append(".").append(std::to_string(random()));
    const fs::path temporary = file_.parent_path() / name;
    // O_EXCL makes the open fail if the name is already taken, so another writer's temporary file
    // is never overwritten.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw PlugInRegistryError("cannot write the plug-in registry: " + std::string(std::strerror(errno)));
    }
    // A short write counts as a failure. The old registry then stays in place and the temporary
    // file is removed.
    const bool written =
        ::write(fd, bytes.bytes().data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw PlugInRegistryError("cannot write the plug-in registry");
    }
}

PlugIn PlugInRegistry::add(const fs::path& bundle) {
    // Normalization is purely textual: "/a/x/../b" becomes "/a/b", but symbolic links are not
    // resolved. remove() must build its path the same way or it would not find the entry.
    const fs::path absolute = fs::absolute(bundle).lexically_normal();
    std::optional<PropertyList> info;
    try {
        info = readPlist(absolute / "Contents/Info.plist");
    } catch (const std::exception& error) {
        throw PlugInRegistryError(absolute.string() + ": damaged Info.plist: " + error.what());
    }
    if (!info) {
        throw PlugInRegistryError(absolute.string() + ": no Contents/Info.plist");
    }
    PlugIn plugIn;
    plugIn.identifier = text(info->find("CFBundleIdentifier"));
    plugIn.version = text(info->find("CFBundleShortVersionString"));
    if (plugIn.version.empty()) {
        plugIn.version = text(info->find("CFBundleVersion"));
    }
    if (const auto* extension = info->find("NSExtension")) {
        plugIn.extensionPoint = text(extension->find("NSExtensionPointIdentifier"));
    }
    if (plugIn.identifier.empty() || plugIn.extensionPoint.empty()) {
        throw PlugInRegistryError(absolute.string() + ": not a plug-in (no identifier or extension point)");
    }
    plugIn.uuid = foundation::UUID().uuidString();
    plugIn.path = absolute;
    auto all = plugIns();
    // Registering a path again replaces its entry, which moves to the end of the list and gets a
    // new UUID.
    std::erase_if(all, [&](const PlugIn& p) { return p.path == absolute; });
    all.push_back(plugIn);
    write(all);
    return plugIn;
}

// The bundle itself is not read, so a plug-in can be unregistered after its folder has been
// deleted. The file is rewritten only if an entry was dropped.
bool PlugInRegistry::remove(const fs::path& bundle) {
    const fs::path absolute = fs::absolute(bundle).lexically_normal();
    auto all = plugIns();
    const auto removed = std::erase_if(all, [&](const PlugIn& p) { return p.path == absolute; });
    if (removed > 0) {
        write(all);
    }
    return removed > 0;
}

// Version "1.2" of "a.b" gives "+    a.b(1.2)"; the verbose form appends the UUID and path, each
// after a tab.
std::string PlugInRegistry::listingLine(const PlugIn& plugIn, bool verbose) {
    std::string line = "+    " + plugIn.identifier + "(" + plugIn.version + ")";
    if (verbose) {
        line += "\t" + plugIn.uuid + "\t" + plugIn.path.string();
    }
    return line;
}

} // namespace platform::host
