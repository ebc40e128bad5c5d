/*
 * Checks a decoded manifest and the contents of package files against the package rules, and
 * records what it finds as issues. The checks return nothing: each appends through recordIssue to
 * the caller's IssueList, passing on maxIssues, and most go on after a finding so that one run can
 * report several problems. Runtime, scene type and settings are judged from the manifest alone,
 * file content from the path, the size and the bytes read. The small text tests at the top serve
 * both the scene options and the settings. Nothing is kept between calls except constant tables,
 * so no check depends on another having run.
 */
#include "MarivoltKit/Packages/PackageText.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <cmath>
#include <map>
#include <set>

namespace marivolt {

using Code = MarivoltPackageIssue::Code;
using SceneType = MarivoltPackageManifest::SceneType;
namespace graphics = platform::graphics;

namespace {

std::string typeName(SceneType type) {
    return std::string(MarivoltPackageManifest::toString(type));
}

// Plain ranges instead of std::isdigit, which depends on the locale and is undefined for negative
// char values, such as bytes of non-ASCII text where char is signed.
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps empty pieces, so n separators give n + 1 pieces and an empty text gives one empty piece.
// The callers rely on this: "1." becomes "1" and "", and "a@@1.0" becomes three pieces, so both
// fail their piece tests.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Unicode text equality for the repeat test; the texts are compared as written, which agrees
// with canonical equivalence for the plain tokens these lists may hold.
bool hasRepeats(const std::vector<std::string>& list) {
    // insert reports false in its second member when the text is already there, so the scan ends
    // at the first repeat. An empty list has none.
    std::set<std::string> seen;
    for (const auto& s : list)
        if (!seen.insert(s).second)
            return true;
    return false;
}

} // namespace

// True for text that is not blank, holds no control or format character and has at most maxLength
// characters. Surrounding whitespace is tolerated but still counts towards the length.
bool isPlainText(std::string_view text, std::int64_t maxLength) {
    const auto scalars = package_text::scalarsReplacingInvalid(text);
    // The two indexes close in from both ends just to learn whether anything but whitespace
    // remains; the trimmed range is not used afterwards. Empty text starts with both at 0 and is
    // refused.
    std::size_t first = 0, last = scalars.size();
    while (first < last && package_text::isWhitespaceOrNewline(scalars[first]))
        ++first;
    while (last > first && package_text::isWhitespaceOrNewline(scalars[last - 1]))
        --last;
    if (first == last)
        return false;
    // One character can consist of many scalars, so the character count alone would let a
    // short-looking text grow without bound. With maxLength 40, 81 scalars are refused however few
    // characters they form.
    if (static_cast<std::int64_t>(scalars.size()) > 2 * maxLength)
        return false;
    for (char32_t c : scalars)
        if (package_text::isControlOrFormat(c))
            return false;
    return package_text::characterCount(text) <= maxLength;
}

// Accepts exactly two runs of one to four ASCII digits joined by a dot. "1.0" and "0012.3" pass;
// "1", "1.0.0", "1." and "-1.0" do not.
bool isDottedNumber(std::string_view text) {
    const auto pieces = split(text, '.');
    if (pieces.size() != 2)
        return false;
    for (const auto& p : pieces) {
        // The emptiness test is needed because the digit loop below would accept an empty piece
        // without looking at anything.
        if (p.empty() || p.size() > 4)
            return false;
        for (char c : p)
            if (!isAsciiDigit(c))
                return false;
    }
    return true;
}

// One to 64 bytes of ASCII letters, digits and ". _ - @". Bytes of non-ASCII characters fall
// outside these ranges, so size() is also the number of characters in a token that passes.
bool isPlainToken(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '-' || c == '@'))
            return false;
    return true;
}

// Looks the scene type up in a table of accepted runtimeABI values and records one issue if the
// value is not listed. A rive manifest with runtimeABI 2 is recorded, a threejs one with 2 is not.
void MarivoltPackageValidator::checkRuntime(const MarivoltPackageManifest& m, IssueList& issues,
                                            std::int64_t maxIssues) {
    // A scene type without a row here is reported as unsupported for every runtimeABI, so a new
    // SceneType needs its own entry.
    static const std::map<SceneType, std::set<std::int64_t>> supported = {
        {SceneType::threejs, {1, 2}}, {SceneType::rive, {1}},       {SceneType::shader, {1}},
        {SceneType::wescene, {1, 2}}, {SceneType::fescene, {1, 2}},
    };
    const auto it = supported.find(m.type);
    if (it != supported.end() && it->second.count(m.runtimeABI))
        return;
    recordIssue(Code::unsupportedRuntime, typeName(m.type) + " runtimeABI " + std::to_string(m.runtimeABI),
                issues, maxIssues);
}

