#include "PelwarnFoundation/Logging/SourceFile.hpp"

namespace pelwarn {

namespace {

#ifdef PELWARN_SOURCE_ROOT
constexpr std::string_view kSourceRoot = PELWARN_SOURCE_ROOT;
#else
constexpr std::string_view kSourceRoot = "";
#endif
// The repository root seen from the build folder ("../" for a build folder inside it,
// "../repo/" for one beside it).
#ifdef PELWARN_SOURCE_FROM_BUILD
constexpr std::string_view kSourceFromBuild = PELWARN_SOURCE_FROM_BUILD;
#else
constexpr std::string_view kSourceFromBuild = "";
#endif

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string sourceFileIdentifier(std::string_view path) {
    std::string_view file = lastComponent(path);
    std::string_view relative = path;
    bool underRoot = false;
    if (!kSourceRoot.empty() && relative.starts_with(kSourceRoot)) {
        relative.remove_prefix(kSourceRoot.size());
        while (relative.starts_with('/')) {
            relative.remove_prefix(1);
        }
        underRoot = true;
    } else if (kSourceFromBuild.find_first_not_of("./") != std::string_view::npos &&
               relative.starts_with(kSourceFromBuild)) {
        // A build folder outside the repository: "../repo/Module/..." (one inside it gives
        // "../Module/...", which the loop below reads).
        relative.remove_prefix(kSourceFromBuild.size());
        underRoot = true;
    }
    // A compiler run from the build folder (or a cache that rewrites paths relative to it) names
    // sources "../Module/..." or "./Module/...": the module is the first real folder.
    while (!underRoot && (relative.starts_with("../") || relative.starts_with("./"))) {
        relative.remove_prefix(relative.find('/') + 1);
    }
    std::string_view module;
    if (underRoot || !relative.starts_with('/')) {
        auto slash = relative.find('/');
        if (slash != std::string_view::npos) {
            module = relative.substr(0, slash);
        }
    } else {
        std::string_view parent = relative.substr(0, relative.size() - file.size());
        while (parent.ends_with('/')) {
            parent.remove_suffix(1);
        }
        module = lastComponent(parent);
    }
    if (module.empty()) {
        return std::string(file);
    }
    std::string identifier(module);
    identifier += '/';
    identifier += file;
    return identifier;
}

std::string shortFunctionName(std::string_view pretty) {
    // The parameter list of the outermost function: the first "(" outside template brackets.
    int angle = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < pretty.size(); ++i) {
        char c = pretty[i];
        if (c == '<') {
            ++angle;
        } else if (c == '>') {
            if (angle > 0) {
                --angle;
            }
        } else if (c == '(' && angle == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) {
        return std::string(pretty);
    }
    int depth = 0;
    size_t close = pretty.size();
    for (size_t i = open; i < pretty.size(); ++i) {
        if (pretty[i] == '(') {
            ++depth;
        } else if (pretty[i] == ')' && --depth == 0) {
            close = i + 1;
            break;
        }
    }
    // The name starts after the last "::" or blank before the list (outside template brackets).
    size_t start = 0;
    angle = 0;
    for (size_t i = open; i-- > 0;) {
        char c = pretty[i];
        if (c == '>') {
            ++angle;
        } else if (c == '<') {
            if (angle > 0) {
                --angle;
            }
        } else if (angle == 0 && (c == ' ' || (c == ':' && i > 0 && pretty[i - 1] == ':'))) {
            start = i + 1;
            break;
        }
    }
    return std::string(pretty.substr(start, close - start));
}

CallSite CallSite::from(const std::source_location& location) {
    return CallSite{sourceFileIdentifier(location.file_name()), shortFunctionName(location.function_name()),
                    static_cast<int>(location.line())};
}

} // namespace pelwarn
