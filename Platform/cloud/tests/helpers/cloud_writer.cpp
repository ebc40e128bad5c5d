// A writer of a record server for the crash tests: cloud_writer <server URL> <folder>. Updates the records
// "r0" ... "r4" (made beforehand) in turn and every fourth time saves an atomic batch of three new
// records, logging each step on standard output before ("sent"/"begin") and after the server
// acknowledged it ("ack" with the change tag). Ends at the first failure (the server was killed).

#include "Platform/cloud/Container.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace platform::cloud;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cloud_writer <server URL> <folder>\n");
        return 2;
    }
    ContainerSettings settings;
    settings.serverURL = argv[1];
    settings.folder = argv[2]; // a development server: no sign-in
    settings.tokenFile = settings.folder / "no-token.json";
    settings.sleep = [](double) {};
    auto container = Container::make("iCloud.com.pelwarn.Marivolt", settings);
    auto& database = container->publicCloudDatabase();
    std::vector<RecordPtr> records;
    try {
        for (int i = 0; i < 5; ++i)
            records.push_back(database.record(RecordID("r" + std::to_string(i))));
        for (int step = 0;; ++step) {
            if (step % 4 == 3) {
                std::string batch = "batch" + std::to_string(::getpid()) + "-" + std::to_string(step);
                std::vector<RecordPtr> saves;
                for (int k = 0; k < 3; ++k) {
                    auto record = Record::make("Crash", RecordID(batch + "-" + std::to_string(k)));
                    record->setValue("step", FieldValue(step));
                    saves.push_back(record);
                }
                std::printf("begin %s\n", batch.c_str());
                std::fflush(stdout);
                database.modifyRecords(saves, {}, SavePolicy::ifServerRecordUnchanged, true);
                std::printf("ack %s\n", batch.c_str());
                std::fflush(stdout);
                continue;
            }
            auto& record = records[static_cast<std::size_t>(step % 5)];
            record->setValue("step", FieldValue(step));
            std::printf("sent %s\n", record->recordID().recordName.c_str());
            std::fflush(stdout);
            record = database.save(*record);
            std::printf("ack %s %s\n", record->recordID().recordName.c_str(),
                        record->recordChangeTag()->c_str());
            std::fflush(stdout);
        }
    } catch (const Error& error) {
        std::printf("error %d\n", error.codeValue());
        std::fflush(stdout);
        std::fprintf(stderr, "cloud_writer: %s\n", error.localizedDescription().c_str());
    }
    return 0;
}
