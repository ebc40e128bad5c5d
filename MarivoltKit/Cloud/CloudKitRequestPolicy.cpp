/*
 * Defines the two shared policies and the constructor check that stops the process on a bad pair
 * of time-outs.
 */
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

namespace marivolt {

// Both go through the checking constructor below during static initialisation, so static
// initialisers in other source files must not rely on them.
const CloudKitRequestPolicy CloudKitRequestPolicy::interactive{15, 30};
const CloudKitRequestPolicy CloudKitRequestPolicy::transfer{30, 600};

// Equal values pass: 30 and 30 is accepted, 30 and 15 is not.
CloudKitRequestPolicy::CloudKitRequestPolicy(double request, double resource)
    : requestTimeout(request), resourceTimeout(resource) {
    // Written so that NaN fails too.
    if (!(request > 0) || !(request <= resource)) {
        std::string message = "CloudKitRequestPolicy: requestTimeout must be above 0 and at most "
                              "resourceTimeout (got " +
                              std::to_string(request) + " and " + std::to_string(resource) + ")";
        pelwarn::AppLogger::critical(message);
        std::cerr << message << std::endl;
        std::abort();
    }
}

} // namespace marivolt
