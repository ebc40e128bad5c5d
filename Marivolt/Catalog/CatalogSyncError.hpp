#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <string>
#include <vector>

namespace marivolt {

// The failures of the catalog synchronisation and replacement. The description is looked up in
// the main bundle's strings table (the English text is the key); lists of record names are
// joined with ", ". Only a description is reported.
class CatalogSyncError : public pelwarn::LocalizedError {
public:
    enum class Case {
        missingPageRecords,
        missingSectionRecords,
        missingPageRecord,
        missingSectionRecord,
        catalogNotFound,
        catalogHasNoPages,
        emptyPagesAfterBuild,
        noChangesDetected,
        failedToCreateCatalog,
    };

    static CatalogSyncError missingPageRecords(std::vector<std::string> names) {
        return CatalogSyncError(Case::missingPageRecords, std::move(names));
    }
    static CatalogSyncError missingSectionRecords(std::vector<std::string> names) {
        return CatalogSyncError(Case::missingSectionRecords, std::move(names));
    }
    static CatalogSyncError missingPageRecord(std::string name) {
        return CatalogSyncError(Case::missingPageRecord, {std::move(name)});
    }
    static CatalogSyncError missingSectionRecord(std::string name) {
        return CatalogSyncError(Case::missingSectionRecord, {std::move(name)});
    }
    // One of the cases without payload; std::invalid_argument for the others.
    explicit CatalogSyncError(Case c);

    Case kind() const { return case_; }
    // The record names of the four cases with a payload (one for the singular cases).
    const std::vector<std::string>& names() const { return names_; }

    std::string localizedDescription() const override;
    std::string errorDescription() const { return localizedDescription(); }

    bool operator==(const CatalogSyncError& other) const {
        return case_ == other.case_ && names_ == other.names_;
    }

private:
    CatalogSyncError(Case c, std::vector<std::string> names);

    Case case_;
    std::vector<std::string> names_;
};

} // namespace marivolt
