// Requests of the record server (marivolt-cloudd): the first byte picks the request (fetch, query,
// modify, account, a token for an enrolment code, an asset upload) and whether it carries a
// bad token, the rest is its body. Records, values, predicates and cursors are decoded from
// it; every input is answered with a JSON error or a JSON result, never with a server failure (500),
// and the service answers the next request.
#include "Platform/cloud/server/Service.hpp"
#include "fuzz/FuzzSupport.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <fstream>

using namespace platform::cloud;

namespace {

// The seeds' cursors are sealed under this key (make-seeds.py computes the same tags).
constexpr char kKey[] = "fuzz-cursor-key-0123456789abcdef";

server::Service& service() {
    static platform::foundation::TemporaryDirectory folder("fuzz-cloud-server");
    static server::Service* made = [] {
        {
            std::ofstream key(folder / "cursor-key", std::ios::binary);
            key.write(kKey, 32);
        }
        std::filesystem::permissions(folder / "cursor-key",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        server::ServiceSettings settings;
        settings.folder = folder.path();
        settings.developmentUser = "_fuzz";
        settings.now = [] { return Date(800000000.0); }; // the seeds' cursors stay fresh
        return new server::Service(settings);
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the request; the asset's name is the digest of "asset".
    static const char* const actions[] = {
        "public/fetch",
        "public/query",
        "public/modify",
        "account",
        "tokens",
        "assets/d59386e0ae435e292fbe0ebcdb954b75ed5fb3922091277cb19f798fc5d50718",
        "assets/4b7bdb1e9b6f0e1a2c7a9c4d5f3e8a6b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f"};
    const std::size_t which = bytes[0] % 7;
    const auto body = fuzz::text(bytes + 1, size - 1);
    static const char* const methods[] = {"POST", "POST", "POST", "GET", "POST", "PUT", "PUT"};
    const std::string path = which == 4 ? std::string("/v1/tokens")
                                        : std::string("/v1/iCloud.com.pelwarn.Marivolt/") + actions[which];
    auto answer = service().handle(methods[which], path, body, bytes[0] & 0x80 ? "Bearer not-a-token" : "");
    fuzz::check(answer.status != 500, "hostile input is refused, not a server failure");
    auto json = platform::foundation::tryParseJson(answer.body);
    fuzz::check(json && json->is_object(), "every answer is a JSON object");
    fuzz::check((answer.status == 200) != json->contains("error"), "errors and only errors carry \"error\"");
    return 0;
}
