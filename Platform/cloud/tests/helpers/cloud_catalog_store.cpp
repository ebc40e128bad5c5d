// The catalog-shaped store of the engine tests, from a process of its own.
//   cloud_catalog_store write <folder> <answers file>  writes the store and the answers it gives
//   cloud_catalog_store open <folder>                  opens the store (bringing its file up to
//                                                      date) and prints "opened <record count>"
// The migration tests keep a store written by an earlier engine (and its answers) to open with
// this one, and kill "open" mid-way to see that the file still opens afterwards.

#include "Platform/cloud/tests/CatalogStore.hpp"

#include <cstdio>
#include <fstream>
#include <string>

using namespace cloudtest::catalog;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "write" && argc == 4) || (mode == "open" && argc == 3))) {
        std::fprintf(stderr, "usage: cloud_catalog_store write <folder> <answers file> | open <folder>\n");
        return 2;
    }
    try {
        double clock = 1000;
        auto container = Container::make(kContainer, catalogSettings(argv[2], &clock));
        auto& database = container->publicCloudDatabase();
        if (mode == "write") {
            writeCatalog(database, clock);
            std::ofstream(argv[3]) << answers(database);
            return 0;
        }
        auto all =
            database.records(Query("Marivolt", Predicate()), std::nullopt, std::vector<std::string>{}, 400);
        std::printf("opened %zu\n", all.matchResults.size());
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cloud_catalog_store: %s\n", failure.what());
        return 1;
    }
}