// Runs the entry and option rules of the manifest's own scene type, then looks for option blocks
// that belong to another type. A break inside a case skips the rest of that case but still reaches
// the final foreign-options test.
void MarivoltPackageValidator::checkSceneType(const MarivoltPackageManifest& m, IssueList& issues,
                                              std::int64_t maxIssues) {
    // Lowercased, so an entry ending in ".JS" counts as "js". The fixed names below are compared
    // with m.entry itself and are case-sensitive.
    const auto ext = lowercasedExtension(m.entry);
    auto record = [&](Code code, const std::string& detail) { recordIssue(code, detail, issues, maxIssues); };
    switch (m.type) {
    case SceneType::threejs:
        if (ext != "js")
            record(Code::wrongEntryType, "a three.js scene's entry must be a .js module");
        break;
    case SceneType::rive:
        if (ext != "riv")
            record(Code::wrongEntryType, "a Rive entry must be a .riv file");
        // The option tests below dereference m.rive, so they must be left out when it is absent. A
        // wrong extension has already been recorded by then.
        if (!m.rive) {
            record(Code::missingTypeOptions, "rive.stateMachine is required");
            break;
        }
        if (!isPlainText(m.rive->stateMachine, 80))
            record(Code::missingTypeOptions, "rive.stateMachine must be non-empty text");
        // An absent artboard or viewModel is fine; one that is present but blank is an issue. The
        // same code as for missing options is used.
        if (m.rive->artboard && !isPlainText(*m.rive->artboard, 80))
            record(Code::missingTypeOptions, "rive.artboard must be non-empty text");
        if (m.rive->viewModel && !isPlainText(*m.rive->viewModel, 80))
            record(Code::missingTypeOptions, "rive.viewModel must be non-empty text");
        break;
    case SceneType::shader: {
        // Tested before the extension, unlike the rive case: a shader package without options gets
        // this one issue and its entry is not looked at.
        if (!m.shader) {
            record(Code::missingTypeOptions, "shader");
            break;
        }
        if (ext != "metal")
            record(Code::wrongEntryType, "a shader's entry must be a .metal file");
        // Written as a negated range so that NaN, which fails both comparisons, is recorded too. A
        // test for "below 0.25 or above 1" would let it through.
        if (m.shader->renderScale && !(*m.shader->renderScale >= 0.25 && *m.shader->renderScale <= 1))
            record(Code::manifestInvalid, "shader.renderScale must be 0.25–1");
        // The two arms differ in value category, so the result is a temporary vector, a copy of
        // the passes or an empty one. Binding it to a const reference keeps it alive to the end of
        // the case.
        const auto& passes = m.shader->passes ? *m.shader->passes
                                              : std::vector<MarivoltPackageManifest::ShaderOptions::Pass>{};
        if (passes.size() > 8)
            record(Code::manifestInvalid, "at most 8 shader passes");
        // Runs even when there are more than 8 passes, so a bad pass is reported as well as the
        // excess.
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const auto& p = passes[i];
            bool ok = false;
            // Three shapes are accepted: nothing set, scale alone, or width and height together.
            // Any mix leaves ok false: a width of 512 without a height fails, and so does a scale
            // of 0.5 next to a full size.
            if (!p.scale && !p.width && !p.height)
                ok = true;
            else if (p.scale && !p.width && !p.height)
                ok = *p.scale >= 0.0625 && *p.scale <= 1;
            else if (!p.scale && p.width && p.height)
                ok = *p.width >= 1 && *p.width <= 4096 && *p.height >= 1 && *p.height <= 4096;
            if (!ok)
                record(Code::manifestInvalid, "shader.passes[" + std::to_string(i) +
                                                  "]: a scale of 0.0625–1, or a width and height of 1–4096");
        }
        break;
    }
    case SceneType::wescene:
        if (m.entry != "scene-data.json")
            record(Code::wrongEntryType, "a Wallpaper Engine scene's entry must be scene-data.json");
        break;
    case SceneType::fescene: {
        // The manifest has the .json extension itself, so the extension test alone would accept it
        // as the entry.
        if (ext != "json" || m.entry == "manifest.json")
            record(Code::wrongEntryType, "a fescene entry must be its .json document, not the manifest");
        // Unlike rive and shader, the options are optional for this type, so their absence is no
        // issue.
        if (!m.fescene)
            break;
        if (!isDottedNumber(m.fescene->format))
            record(Code::manifestInvalid, "fescene.format must be <major>.<minor>");
        // Absent lists are treated as empty, which passes all tests below.
        const auto requires_ = m.fescene->requires_.value_or(std::vector<std::string>{});
        const auto effects = m.fescene->effects.value_or(std::vector<std::string>{});
        if (requires_.size() > 64 || hasRepeats(requires_))
            record(Code::manifestInvalid, "fescene.requires: at most 64, without repeats");
        if (effects.size() > 64 || hasRepeats(effects))
            record(Code::manifestInvalid, "fescene.effects: at most 64, without repeats");
        for (const auto& r : requires_)
            if (!isPlainToken(r))
                record(Code::manifestInvalid, "fescene.requires: " + r);
        for (const auto& e : effects) {
            const auto pieces = split(e, '@');
            if (!(pieces.size() == 2 && isPlainToken(pieces[0]) && isDottedNumber(pieces[1])))
                record(Code::manifestInvalid, "fescene.effects: " + e + " isn't <id>@<major>.<minor>");
        }
        break;
    }
    }
    // Compared with the option keys below, so toString must spell a scene type exactly like its
    // option block. If the two drifted apart, a package's own options would be reported as
    // foreign.
    const std::string own = typeName(m.type);
    // Records a block that is present although the type is a different one. A rive package that
    // also carries shader options yields "shader options on a rive package"; its rive block
    // matches and is passed over.
    auto foreign = [&](bool present, const char* key) {
        if (present && own != key)
            record(Code::manifestInvalid, std::string(key) + " options on a " + own + " package");
    };
    foreign(m.rive.has_value(), "rive");
    foreign(m.shader.has_value(), "shader");
    foreign(m.fescene.has_value(), "fescene");
}

