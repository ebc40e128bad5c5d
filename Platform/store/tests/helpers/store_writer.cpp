// Saves batches of 200 books into the store at argv[1] for ever, printing "saved <total>" after
// each committed save. The crash test kills it with SIGKILL in the middle of a save.
#include "../TestModel.hpp"
#include "Platform/store/Container.hpp"

#include <cstdio>

using namespace platform::store;

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    PersistentContainer container("Library", testing::libraryModel());
    container.persistentStoreDescriptions = {PersistentStoreDescription(argv[1])};
    bool failed = false;
    container.loadPersistentStores([&](const auto&, const auto& error) { failed = error.has_value(); });
    if (failed)
        return 1;
    auto context = container.newBackgroundContext();
    long total = 0;
    for (;;) {
        context->performAndWait([&] {
            for (int i = 0; i < 200; ++i) {
                auto book = context->insertNewObject("Book");
                book->setValue("title", std::string(500, static_cast<char>('a' + i % 26)));
                book->setValue("pages", std::int64_t{i});
            }
            context->save();
            context->reset();
        });
        total += 200;
        std::printf("saved %ld\n", total);
        std::fflush(stdout);
    }
}
