#pragma once

#include "Platform/cloud/server/Service.hpp"

#include <httplib.h>

#include <cstdint>
#include <optional>

namespace platform::cloud::server::http {

// What the headers of a request say of its body, before a byte of it is read.
struct BodyAdmission {
    std::optional<Answer> refusal; // answered at once, the body unread
    std::uint64_t declaredLength = 0;
};

// Checks a request's framing and its declared length against its route's limit: a
// Content-Length that is not a plain number (negative, signed, several that differ) is
// 400; a body framed otherwise (Transfer-Encoding) or without a length where the library would
// read one to the end of the connection (POST, PUT, PATCH, DELETE) is 411; a compressed body
// (Content-Encoding) is 415, since its expanded size is known only once it is expanded; then
// Service::refusalBeforeBody (413 over the route's limit, 401 for an anonymous asset upload).
BodyAdmission admitBody(const httplib::Request& request, const Service& service);

} // namespace platform::cloud::server::http
