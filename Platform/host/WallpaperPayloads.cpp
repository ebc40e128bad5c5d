/*
 * Translates between plain C++ values and the runtime objects exchanged with a wallpaper
 * extension. The builders wrap a named structure in the "box" field of an object through boxed(),
 * and both requests describe their display through destination(). The two readers go the other
 * way: they check the object's class name and answer 0 or an empty surface for a value they do not
 * recognise.
 */
#include "Platform/host/WallpaperPayloads.hpp"

namespace platform::host {

namespace {

// A null instance is passed on without its content, so callers must test the result before using
// it.
objc::ObjectRef boxed(const char* className, objc::Value content) {
    auto object = objc::ClassRegistry::shared().makeBareInstance(className);
    if (object) {
        object->set("box", std::move(content));
    }
    return object;
}

objc::StructureRef destination(const WallpaperPresentation& presentation) {
    return objc::Structure::make("WallpaperDestination",
                                 {{"size", objc::Size{presentation.width, presentation.height}},
                                  {"scaleFactor", presentation.scaleFactor},
                                  {"directDisplayID", objc::UInt32{presentation.displayID}}});
}

} // namespace

objc::ObjectRef WallpaperPayloads::identifier(const foundation::UUID& uuid) {
    return boxed("WallpaperIDXPC", objc::Structure::make("WallpaperID", {{"uuid", uuid.uuidString()}}));
}

// The order of the fields matters, because the content's description lists them in it:
// systemAppearance has to stay last.
objc::ObjectRef WallpaperPayloads::creationRequest(const WallpaperPresentation& presentation) {
    return boxed(
        "WallpaperCreationRequestXPC",
        objc::Structure::make(
            "WallpaperCreationRequest",
            {{"isPreview", presentation.isPreview},
             {"destination", destination(presentation)},
             {"presentationMode", objc::EnumCase{"WallpaperPresentationMode", presentation.presentationMode}},
             {"activity", objc::EnumCase{"WallpaperActivity", presentation.activity}},
             {"systemAppearance", objc::EnumCase{"WallpaperAppearance", presentation.systemAppearance}}}));
}

// An update carries no isPreview, so two presentations that differ only there give the same
// request.
objc::ObjectRef WallpaperPayloads::updateRequest(const WallpaperPresentation& presentation) {
    return boxed(
        "WallpaperUpdateRequestXPC",
        objc::Structure::make(
            "WallpaperUpdateRequest",
            {{"destination", destination(presentation)},
             {"presentationMode", objc::EnumCase{"WallpaperPresentationMode", presentation.presentationMode}},
             {"activity", objc::EnumCase{"WallpaperActivity", presentation.activity}},
             {"systemAppearance", objc::EnumCase{"WallpaperAppearance", presentation.systemAppearance}}}));
}

std::uint32_t WallpaperPayloads::remoteContext(const objc::Value& value) {
    const auto* object = value.get<objc::ObjectRef>();
    // The order guards each step: first that the value holds an object, then that the reference is
    // not null, and only then its class name.
    if (!object || !*object || (*object)->className() != "WallpaperRemoteContextXPC") {
        return 0;
    }
    const auto box = (*object)->get("box");
    const auto* id = box.get<objc::UInt32>();
    // An absent box and one of another type both give 0, so a caller cannot tell them from a
    // context whose number is 0.
    return id ? id->value : 0;
}

objc::Surface WallpaperPayloads::snapshotSurface(const objc::Value& value) {
    const auto* object = value.get<objc::ObjectRef>();
    if (!object || !*object || (*object)->className() != "WallpaperSnapshotXPC") {
        return {};
    }
    // The surface is read by position, not by name: in 64-bit Objective-C the class pointer fills
    // an object's first eight bytes, so its first field can begin at offset 8.
    const auto first = (*object)->getAtOffset(8);
    const auto* surface = first.get<objc::Surface>();
    return surface ? *surface : objc::Surface{};
}

} // namespace platform::host
