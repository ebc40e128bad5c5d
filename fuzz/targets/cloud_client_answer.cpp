// Answers of a record server as the client engine reads them: the first byte picks the status and
// the number of results expected, the rest is the body. The client takes a result or throws a
// cloud Error, nothing else.
#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/foundation/Json.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    static const int statuses[] = {200, 200, 200, 200, 400, 409, 429, 503};
    const int status = statuses[bytes[0] & 7];
    const std::size_t count = (bytes[0] >> 3) & 3;
    const auto body = fuzz::text(bytes + 1, size - 1);
    try {
        auto json = ClientEngine::decodeAnswer(status, body, std::string("3"));
        fuzz::check(status == 200, "only a 200 answer gives a result");
        try {
            auto results = ClientEngine::decodeFetchAnswer(json, count);
            fuzz::check(results.size() == count, "a fetch answer has one result per identifier");
        } catch (const Error&) {
        }
        try {
            auto result = ClientEngine::decodeModifyAnswer(json, count, 1);
            fuzz::check(result.saves.size() == count && result.deletions.size() == 1,
                        "a modify answer has one result per item");
            for (const auto& save : result.saves)
                fuzz::check(save.record || save.error, "every save has a record or an error");
        } catch (const Error&) {
        }
    } catch (const Error& error) {
        fuzz::check(status != 200 || error.code() == Error::Code::internalError,
                    "an unreadable answer is an internal error");
    }
    return 0;
}
