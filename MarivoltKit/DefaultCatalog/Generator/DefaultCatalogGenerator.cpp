// marivolt-default-catalog: makes the default catalog at build time.
//
//   marivolt-default-catalog RESOURCES_FOLDER DESCRIPTION MEDIA_CACHE_FOLDER [CARRIED_MEDIA_FOLDER]
//
// Each wallpaper's clip is made by ffmpeg from the generated source its description names (or,
// for a wallpaper the application carries itself, is that movie from CARRIED_MEDIA_FOLDER, copied
// as it is), then its preview and two stills from the clip; size, duration, pixel size and
// SHA-256 are read back from the files (ffprobe and the file itself). The records go into the seed folder and the feed
// documents into the feed folder, both beside the kit bundle in RESOURCES_FOLDER, each replaced
// whole. Made media are kept in MEDIA_CACHE_FOLDER under the digest of the tool's version and
// their argument vector, so a second run makes no clip again.

#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogBuilder.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace fd = platform::foundation;
using namespace marivolt;

namespace {

// Thrown for what the tool itself finds wrong; main prints the text and returns 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Searches the PATH folders in order and takes the first match. An empty entry between two colons
// means the current folder. The test for a regular file is needed because folders usually pass the
// execute check as well.
fs::path findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw Failure("marivolt-default-catalog: " + name + " is not installed (scripts/setup installs it)");
}

// The exit status is not judged here; make and probeVideo look at the termination themselves.
fd::Process::Result run(const fs::path& tool, std::vector<std::string> arguments) {
    fd::Process::Configuration configuration;
    configuration.executable = tool;
    configuration.arguments = std::move(arguments);
    return fd::Process::run(configuration);
}

// One ffmpeg run whose output is kept in the cache under the digest of what makes it.
struct Job {
    std::vector<std::string> arguments; // "{in}" and "{out}" stand for the files
    // For a copy the arguments are never run and only feed the key.
    fs::path copyOf;                    // set: the output is this file's copy, no ffmpeg run
    // With its dot, as it is appended directly to the key. ffmpeg also picks the output format
    // from it.
    std::string extension;
    // The job whose output replaces "{in}", null for a clip. Not owned: it must stay at its
    // address, have its key before this job's key is computed, and be made before this job runs.
    const Job* input = nullptr;
    std::string key;
    fs::path output;
};

// The NUL before each argument keeps lists apart that would join to the same text, such as "ab",
// "c" and "a", "bc". Placeholders are hashed as they stand, so the key does not depend on where
// the cache lies.
std::string keyOf(const std::string& toolVersion, const Job& job) {
    std::string text = toolVersion;
    for (const auto& argument : job.arguments)
        text += '\0' + argument;
    // The input's key stands for its content, so a changed clip also gives its preview and stills
    // new keys. The length 7 is spelled out because the literal begins with a NUL, at which a
    // plain C string would end.
    if (job.input)
        text += std::string("\0input=", 7) + job.input->key;
    return fd::Sha256::hex(text);
}

void make(const fs::path& ffmpeg, const Job& job, const fs::path& cache) {
    std::error_code error;
    // A file under its final name counts as finished, unless it is empty. This holds because
    // outputs get that name only by the renames below.
    if (fs::is_regular_file(job.output, error) && fs::file_size(job.output, error) > 0)
        return;
    // Written under another name in the same folder and then renamed, so an interrupted run leaves
    // no half-made file that a later run would take as done. The extension stays last for ffmpeg's
    // choice of format.
    const fs::path partial = cache / ("." + job.key + ".partial" + job.extension);
    if (!job.copyOf.empty()) {
        fs::copy_file(job.copyOf, partial, fs::copy_options::overwrite_existing);
        fs::rename(partial, job.output);
        return;
    }
    // These common options are not part of the key, so a change to them alone does not make cached
    // media anew. "-y" overwrites a partial file left from an earlier run, and "-nostdin" keeps
    // ffmpeg from reading the terminal.
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin",
                                       "-y",           "-threads",  "2"};
    for (const auto& argument : job.arguments) {
        if (argument == "{in}")
            arguments.push_back(job.input->output.string());
        else if (argument == "{out}")
            arguments.push_back(partial.string());
        else
            arguments.push_back(argument);
    }
    auto result = run(ffmpeg, arguments);
    // The file is tested besides the exit status, because a run can end well without having
    // written a frame.
    if (!result.termination.succeeded() || !fs::is_regular_file(partial, error)) {
        fs::remove(partial, error);
        throw Failure("ffmpeg failed making " + job.output.filename().string() + ": " + result.error);
    }
    fs::rename(partial, job.output);
}

