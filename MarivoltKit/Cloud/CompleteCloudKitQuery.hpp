#pragma once

#include "MarivoltKit/Records/CKModel.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

// The strict collector of loads that must be complete or not happen at all: every page is
// walked, every record must have arrived, be of the expected type and occur once, and no more than
// 1000 pages are followed. Nothing gathered is returned on any failure.
class CompleteCloudKitQuery {
public:
    static constexpr const char* kErrorDomain = "CompleteCloudKitQuery";
    static constexpr int kInvalidRecordCode = 422;
    static constexpr int kPageLimitCode = 413;
    static constexpr int kPageLimit = 1000;

    // An error of the collector: domain "CompleteCloudKitQuery", a code and its localised message
    // (the one entry of its user information, under "NSLocalizedDescription").
    class Error : public pelwarn::LocalizedError {
    public:
        explicit Error(int code);
        const char* domain() const { return kErrorDomain; }
        int code() const { return code_; }
        std::map<std::string, std::string> userInfo() const { return {{"NSLocalizedDescription", what()}}; }

    private:
        int code_;
    };

    template <class Cursor> struct Page {
        std::vector<std::pair<platform::cloud::RecordID, platform::cloud::RecordResult>> results;
        std::optional<Cursor> cursor;
    };

    // Every accepted record of every page as T, first page first. A record the server refused
    // fails with that record's error; a record listed under another identifier, of another type
    // or seen before fails with 422; a 1001st page fails with 413 before it is walked. Errors of
    // the callbacks pass through unchanged.
    template <CKTyped T, class Cursor>
    static platform::core::Task<std::vector<T>>
    collect(std::function<platform::core::Task<Page<Cursor>>()> firstPage,
            std::function<platform::core::Task<Page<Cursor>>(Cursor)> nextPage) {
        std::vector<T> out;
        std::set<platform::cloud::RecordID> accepted;
        int pageCount = 1;
        Page<Cursor> page = co_await firstPage();
        while (true) {
            for (const auto& [id, result] : page.results) {
                if (!result.succeeded()) {
                    if (result.error)
                        throw platform::cloud::Error(*result.error);
                    throw Error(kInvalidRecordCode);
                }
                if (!(result.record->recordID() == id))
                    throw Error(kInvalidRecordCode);
                if (result.record->recordType() != T::recordType)
                    throw Error(kInvalidRecordCode);
                if (!accepted.insert(id).second)
                    throw Error(kInvalidRecordCode);
                out.emplace_back(result.record);
            }
            if (!page.cursor)
                co_return out;
            auto cursor = std::move(*page.cursor);
            page = co_await nextPage(std::move(cursor));
            if (++pageCount > kPageLimit)
                throw Error(kPageLimitCode);
        }
    }
};

// Every record of T's type (always-true predicate when none) through the strict collector, with
// the paged query's page requests and the page size left to the server.

template <CKTyped T>
platform::core::Task<std::vector<T>>
fetchCatalogInventory(platform::cloud::Database& database,
                      std::optional<platform::cloud::Predicate> predicate,
                      platform::cloud::DesiredKeys desiredKeys);

} // namespace marivolt

#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"

namespace marivolt {

template <CKTyped T>
platform::core::Task<std::vector<T>>
fetchCatalogInventory(platform::cloud::Database& database,
                      std::optional<platform::cloud::Predicate> predicate,
                      platform::cloud::DesiredKeys desiredKeys) {
    namespace cloud = platform::cloud;
    using Page = CompleteCloudKitQuery::Page<cloud::QueryCursor>;
    cloud::Query query(T::recordType, predicate.value_or(cloud::Predicate::truePredicate()));
    auto toPage = [](cloud::QueryResponse response) {
        return Page{std::move(response.matchResults), std::move(response.cursor)};
    };
    std::function<platform::core::Task<Page>()> first = [&database, query, desiredKeys,
                                                         toPage]() -> platform::core::Task<Page> {
        co_return toPage(co_await requestRecordPage(database, query, std::nullopt, desiredKeys,
                                                    cloud::Database::kMaximumResults));
    };
    std::function<platform::core::Task<Page>(cloud::QueryCursor)> next =
        [&database, query, desiredKeys, toPage](cloud::QueryCursor cursor) -> platform::core::Task<Page> {
        co_return toPage(co_await requestRecordPage(database, query, std::move(cursor), desiredKeys,
                                                    cloud::Database::kMaximumResults));
    };
    co_return co_await CompleteCloudKitQuery::collect<T, cloud::QueryCursor>(first, next);
}

} // namespace marivolt
