#pragma once

// Payload objects of the wallpaper extension path as they cross a connection: property lists
// that name their class, with surfaces passed as descriptors. The decoder refuses every class
// outside the set its side allows, and every class this process does not know.
//
//   nil                {"$nil": true}
//   bool, integer, double, string, array: the property-list value itself (NSNumber, NSString,
//                      NSArray)
//   32-bit unsigned    {"$u32": n}                                   (NSNumber)
//   data               property-list data                           (NSData)
//   size               {"$size": [w, h]}                             inside an object only
//   enumeration case   {"$enum": type, "case": name}                 inside an object only
//   structure          {"$struct": type, "fields": [{"label", "value"}]}  inside an object only
//   surface            {"$surface": descriptor index}                inside an object only
//   dictionary         {"$dict": {key: value}}                      (NSDictionary)
//   object             {"$class": name, "ivars": [{"name", "value"}]}

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/host/runtime/ObjectRuntime.hpp"
#include "Platform/ipc/FileDescriptor.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

/// A payload the decoder refused: a class outside the allowed set, an unknown class, or a
/// property list of no payload's shape.
class PayloadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using AllowedClasses = std::set<std::string, std::less<>>;

/// The basic classes alone.
AllowedClasses basicAllowedClasses();
/// The basic classes and the given ones.
AllowedClasses allowedClasses(std::initializer_list<std::string_view> classes);

class PayloadCoder {
public:
    /// Encodes `value`; its surfaces are appended to `descriptors` (duplicated).
    static foundation::PropertyList encode(const objc::Value& value,
                                           std::vector<ipc::FileDescriptor>& descriptors);
    /// Decodes one top-level value. Throws PayloadRefused.
    static objc::Value decode(const foundation::PropertyList& plist,
                              const std::vector<ipc::FileDescriptor>& descriptors,
                              const AllowedClasses& allowed,
                              const objc::ClassRegistry& registry = objc::ClassRegistry::shared());
};

} // namespace platform::host
