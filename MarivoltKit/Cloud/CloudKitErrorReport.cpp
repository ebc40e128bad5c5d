// CloudKitManager::logCloudKitError: the diagnostic report of an error on standard output.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace marivolt {

namespace cloud = platform::cloud;

namespace {

using Code = cloud::Error::Code;

// The demangled name of a type without its namespaces and enclosing classes ("URLError" for
// platform::net::URLError); template arguments keep theirs.
std::string unqualifiedTypeName(const std::type_info* type) {
    // The runtime gives no type for an exception that did not come from C++ code.
    if (!type)
        return "unknown";
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If
    // demangling fails, the raw name from type_info is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type->name();
    // cut is the start of the last name part found outside brackets, and depth counts the open
    // ones. In "platform::net::URLError" cut moves to 10, then to 15, which leaves "URLError". In
    // "a::B<c::D>" the inner "::" is at depth 1, so the result is "B<c::D>".
    int depth = 0;
    std::size_t cut = 0;
    // Testing at + 1 keeps name[at + 1] in range and avoids the wrap-around that size() - 1 would
    // have on an empty name.
    for (std::size_t at = 0; at + 1 < name.size(); ++at) {
        char c = name[at];
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (depth == 0 && c == ':' && name[at + 1] == ':')
            cut = at + 2;
    }
    return name.substr(cut);
}

std::string hintLine(const cloud::Error& error) {
    // Built once, on the first call, and shared by later ones.
    static const std::map<Code, const char*> hints = {
        {Code::internalError, "⚠️ Internal CloudKit error - may be transient"},
        {Code::networkUnavailable, "⚠️ Network issue - check internet connection"},
        {Code::networkFailure, "⚠️ Network issue - check internet connection"},
        {Code::serviceUnavailable, "⚠️ CloudKit service temporarily unavailable"},
        {Code::requestRateLimited, "⚠️ Request rate limited - slow down requests"},
        {Code::notAuthenticated, "⚠️ Not authenticated - user needs to sign in to iCloud"},
        {Code::permissionFailure, "⚠️ Permission denied - check CloudKit dashboard permissions"},
        {Code::unknownItem, "⚠️ Record not found"},
        {Code::invalidArguments, "⚠️ Invalid query arguments"},
        {Code::serverRecordChanged, "⚠️ Server record changed - conflict resolution needed"},
        {Code::assetFileNotFound, "⚠️ Asset file not found"},
        {Code::assetFileModified, "⚠️ Asset file was modified"},
        {Code::incompatibleVersion, "⚠️ Incompatible CloudKit version - schema mismatch?"},
        {Code::constraintViolation, "⚠️ Constraint violation - check schema constraints"},
        {Code::operationCancelled, "ℹ️ Operation was cancelled"},
        {Code::batchRequestFailed, "⚠️ Batch request failed - check partial errors"},
        {Code::zoneBusy, "⚠️ Zone busy - retry recommended"},
        {Code::badDatabase, "⚠️ Bad database - check database configuration"},
        {Code::quotaExceeded, "⚠️ iCloud storage quota exceeded"},
    };
    // A code without a hint still gets a line, made from its code name.
    if (auto found = hints.find(error.code()); found != hints.end())
        return std::string("   ") + found->second;
    return "   ⚠️ Other error: " + cloud::Error::codeName(error.code());
}

void describeCloudError(std::ostream& out, const cloud::Error& error) {
    out << "   Code: " << error.codeValue() << " (" << cloud::Error::codeName(error.code()) << ")\n";
    out << "   Description: " << error.localizedDescription() << "\n";
    out << hintLine(error) << "\n";
    // The block is left out when there are no partial errors. An item with a null error is listed
    // with an empty description.
    if (!error.partialErrors().empty()) {
        out << "   Partial Errors (" << error.partialErrors().size() << "):\n";
        for (const auto& [id, itemError] : error.partialErrors())
            out << "      - " << id.description() << ": "
                << (itemError ? itemError->localizedDescription() : std::string()) << "\n";
    }
    if (error.retryAfterSeconds())
        out << "   Retry after: " << decimalText(*error.retryAfterSeconds()) << " seconds\n";
    if (auto underlying = error.userInfo().find("NSUnderlyingError"); underlying != error.userInfo().end())
        out << "   Underlying error: " << underlying->second << "\n";
}

} // namespace

void CloudKitManager::logCloudKitError(std::exception_ptr error, std::string_view context,
                                       std::optional<std::string> recordType) {
    // The report is collected here and written in one piece at the end, whichever branch fills it.
    std::ostringstream out;
    out << "❌ CloudKit Error in " << context << ":\n";
    if (recordType)
        out << "   Record Type: " << *recordType << "\n";
    try {
        // A null error is not thrown; control goes on to the next statement, which reports it with
        // an unknown type.
        if (error)
            std::rethrow_exception(error);
        out << "   Error: " << CloudKitError::describe(error) << "\n   Type: unknown\n";
    } catch (const cloud::Error& cloudError) {
        // Only a bare platform error gets the detailed form. A CloudKitError that carries one goes
        // to the handler below and is reported by its text and type name.
        describeCloudError(out, cloudError);
    } catch (...) {
        out << "   Error: " << CloudKitError::describe(std::current_exception()) << "\n";
        // The runtime knows the current exception's type only while a handler is active, so this
        // call has to stay inside the catch block.
        out << "   Type: " << unqualifiedTypeName(abi::__cxa_current_exception_type()) << "\n";
    }
    std::cout << out.str() << std::flush;
}

} // namespace marivolt