// Runs the jobs on up to four threads; the first failure is thrown after all have stopped.
void runAll(const fs::path& ffmpeg, const std::vector<Job*>& jobs, const fs::path& cache) {
    // Shared by the threads: each increment hands out an index once, and a thread ends when its
    // index is past the list.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::string failure;
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            // An exception must not leave a thread's function, as that would end the program. The
            // loop goes on after a failure, so the other jobs still reach the cache and need not
            // be repeated next time.
            try {
                make(ffmpeg, *jobs[i], cache);
            } catch (const std::exception& error) {
                std::lock_guard lock(mutex);
                if (failure.empty())
                    failure = error.what();
            }
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of one
    // thread.
    const unsigned count = std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back(work);
    // Joining everything first makes it possible to read failure below without the lock.
    for (auto& thread : threads)
        thread.join();
    if (!failure.empty())
        throw Failure(failure);
}

// Reads the file on disk whether it was just made or found in the cache, so the facts always
// belong to the bytes that go into the records.
DefaultCatalogFile fileFacts(const fs::path& path) {
    DefaultCatalogFile file;
    file.path = path;
    file.size = static_cast<std::int64_t>(fs::file_size(path));
    file.sha256 = fd::Sha256::hashFile(path).hexString();
    return file;
}

// Needs media.video.path to be set already. The pixel size is the one found in the file, which for
// a carried movie may differ from the description's.
void probeVideo(const fs::path& ffprobe, DefaultCatalogMedia& media) {
    auto result = run(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "format=duration,bit_rate:stream=width,height", "-of", "json",
                                media.video.path.string()});
    if (!result.termination.succeeded())
        throw Failure("ffprobe cannot read " + media.video.path.string() + ": " + result.error);
    const fd::Json probe = fd::parseJson(result.output);
    const fd::Json& format = probe.at("format");
    // A file without a video stream has an empty list here, and at(0) throws.
    const fd::Json& stream = probe.at("streams").at(0);
    // ffprobe writes duration and bit rate as JSON strings, such as "3.000000", but width and
    // height as numbers.
    media.duration = std::stod(format.at("duration").get<std::string>());
    media.bitrate = std::stoll(format.at("bit_rate").get<std::string>());
    media.width = stream.at("width").get<std::int64_t>();
    media.height = stream.at("height").get<std::int64_t>();
}

// Replaces `destination` by the folder `made` (both in one parent folder).
void replaceFolder(const fs::path& made, const fs::path& destination) {
    const fs::path old = destination.parent_path() / ("." + destination.filename().string() + ".old");
    std::error_code error;
    // A folder left from an interrupted run would block the rename below, since a folder cannot be
    // renamed onto one that is not empty. The destination is moved aside for the same reason.
    fs::remove_all(old, error);
    if (fs::exists(destination))
        fs::rename(destination, old);
    fs::rename(made, destination);
    fs::remove_all(old, error);
}

