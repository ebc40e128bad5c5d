// Verifying a 200 MB release archive as it streams in from a loopback HTTPS server (length and
// SHA-256 while it arrives, then Ed25519 over the file), beside the outside tools doing the same
// job on the same file: curl, then sha256sum, then openssl pkeyutl -verify. Both are timed in
// each round, in turns; the counters give the medians and their ratio.
//
//     taskset -c 11-14 build/Platform/update/PlatformUpdateBench
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"
#include "Platform/update/SignatureVerifier.hpp"
#include "Platform/update/UpdateTransport.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::net::testing::TlsTestServer;

// This is 209,715,200 bytes, a multiple of 8, so the fill loop below leaves no tail of zeros.
constexpr std::size_t kArchiveBytes = 200u * 1024 * 1024;

// Sorts a copy, so the caller's order is kept. Five values give the third smallest; an even count
// would give the upper of the middle two. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Makes one server, archive and signature, then times both ways on the same bytes in each round.
// Key, signature and expected digest are made before the loop, so their cost stays out of the
// figures.
void BM_VerifyArchiveWhileItStreams(benchmark::State& state) {
    platform::foundation::TemporaryDirectory folder("update-bench");
    TlsTestServer server(folder.path());
    // Bytes that do not compress, as an xz archive's are.
    std::string archive(kArchiveBytes, '\0');
    // The fixed seed gives the same archive on every run, which keeps timings comparable.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= archive.size(); i += 8) {
        auto word = random();
        std::memcpy(archive.data() + i, &word, 8);
    }
    EVP_PKEY* key = nullptr;
    auto* keygen = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(keygen);
    EVP_PKEY_keygen(keygen, &key);
    EVP_PKEY_CTX_free(keygen);
    unsigned char rawKey[32];
    std::size_t rawSize = sizeof rawKey;
    EVP_PKEY_get_raw_public_key(key, rawKey, &rawSize);
    unsigned char signature[64];
    std::size_t signatureSize = sizeof signature;
    auto* signing = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null, and signs the whole message in one call.
    EVP_DigestSignInit(signing, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(signing, signature, &signatureSize, reinterpret_cast<const unsigned char*>(archive.data()),
                   archive.size());
    EVP_MD_CTX_free(signing);
    auto publicPem = folder.path() / "public.pem";
    if (FILE* out = std::fopen(publicPem.c_str(), "w")) {
        PEM_write_PUBKEY(out, key);
        std::fclose(out);
    }
    EVP_PKEY_free(key);
    // The signature is needed in two forms: raw bytes for openssl, base64 in the item.
    std::ofstream(folder.path() / "signature.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(signature), std::streamsize(signatureSize));

    platform::update::UpdateItem item;
    item.displayVersionString = "1.2";
    item.versionString = "120";
    item.archiveURL = "https://primary.test:" + std::to_string(server.port()) + "/Marivolt-1.2.tar.xz";
    // Length and digest are taken before the archive is moved into the answer below.
    item.archiveLength = archive.size();
    item.sha256 = platform::foundation::Sha256::hex(std::string_view(archive));
    item.signature = platform::foundation::Data(signature, signatureSize).base64EncodedString();
    TlsTestServer::Answer answer;
    answer.body = std::move(archive);
    server.setAnswer("/Marivolt-1.2.tar.xz", std::move(answer));

    platform::net::URLSessionConfiguration configuration;
    configuration.trustedCertificatesFile = server.certificateFile();
    // Sends the test host name to loopback without a lookup, as --resolve does for curl in the
    // script.
    configuration.resolveOverrides = {"primary.test:" + std::to_string(server.port()) + ":127.0.0.1"};
    platform::update::UpdateTransport transport(configuration);
    platform::update::SignatureVerifier verifier(
        platform::foundation::Data(rawKey, rawSize).base64EncodedString());

    auto file = folder.path() / "ours.tar.xz";
    auto toolFile = folder.path() / "tools.tar.xz";
    // Under set -e the first failing tool ends the script with an error, so the check on the
    // result below sees it. With -rawin openssl verifies the file itself instead of taking it for
    // a digest.
    std::string script = "set -e; curl -sS --fail --cacert '" + server.certificateFile().string() +
                         "' --resolve primary.test:" + std::to_string(server.port()) + ":127.0.0.1 -o '" +
                         toolFile.string() + "' '" + item.archiveURL + "'; sha256sum '" + toolFile.string() +
                         "' >/dev/null; openssl pkeyutl -verify -pubin -inkey '" + publicPem.string() +
                         "' -rawin -in '" + toolFile.string() + "' -sigfile '" +
                         (folder.path() / "signature.bin").string() + "' >/dev/null";
    std::vector<double> ours, tools;
    for (auto _ : state) {
        // downloadArchive() creates its file exclusively, so the previous round's copy has to go.
        // The removal is outside ours_ms but inside the time the benchmark itself reports.
        fs::remove(file);
        auto start = std::chrono::steady_clock::now();
        transport.downloadArchive(item, file);
        verifier.verifyFile(item.signature, file);
        ours.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

        // The tools run with the benchmark's clock stopped. Their own measurement includes
        // starting the shell and the three programs.
        state.PauseTiming();
        fs::remove(toolFile);
        platform::foundation::Process::Configuration tool;
        tool.executable = "/bin/sh";
        tool.arguments = {"-c", script};
        auto toolStart = std::chrono::steady_clock::now();
        auto result = platform::foundation::Process::run(tool);
        tools.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - toolStart).count());
        if (!result.termination.succeeded())
            state.SkipWithError(("the tools failed: " + result.error).c_str());
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = median(ours);
    state.counters["tools_ms"] = median(tools);
    // Below 1 means the transport and verifier took less time than the tools.
    state.counters["ratio"] = median(ours) / median(tools);
}
// Wall time counts the waits on the socket and the server, which this thread's processor time
// would miss.
BENCHMARK(BM_VerifyArchiveWhileItStreams)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
