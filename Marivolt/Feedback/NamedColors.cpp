/*
 * Resolves a colour name in two steps: a JSON file becomes an optional table, then the name's two
 * hex texts in that table become one dynamic colour. Both namedColor overloads end in lookUp, so
 * they share one fallback and one warning. The overload taking a path reads its file on each call,
 * while the other keeps its table for the life of the process.
 */
#include "Marivolt/Feedback/NamedColors.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Json.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace marivolt {

namespace dc = platform::declarative;
namespace fd = platform::foundation;

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<fd::Json> readTable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto json = fd::parseJson(text.str());
        // Text that parses to an array or a bare value is refused too, because lookUp searches by
        // key. A parse error ends in the same empty result.
        if (json.is_object())
            return json;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

dc::Color lookUp(std::string_view name, const std::optional<fd::Json>& table, const std::string& where) {
    if (table) {
        auto entry = table->find(std::string(name));
        if (entry != table->end() && entry->is_object()) {
            auto value = [&](const char* key) -> std::optional<platform::graphics::Color> {
                auto it = entry->find(key);
                if (it == entry->end() || !it->is_string())
                    return std::nullopt;
                return parseHexColor(it->get<std::string>());
            };
            auto light = value("light");
            auto dark = value("dark");
            // Both halves must parse: an entry with a good light value but no dark one falls
            // through to the warning and clear.
            if (light && dark)
                return dc::Color::dynamic(*light, *dark);
        }
    }
    pelwarn::AppLogger::warning("No colour named \"" + std::string(name) + "\" in " + where);
    return dc::Color::clear();
}

} // namespace

std::optional<platform::graphics::Color> parseHexColor(std::string_view text) {
    if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    double channel[4] = {0, 0, 0, 1};
    // Seven characters give the passes 0 to 2 and leave alpha at 1; nine add pass 3, which reads
    // the digits at 7 and 8.
    for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        const int high = hexDigit(text[1 + i * 2]), low = hexDigit(text[2 + i * 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channel[i] = (high * 16 + low) / 255.0;
    }
    return platform::graphics::Color::sRGB(channel[0], channel[1], channel[2], channel[3]);
}

dc::Color namedColor(std::string_view name, const std::filesystem::path& file) {
    return lookUp(name, readTable(file), file.string());
}

dc::Color namedColor(std::string_view name) {
    // The table is read once per process; the main thread is the only reader.
    static const auto table = [] {
        auto file = pelwarn::Bundle::main().pathForResource("Colors", "json");
        // The text beside the table is kept for the warnings of later lookups.
        return std::make_pair(file ? readTable(*file) : std::nullopt,
                              file ? file->string() : std::string("the main bundle (no Colors.json)"));
    }();
    return lookUp(name, table.first, table.second);
}

} // namespace marivolt