// ---- file contents -----------------------------------------------------------------------------

namespace {

// What the signature of a file with a given extension must say.
struct ExpectedImage {
    // Compared as text with graphics::typeIdentifier, so the spelling must match it exactly.
    const char* identifier;
    // Used in the issue text alone, not for matching.
    const char* name;
};

// Keys are lowercase and without a dot, as lowercasedExtension delivers them. An extension listed
// here sends the file to checkImage; both "jpg" and "jpeg" expect the same type.
const std::map<std::string, ExpectedImage>& imageTypesByExtension() {
    static const std::map<std::string, ExpectedImage> types = {
        {"png", {"public.png", "png"}},
        {"jpg", {"public.jpeg", "jpeg"}},
        {"jpeg", {"public.jpeg", "jpeg"}},
        {"heic", {"public.heic", "heic"}},
        {"webp", {"org.webmproject.webp", "webp"}},
    };
    return types;
}

// Tests from cheap to costly: size, signature, opening the image, frame count, then dimensions.
// Each step depends on the one before, so the first failure ends the check and a file gets at most
// one issue here.
void checkImage(std::string_view path, const MarivoltPackageValidator::FileRead& file,
                const ExpectedImage& expected, const PackageLimits& limits, IssueList& issues,
                std::int64_t maxIssues) {
    const std::string p(path);
    auto record = [&](Code code, const std::string& detail) { recordIssue(code, detail, issues, maxIssues); };
    // Content that was not read is reported like content over the limit. Returning here is what
    // allows file.data to be dereferenced below.
    if (file.size > limits.maxImageBytes || !file.data) {
        record(Code::fileTooLarge, p + ": " + std::to_string(file.size) + " bytes");
        return;
    }
    // The type comes from the signature, so a file of another known format reads as that format
    // even when its header is damaged; an unknown signature has no type at all.
    const auto format = graphics::sniffImageFormat(*file.data);
    // A signature that names another format is an issue even if the image itself would open: JPEG
    // bytes in a file called "a.png" are reported as not png.
    if (!format || std::string_view(graphics::typeIdentifier(*format)) != expected.identifier) {
        record(Code::imageTypeMismatch, p + " is not " + expected.name);
        return;
    }
    const graphics::ImageSource source = graphics::ImageSource::fromSpan(*file.data);
    if (!source.isValid()) {
        record(Code::imageUnreadable, p);
        return;
    }
    if (source.count() != 1) {
        record(Code::imageTypeMismatch, p + " has more than one frame");
        return;
    }
    const auto props = source.properties();
    // Missing properties and sizes of zero or less both count as unreadable, so the limits below
    // see positive numbers.
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) {
        record(Code::imageUnreadable, p);
        return;
    }
    const std::int64_t w = props->pixelWidth, h = props->pixelHeight;
    // Each side is tested before the product. The short circuit means w * h is computed only when
    // both sides are within maxImageDimension, which bounds the product by the square of that
    // limit.
    if (w <= limits.maxImageDimension && h <= limits.maxImageDimension && w * h <= limits.maxImagePixels)
        return;
    record(Code::imageTooLarge, p + ": " + std::to_string(w) + "\u00D7" + std::to_string(h));
}

