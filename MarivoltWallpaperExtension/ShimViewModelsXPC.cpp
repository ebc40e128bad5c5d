/*
 * Archives one settings value by handing it to a keyed archiver, and turns a wrong coder or a
 * thrown standard exception into a log line.
 */
#include "MarivoltWallpaperExtension/ShimViewModelsXPC.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"

#include <cstdlib>
#include <exception>

namespace marivolt::extension {

void ShimViewModelsXPC::encodeWithCoder(platform::foundation::Coder& coder) const {
    // The pointer form of the cast yields null for another coder, where the reference form would
    // throw.
    auto* archiver = dynamic_cast<platform::foundation::KeyedArchiver*>(&coder);
    if (!archiver) {
        extensionLog("  [ShimXPC] encode error: coder is not NSKeyedArchiver");
        return;
    }
    try {
        archiver->encodeEncodable(value_, settingsViewModelsKey);
    } catch (const std::exception& error) {
        extensionLog(std::string("  [ShimXPC] encode error: ") + error.what());
    }
}

void ShimViewModelsXPC::initWithCoder(platform::foundation::Coder&) {
    extensionLog("decode not needed");
    std::abort();
}

} // namespace marivolt::extension
