// seed-profile: gives the signed-in user of the application's own cloud container (the local
// engine under the current XDG folders, seeded with the default catalog) a public profile for the
// profile screen's end-to-end run:
//
//   seed-profile DISPLAY-NAME
//   seed-profile --show      prints the stored profile's display name (nothing when it has none)
//   seed-profile --favourites N
//                            gives the stored profile N catalog wallpapers as favourites (enough
//                            rows of cards for its grid to scroll), printing how many it found
//
// Two wallpapers published by the user (copies of catalog wallpapers, with their thumbnails and
// previews, under new names and the user as author) and three catalog wallpapers in the user's
// favourites. Prints the favourites' record names, one a line. Exits 1 when the catalog holds fewer
// than five wallpapers or a save fails.

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Predicate.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace cloud = platform::cloud;
using namespace marivolt;

int main(int argc, char** argv) {
    const bool favouritesOnly = argc == 3 && std::string(argv[1]) == "--favourites";
    if (argc != 2 && !favouritesOnly) {
        std::fprintf(stderr, "usage: seed-profile DISPLAY-NAME | --show | --favourites N\n");
        return 2;
    }
    try {
        auto& manager = CloudKitManager::shared();
        auto& database = manager.database();
        const cloud::RecordID user = manager.container().userRecordID();
        if (std::string(argv[1]) == "--show") {
            UserProfileRecord stored(database.record(UserProfileRecord::recordIDForUser(user)));
            std::printf("%s\n", stored.displayName().value_or("").c_str());
            return 0;
        }

        if (favouritesOnly) {
            const int wanted = std::stoi(argv[2]);
            cloud::Query all(MarivoltRecord::recordType, cloud::Predicate::truePredicate(),
                             {cloud::SortDescriptor{"creationDate", true}});
            std::vector<cloud::Reference> favorites;
            for (auto& [id, result] : database.records(all, std::nullopt, std::nullopt, wanted + 2).matchResults)
                if (result.succeeded() && result.record->recordID().recordName.rfind("e2e-upload-", 0) != 0 &&
                    int(favorites.size()) < wanted)
                    favorites.emplace_back(result.record->recordID(), cloud::ReferenceAction::none);
            auto stored = database.record(UserProfileRecord::recordIDForUser(user));
            UserProfileRecord(stored).setFavorites(favorites);
            database.save(*stored);
            std::printf("%zu\n", favorites.size());
            return 0;
        }

        cloud::Query query(MarivoltRecord::recordType, cloud::Predicate::truePredicate(),
                           {cloud::SortDescriptor{"creationDate", true}});
        std::vector<cloud::RecordPtr> catalog;
        for (auto& [id, result] : database.records(query, std::nullopt, std::nullopt, 5).matchResults)
            if (result.succeeded())
                catalog.push_back(result.record);
        if (catalog.size() < 5) {
            std::fprintf(stderr, "seed-profile: the catalog holds %zu wallpapers, 5 are needed\n", catalog.size());
            return 1;
        }

        const cloud::Reference author(user, cloud::ReferenceAction::none);
        for (int i = 0; i < 2; ++i) {
            auto copy = cloud::Record::make(MarivoltRecord::recordType,
                                            cloud::RecordID("e2e-upload-" + std::to_string(i + 1)));
            for (const auto& [key, value] : catalog[i]->fields())
                copy->setValue(key, value);
            copy->setValue("author", cloud::FieldValue(author));
            copy->setValue("title", cloud::FieldValue(std::string(i == 0 ? "First Upload" : "Second Upload")));
            database.save(*copy);
        }

        auto record = cloud::Record::make(UserProfileRecord::recordType, UserProfileRecord::recordIDForUser(user));
        try {
            record = database.record(record->recordID());
        } catch (const cloud::Error& error) {
            if (error.code() != cloud::Error::Code::unknownItem)
                throw;
        }
        UserProfileRecord profile(record);
        profile.setUser(author);
        profile.setDisplayName(std::string(argv[1]));
        profile.setBio(std::string("Seeded for the profile screen's end-to-end run."));
        profile.setIsPublic(true);
        profile.setSubmissionCount(2);
        std::vector<cloud::Reference> favorites;
        for (std::size_t i = 2; i < 5; ++i)
            favorites.emplace_back(catalog[i]->recordID(), cloud::ReferenceAction::none);
        profile.setFavorites(favorites);
        database.save(*record);
        for (const auto& favorite : favorites)
            std::printf("%s\n", favorite.recordID.recordName.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seed-profile: %s\n", error.what());
        return 1;
    }
}