// Takes count bytes starting at from as text, with invalid sequences replaced, so the result can
// be compared and printed as valid text. The caller must make sure that from + count does not
// exceed head.size(); nothing here tests it.
std::string latin(const std::vector<std::uint8_t>& head, std::size_t from, std::size_t count) {
    std::string raw(head.begin() + static_cast<std::ptrdiff_t>(from),
                    head.begin() + static_cast<std::ptrdiff_t>(from + count));
    return package_text::encode(package_text::scalarsReplacingInvalid(raw));
}

} // namespace

// Decides by the signature alone and decodes nothing, so the start of a file is enough and a
// damaged image still counts.
bool isDecodableImage(const std::vector<std::uint8_t>& bytes) {
    return !bytes.empty() && graphics::sniffImageFormat(bytes).has_value();
}

// Picks the test by extension: known image types, then ktx2, then video, and for everything else a
// look for image bytes under a name that hides them. Image files need their full data; the other
// branches work from file.head and the size.
void checkFileContent(std::string_view path, const MarivoltPackageValidator::FileRead& file,
                      const PackageLimits& limits, IssueList& issues, std::int64_t maxIssues) {
    const auto ext = lowercasedExtension(path);
    const std::string p(path);
    const auto& images = imageTypesByExtension();
    if (auto it = images.find(ext); it != images.end()) {
        checkImage(path, file, it->second, limits, issues, maxIssues);
        return;
    }
    if (ext == "ktx2") {
        static const std::uint8_t ktx2[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                              0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
        // Size and signature are tested independently, so one ktx2 file can get both issues. Pixel
        // dimensions are not examined for this type.
        if (file.size > limits.maxImageBytes)
            recordIssue(Code::fileTooLarge, p + ": " + std::to_string(file.size) + " bytes", issues,
                        maxIssues);
        // The length test must come first: std::equal reads 12 bytes from head whatever its size.
        if (file.head.size() < 12 || !std::equal(ktx2, ktx2 + 12, file.head.begin()))
            recordIssue(Code::imageTypeMismatch, p + " is not KTX2", issues, maxIssues);
        return;
    }
    if (ext == "mov" || ext == "mp4") {
        // Types accepted for the first box of a QuickTime or MP4 file. Such a file need not begin
        // with "ftyp".
        static const std::set<std::string> boxes = {"ftyp", "moov", "mdat", "wide", "free", "skip"};
        // HEIF and AVIF images use the same box layout and also begin with "ftyp", so only the
        // brand that follows tells them from a video.
        static const std::set<std::string> refused = {"heic", "heix", "heim", "heis", "hevc",
                                                      "hevx", "mif1", "msf1", "avif", "avis"};
        // A box starts with a four-byte size followed by its four-letter type, hence offset 4. A
        // head of fewer than 8 bytes gives an empty type, which is not in the accepted set and is
        // therefore recorded.
        const std::string box = file.head.size() < 8 ? "" : latin(file.head, 4, 4);
        // The major brand is in bytes 8 to 11, right after the "ftyp" type. For other boxes it
        // stays empty and the box type decides alone. "ftyp" with brand "heic" is refused, "ftyp"
        // with "isom" passes.
        const std::string brand = box == "ftyp" && file.head.size() >= 12 ? latin(file.head, 8, 4) : "";
        if (!boxes.count(box) || refused.count(brand))
            recordIssue(Code::wrongMediaType, p + " is not a QuickTime or MP4 video", issues, maxIssues);
        return;
    }
    if (isDecodableImage(file.head))
        recordIssue(Code::imageTypeMismatch, p + " contains an image; give it its image extension", issues,
                    maxIssues);
}

// ---- settings ----------------------------------------------------------------------------------

namespace {

// C++ keywords together with Metal qualifiers and scalar, vector and matrix type names. Lookup is
// exact and case-sensitive. Only shader packages are held to it, so a setting called "sampler" is
// accepted in a threejs package.
const std::set<std::string>& metalReservedNames() {
    static const std::set<std::string> names = {"alignas",
                                                "alignof",
                                                "and",
                                                "and_eq",
                                                "asm",
                                                "auto",
                                                "bitand",
                                                "bitor",
                                                "bool",
                                                "break",
                                                "case",
                                                "catch",
                                                "char",
                                                "char8_t",
                                                "char16_t",
                                                "char32_t",
                                                "class",
                                                "compl",
                                                "concept",
                                                "const",
                                                "consteval",
                                                "constexpr",
                                                "constinit",
                                                "const_cast",
                                                "continue",
                                                "co_await",
                                                "co_return",
                                                "co_yield",
                                                "decltype",
                                                "default",
                                                "delete",
                                                "do",
                                                "double",
                                                "dynamic_cast",
                                                "else",
                                                "enum",
                                                "explicit",
                                                "export",
                                                "extern",
                                                "false",
                                                "float",
                                                "for",
                                                "friend",
                                                "goto",
                                                "if",
                                                "inline",
                                                "int",
                                                "long",
                                                "mutable",
                                                "namespace",
                                                "new",
                                                "noexcept",
                                                "not",
                                                "not_eq",
                                                "nullptr",
                                                "operator",
                                                "or",
                                                "or_eq",
                                                "private",
                                                "protected",
                                                "public",
                                                "register",
                                                "reinterpret_cast",
                                                "requires",
                                                "return",
                                                "short",
                                                "signed",
                                                "sizeof",
                                                "static",
                                                "static_assert",
                                                "static_cast",
                                                "struct",
                                                "switch",
                                                "template",
                                                "this",
                                                "thread_local",
                                                "throw",
                                                "true",
                                                "try",
                                                "typedef",
                                                "typeid",
                                                "typename",
                                                "union",
                                                "unsigned",
                                                "using",
                                                "virtual",
                                                "void",
                                                "volatile",
                                                "wchar_t",
                                                "while",
                                                "xor",
                                                "xor_eq",
                                                "kernel",
                                                "vertex",
                                                "fragment",
                                                "device",
                                                "constant",
                                                "thread",
                                                "threadgroup",
                                                "threadgroup_imageblock",
                                                "ray_data",
                                                "object_data",
                                                "half",
                                                "bfloat",
                                                "uchar",
                                                "ushort",
                                                "uint",
                                                "ulong",
                                                "sampler",
                                                "texture",
                                                "bool2",
                                                "bool3",
                                                "bool4",
                                                "char2",
                                                "char3",
                                                "char4",
                                                "short2",
                                                "short3",
                                                "short4",
                                                "int2",
                                                "int3",
                                                "int4",
                                                "uint2",
                                                "uint3",
                                                "uint4",
                                                "half2",
                                                "half3",
                                                "half4",
                                                "float2",
                                                "float3",
                                                "float4",
                                                "bfloat2",
                                                "bfloat3",
                                                "bfloat4",
                                                "float2x2",
                                                "float3x3",
                                                "float4x4",
                                                "half2x2",
                                                "half3x3",
                                                "half4x4"};
    return names;
}

// An ASCII letter followed by letters, digits or underscores, at most 40 bytes in all. "speed_2"
// passes; "_speed", "2x" and "my-speed" do not.
bool isValidSettingName(const std::string& name) {
    // The emptiness test must precede front(), which is undefined on an empty string.
    if (name.empty() || name.size() > 40 || !isAsciiLetter(name.front()))
        return false;
    for (char c : name)
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_'))
            return false;
    return true;
}

// Range for setting bounds, both ends included. NaN and the infinities are outside it.
bool inBounds(double v) {
    return std::isfinite(v) && v >= -1e9 && v <= 1e9;
}

} // namespace

// Tests the list as a whole first, then each setting by itself. A setting's issues start with its
// name, and one setting can collect several.
void checkSettings(const MarivoltPackageManifest& manifest, const PackageLimits& limits, IssueList& issues,
                   std::int64_t maxIssues) {
    using VT = ManifestSetting::ValueType;
    const auto& settings = manifest.settings;
    // Going over the limit is one issue; the settings beyond it are still checked.
    if (static_cast<std::int64_t>(settings.size()) > limits.maxSettings)
        recordIssue(Code::invalidSetting, "more than " + std::to_string(limits.maxSettings) + " settings",
                    issues, maxIssues);
    std::set<std::string> names;
    // One flag for the whole list, so three settings of the same name give one issue, not two. The
    // |= does not short-circuit, so every name is still inserted. Names are compared exactly:
    // "Speed" and "speed" are different.
    bool duplicate = false;
    for (const auto& s : settings)
        duplicate |= !names.insert(s.name).second;
    if (duplicate)
        recordIssue(Code::invalidSetting, "duplicate setting name", issues, maxIssues);

    for (const auto& s : settings) {
        auto record = [&](const std::string& message) {
            recordIssue(Code::invalidSetting, s.name + ": " + message, issues, maxIssues);
        };
        // The Metal rule is tried only on a name that is otherwise valid, so a name gets at most
        // one issue. In a shader package a name without a lowercase letter, such as "MAX_SPEED",
        // is refused as macro-style.
        if (!isValidSettingName(s.name))
            record("invalid name");
        else if (manifest.type == SceneType::shader &&
                 (metalReservedNames().count(s.name) || !package_text::hasLowercaseLetter(s.name)))
            record("a Metal keyword, type or macro-style name");
        if (!isPlainText(s.title, 40))
            record("title must be 1–40 characters of plain text");
        if (s.accent && s.type != VT::color)
            record("accent on a non-colour setting");
        const std::string type(ManifestSetting::toString(s.type));
        switch (s.type) {
        case VT::integer:
        case VT::number: {
            // Empty when the default is not a number. The break then leaves the numeric rules, all
            // of which need the value.
            const auto def = s.defaultValue.numberValue();
            if (!def) {
                record("default does not match type " + type);
                break;
            }
            // Both bounds are required for numeric settings. Their presence is tested before they
            // are dereferenced, and the break below lets the later comparisons read them without
            // asking again. Equal bounds are allowed: minimum 5 and maximum 5 pass with default 5.
            if (!s.minimum || !s.maximum || !inBounds(*s.minimum) || !inBounds(*s.maximum) ||
                !std::isfinite(*def) || *s.minimum > *s.maximum) {
                record("needs finite minimum ≤ maximum within ±1e9");
                break;
            }
            if (*def < *s.minimum || *def > *s.maximum)
                record("default outside its bounds");
            // Values are compared as numbers, so 3.0 is whole and 0.5 is not, since floor gives 0.
            // The bounds must be whole as well as the default.
            if (s.type == VT::integer && (std::floor(*def) != *def || std::floor(*s.minimum) != *s.minimum ||
                                          std::floor(*s.maximum) != *s.maximum))
                record("integer values must be whole");
            // Tests presence, not content: an empty options list on a numeric setting is recorded
            // too.
            if (s.options)
                record("options on a numeric setting");
            break;
        }
        case VT::boolean:
            if (!s.defaultValue.booleanValue())
                record("default does not match type " + type);
            if (s.minimum || s.maximum || s.options)
                record("bounds or options on a boolean");
            break;
        case VT::choice: {
            // Null when the default is not text. The options are still checked in that case, so
            // both problems can be reported.
            const std::string* def = s.defaultValue.stringValue();
            if (!def)
                record("default does not match type " + type);
            // The presence test comes first because the rest dereferences options. The loop after
            // it keeps ok false once an option fails, so any number of bad options gives one
            // issue.
            bool ok = s.options && !s.options->empty() && s.options->size() <= 16 && !hasRepeats(*s.options);
            if (ok)
                for (const auto& o : *s.options)
                    ok = ok && isPlainText(o, 40);
            // Leaving here matters: the search below dereferences options, which may be absent
            // when ok is false.
            if (!ok) {
                record("needs 1–16 unique plain-text options");
                break;
            }
            // def can still be null at this point, as a default of the wrong type was recorded
            // without leaving the case. The match with an option is exact, including case and
            // spaces.
            if (def && std::find(s.options->begin(), s.options->end(), *def) == s.options->end())
                record("default is not one of its options");
            if (s.minimum || s.maximum)
                record("bounds on a choice");
            break;
        }
        case VT::color: {
            const std::string* def = s.defaultValue.stringValue();
            if (!def) {
                record("default does not match type " + type);
            } else {
                // The default must already be in normal form. It passes only if normalizedValue
                // returns it unchanged; a value it gives nothing for, or one it would rewrite, is
                // recorded.
                const auto normalized = s.normalizedValue(s.defaultValue);
                if (!normalized || *normalized != s.defaultValue)
                    record("default must be lowercase #rrggbb, or \"accent\" when accent is true");
            }
            if (s.minimum || s.maximum || s.options)
                record("bounds or options on a colour");
            break;
        }
        }
    }
}

} // namespace marivolt