int generate(const fs::path& descriptionFile, const fs::path& resources, const fs::path& cache,
             const fs::path& carried) {
    const auto description = DefaultCatalogDescription::read(descriptionFile);
    const fs::path ffmpeg = findTool("ffmpeg");
    const fs::path ffprobe = findTool("ffprobe");
    auto version = run(ffmpeg, {"-hide_banner", "-version"});
    // Only the first line, which names the version, goes into the keys; another ffmpeg version
    // therefore makes all media again.
    const std::string toolVersion = version.output.substr(0, version.output.find('\n'));
    fs::create_directories(cache);
    fs::create_directories(resources);

    const std::string seconds = std::to_string(static_cast<int>(description.clipSeconds));
    const std::string rate = std::to_string(description.frameRate);
    // Without "stillAt" this is half the description's clip length, 1.5 for 3 seconds, and that
    // also applies to a carried movie, whatever its own length.
    auto stillTime = [&](const DefaultCatalogDescription::Wallpaper& w) {
        return w.stillAt.value_or(description.clipSeconds / 2);
    };

    struct Jobs {
        Job video, preview, thumbnail, largeThumbnail;
    };
    // Sized once and never grown, because the jobs hold pointers to their neighbours inside these
    // elements.
    std::vector<Jobs> all(description.wallpapers.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& w = description.wallpapers[i];
        Jobs& jobs = all[i];
        const bool hevc = w.codec == "hevc";
        const std::string size = std::to_string(w.width) + ":" + std::to_string(w.height);
        char thumbnailText[32];
        std::snprintf(thumbnailText, sizeof thumbnailText, "%.3f", stillTime(w));
        jobs.video.extension = ".mov";
        if (!w.file.empty()) {
            // Found out while the jobs are still being planned, before any clip is encoded.
            if (carried.empty())
                throw Failure(w.id + " is the carried movie \"" + w.file +
                              "\", but no folder of carried media was given");
            jobs.video.copyOf = carried / w.file;
            std::error_code error;
            if (!fs::is_regular_file(jobs.video.copyOf, error))
                throw Failure(w.id + ": the carried movie " + jobs.video.copyOf.string() + " is missing");
            // Kept under the digest of its bytes: a new build of the movie is copied again.
            jobs.video.arguments = {"copy", fd::Sha256::hashFile(jobs.video.copyOf).hexString()};
        } else {
            // "-t" ends sources that would run forever. The buffer is two seconds at the highest
            // rate, 2400k to 1200k. The two encoders use different quality scales, hence the
            // separate "-crf" values, and Apple's players expect HEVC under the tag hvc1.
            jobs.video.arguments = {"-f",       "lavfi",
                                    "-i",       w.source,
                                    "-t",       seconds,
                                    "-r",       rate,
                                    "-vf",      "scale=" + size + ",format=yuv420p",
                                    "-c:v",     hevc ? "libx265" : "libx264",
                                    "-preset",  "veryfast",
                                    "-crf",     hevc ? "26" : "24",
                                    "-maxrate", "1200k",
                                    "-bufsize", "2400k",
                                    "-tag:v",   hevc ? "hvc1" : "avc1"};
            // x265 has a log of its own that ffmpeg's "-loglevel" does not silence.
            if (hevc)
                jobs.video.arguments.insert(jobs.video.arguments.end(), {"-x265-params", "log-level=error"});
            // "+faststart" moves the movie's index to the front, so that playback can begin before
            // the whole file has arrived.
            jobs.video.arguments.insert(jobs.video.arguments.end(), {"-an", "-movflags", "+faststart", "{out}"});
        }
        // "-2" derives the height from the aspect ratio and keeps it even, as yuv420p needs: 1920
        // by 1080 becomes 640 by 360.
        jobs.preview.arguments = {"-i",       "{in}",      "-vf",        "scale=640:-2,format=yuv420p",
                                  "-c:v",     "libx264",   "-preset",    "veryfast",
                                  "-crf",     "26",        "-maxrate",   "400k",
                                  "-bufsize", "800k",      "-tag:v",     "avc1",
                                  "-an",      "-movflags", "+faststart", "{out}"};
        jobs.preview.extension = ".mov";
        // "-ss" before "-i" seeks in the input rather than decoding and dropping everything up to
        // the still. The large still differs only in keeping the clip's full size.
        jobs.thumbnail.arguments = {"-ss", thumbnailText,  "-i",   "{in}", "-frames:v", "1",
                                    "-vf", "scale=480:-2", "-q:v", "3",    "{out}"};
        jobs.thumbnail.extension = ".jpg";
        jobs.largeThumbnail.arguments = {"-ss", thumbnailText, "-i", "{in}", "-frames:v",
                                         "1",   "-q:v",        "3",  "{out}"};
        jobs.largeThumbnail.extension = ".jpg";
        for (Job* job : {&jobs.video, &jobs.preview, &jobs.thumbnail, &jobs.largeThumbnail}) {
            if (job != &jobs.video)
                job->input = &jobs.video;
        }
        // The video comes first because the other three keys include its key.
        for (Job* job : {&jobs.video, &jobs.preview, &jobs.thumbnail, &jobs.largeThumbnail}) {
            job->key = keyOf(toolVersion, *job);
            job->output = cache / (job->key + job->extension);
        }
    }
    std::vector<Job*> clips;
    std::vector<Job*> derived;
    for (auto& jobs : all) {
        clips.push_back(&jobs.video);
        derived.insert(derived.end(), {&jobs.preview, &jobs.thumbnail, &jobs.largeThumbnail});
    }
    // Two rounds, since previews and stills read the finished clips. Ten wallpapers give 10 jobs
    // here and 30 in the next call; a failed clip throws before the second round starts.
    runAll(ffmpeg, clips, cache);
    runAll(ffmpeg, derived, cache);

    std::map<std::string, DefaultCatalogMedia> media;
    for (std::size_t i = 0; i < all.size(); ++i) {
        DefaultCatalogMedia made;
        made.video = fileFacts(all[i].video.output);
        made.preview = fileFacts(all[i].preview.output);
        made.thumbnail = fileFacts(all[i].thumbnail.output);
        made.largeThumbnail = fileFacts(all[i].largeThumbnail.output);
        made.thumbnailTimestamp = stillTime(description.wallpapers[i]);
        probeVideo(ffprobe, made);
        // The ids are unique by the description's check, so emplace never drops an entry.
        media.emplace(description.wallpapers[i].id, std::move(made));
    }

    platform::cloud::CloudSeed seed;
    seed.revision = description.revision;
    seed.container = description.container;
    seed.publisher = description.publisher;
    seed.records = DefaultCatalogBuilder::records(description, media);
    // Throws when the feed is refused, at a point where nothing in the resources folder has been
    // replaced yet.
    const auto feed = DefaultCatalogBuilder::feed(description, media);

    const fs::path seedFolder = resources / DefaultCatalog::kSeedFolderName;
    const fs::path feedFolder = resources / DefaultCatalog::kFeedFolderName;
    const fs::path madeSeed = resources / ("." + seedFolder.filename().string() + ".new");
    const fs::path madeFeed = resources / ("." + feedFolder.filename().string() + ".new");
    std::error_code error;
    // Clears what an interrupted run left, so that no stale file ends up in the new folders.
    fs::remove_all(madeSeed, error);
    fs::remove_all(madeFeed, error);
    seed.write(madeSeed);
    fs::create_directories(madeFeed / "sections");
    // Each section file is named by the digest under which the feed holds it.
    for (const auto& [digest, bytes] : feed.sections)
        fd::writeFileAtomically(madeFeed / "sections" / (digest + ".json"), bytes, fs::perms(0644));
    fd::writeFileAtomically(madeFeed / "catalog.json", feed.manifest, fs::perms(0644));
    // Checked again as a store will read it.
    platform::cloud::CloudSeed::read(madeSeed);
    // Both folders are complete and the seed has been read back before the first swap, so an error
    // up to here leaves the previous folders in place.
    replaceFolder(madeSeed, seedFolder);
    replaceFolder(madeFeed, feedFolder);

    std::int64_t bytes = 0;
    // Counts the seed's asset files for the summary line only; the division to KiB rounds down.
    for (const auto& entry :
         fs::recursive_directory_iterator(seedFolder / platform::cloud::CloudSeed::kAssetFolder))
        if (entry.is_regular_file())
            bytes += static_cast<std::int64_t>(entry.file_size());
    std::cout << "marivolt-default-catalog: " << description.wallpapers.size() << " wallpapers, "
              << seed.records.size() << " records, " << feed.sections.size() << " feed sections, "
              << bytes / 1024 << " KiB of media (revision " << description.revision << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program's name counts as one, so 4 and 5 mean three or four arguments. Wrong usage
    // returns 2, a failed run 1.
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: marivolt-default-catalog RESOURCES_FOLDER DESCRIPTION MEDIA_CACHE_FOLDER "
                     "[CARRIED_MEDIA_FOLDER]\n";
        return 2;
    }
    try {
        // generate takes the description before the resources folder, the reverse of the command
        // line. An absent fourth argument becomes an empty path, which matters only if a wallpaper
        // names a carried movie.
        return generate(argv[2], argv[1], argv[3], argc == 5 ? fs::path(argv[4]) : fs::path());
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
