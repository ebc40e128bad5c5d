#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <string>

namespace marivolt {

// The content kind of a wallpaper. A kind this build does not know is kept as `unsupported`
// with its text, so a value written by a newer catalogue is read and written back unchanged.
class MarivoltType {
public:
    enum class Case { video, threejs, rive, shader, wescene, unsupported };

    static MarivoltType video() { return MarivoltType(Case::video); }
    static MarivoltType threejs() { return MarivoltType(Case::threejs); }
    static MarivoltType rive() { return MarivoltType(Case::rive); }
    static MarivoltType shader() { return MarivoltType(Case::shader); }
    static MarivoltType wescene() { return MarivoltType(Case::wescene); }
    static MarivoltType unsupported(std::string text) {
        return MarivoltType(Case::unsupported, std::move(text));
    }

    // Exact, case-sensitive match of the five names; any other text is `unsupported`.
    static MarivoltType fromRawValue(const std::string& rawValue);

    Case kind() const { return case_; }
    // The string form: the kind's name, or the carried text for `unsupported`.
    std::string rawValue() const;
    bool isVideo() const { return case_ == Case::video; }

    bool operator==(const MarivoltType&) const = default;

    coding::Json toJSON() const;
    static MarivoltType fromJSON(coding::Value json);

private:
    explicit MarivoltType(Case c, std::string text = {}) : case_(c), text_(std::move(text)) {}

    Case case_;
    std::string text_; // only for `unsupported`
};

} // namespace marivolt
