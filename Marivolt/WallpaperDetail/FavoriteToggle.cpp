/*
 * Carries out a favourite toggle from the tap to its visible result. The run coroutine awaits the
 * profile manager and then takes one of two paths: success records the analytics event and calls
 * the heart back, failure prints the error and shows the status overlay. The helpers turn an
 * exception pointer into text or into a platform cloud error by rethrowing it and catching by
 * type.
 */
#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"

#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/Error.hpp"

#include <iostream>

namespace marivolt {

namespace {

std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// The platform's cloud error of `error`: the error itself, or the one a mapped error carries.
const platform::cloud::Error* cloudError(const std::exception_ptr& error,
                                         std::optional<platform::cloud::Error>& holder) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::cloud::Error& e) {
        // The error is copied into the caller's holder because the caught reference must not be
        // used after the handler ends. The returned pointer is valid only as long as that holder
        // lives and is not reassigned.
        holder = e;
        return &*holder;
    } catch (const CloudKitError& e) {
        // A mapped error need not carry a platform error; the result is then null, as for any
        // foreign exception.
        if (e.cloudError()) {
            holder = *e.cloudError();
            return &*holder;
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

FavoriteServices FavoriteServices::shared() {
    const auto& services = AppServices::shared();
    // The values follow the order of the struct's fields: manager, overlay, tracking function.
    return {services->profileManager(), services->statusOverlay(),
            [](MarivoltEvent event, const MarivoltEventProperties& properties) {
                trackEvent(event, properties);
            }};
}

std::string FavoriteToggle::description(std::exception_ptr error) {
    try {
        // Rethrowing is how the type behind an exception pointer is found. A platform error prints
        // its code name and number, a mapped one its kind, and anything else the general
        // description.
        std::rethrow_exception(error);
    } catch (const platform::cloud::Error& e) {
        return "CKError(" + platform::cloud::Error::codeName(e.code()) + ", " +
               std::to_string(e.codeValue()) + "): " + e.localizedDescription();
    } catch (const CloudKitError& e) {
        return std::string("CloudKitError.") + toString(e.kind()) + ": " + e.what();
    } catch (...) {
        return CloudKitError::describe(error);
    }
}

std::string FavoriteToggle::localizedDescription(std::exception_ptr error) {
    return CloudKitError::describe(error);
}

void FavoriteToggle::showFailure(const FavoriteServices& services) {
    // A missing profile manager counts as having no identity, so the message then asks for an
    // account.
    const bool hasIdentity = services.profileManager && services.profileManager->activeIdentity().has_value();
    if (!services.statusOverlay) {
        return;
    }
    services.statusOverlay->show(std::string(failureSymbol), std::nullopt,
                                 localized(hasIdentity ? savedLocallyMessage : needsAccountMessage),
                                 StatusStyle::error, true);
}

platform::core::Task<void> FavoriteToggle::run(FavoriteServices services, std::string marivoltId, bool adding,
                                               Reporting reporting, std::function<void()> onSuccess) {
    if (reporting == Reporting::verbose) {
        std::cout << "🔵 Toggling favorite for marivolt: " << marivoltId << std::endl;
    }
    // The failure is only stored in the handler and dealt with below. That keeps tracking and
    // onSuccess outside the try block, so an exception from either is not reported as a failed
    // toggle.
    std::exception_ptr failure;
    try {
        auto toggling = services.profileManager->toggleFavorite(marivoltId);
        co_await std::move(toggling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (reporting == Reporting::verbose) {
            std::cout << "✅ Toggle favorite succeeded" << std::endl;
        }
        if (services.track) {
            // The event follows what was asked for at the tap, not the list as it stands now:
            // adding true records marivoltFavorited even if another tap has changed the list
            // during the await.
            services.track(
                adding ? MarivoltEvent::marivoltFavorited : MarivoltEvent::marivoltUnfavorited,
                MarivoltEventProperties{{MarivoltEventProperty::marivoltId, pelwarn::AnyValue(marivoltId)}});
        }
        if (onSuccess) {
            onSuccess();
        }
        co_return;
    }
    if (reporting == Reporting::verbose) {
        std::cout << "❌ Failed to toggle favorite: " << description(failure) << std::endl;
        std::cout << "❌ Error details: " << localizedDescription(failure) << std::endl;
        // Declared outside the if because the pointer found below points into it.
        std::optional<platform::cloud::Error> holder;
        if (const auto* cloud = cloudError(failure, holder)) {
            std::cout << "❌ CloudKit error code: " << cloud->codeValue() << std::endl;
            std::cout << "❌ CloudKit error: " << cloud->localizedDescription() << std::endl;
        }
    } else {
        std::cout << "Failed to toggle favorite: " << description(failure) << std::endl;
    }
    // Reached for both kinds of reporting, which differ only in what they print.
    showFailure(services);
}

} // namespace marivolt
