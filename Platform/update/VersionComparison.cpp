/*
 * Walks two version strings in step, one index each, taking a pair of digit runs as one unit and
 * other characters one by one. The first difference decides; if there is none, the string with
 * text left over orders higher.
 */
#include "Platform/update/VersionComparison.hpp"

namespace platform::update {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The run of digits starting at `at`, without its leading zeros; `at` moves past the run.
std::string_view digitRun(std::string_view text, std::size_t& at) {
    auto start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    auto run = text.substr(start, at - start);
    while (run.size() > 1 && run.front() == '0')
        run.remove_prefix(1);
    return run;
}

} // namespace

int compareVersionStrings(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            auto x = digitRun(a, i);
            auto y = digitRun(b, j);
            // Without leading zeros the longer run is the larger number and equal lengths compare
            // as text, so no run can overflow: "10" beats "9" on length.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (int order = x.compare(y); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace platform::update
