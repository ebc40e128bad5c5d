#pragma once

// The form that publishes one wallpaper of the library to the community catalog, floating over the
// dimmed main window while the router's `publishMarivolt` holds the wallpaper; and the flow its
// "Publish" button starts: the form's values written into the wallpaper and saved, the two
// preview movies made when missing, the library's publishing operation, and the outcome in the
// status overlay (and, on failure, in the form's banner).
//
// `PublishMarivoltForm` is the form's state and operations; `PublishMarivoltView` draws it and
// owns it as view state (one form per shown wallpaper), so the flow can outlive the view.

#include "Marivolt/Library/Marivolt.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class Library;
class Router;
class StatusOverlay;
class SubmissionService;

// The services the form reaches; `shared()` takes the application container's.
struct PublishServices {
    std::shared_ptr<Router> router;
    std::shared_ptr<Library> library;
    std::shared_ptr<SubmissionService> submissionService;
    std::shared_ptr<StatusOverlay> statusOverlay;

    static PublishServices shared();
};

class PublishMarivoltForm : public platform::reactive::ObservableObject,
                            public std::enable_shared_from_this<PublishMarivoltForm> {
public:
    static constexpr const char* workingSymbol = "paperplane";
    static constexpr const char* workingMessage = "Publishing marivolt...";
    static constexpr const char* successSymbol = "checkmark.circle.fill";
    static constexpr const char* successMessage = "Marivolt published successfully!";
    static constexpr const char* failureSymbol = "xmark.circle.fill";
    static constexpr const char* failurePrefix = "Publishing failed: ";
    static constexpr int smallPreviewWidth = 640, smallPreviewHeight = 400;
    static constexpr int largePreviewWidth = 1920, largePreviewHeight = 1200;

    // The state of the wallpaper's stored attributes (nil ones as ""), the category of its stored
    // identifier (exact match), idle.
    static std::shared_ptr<PublishMarivoltForm> make(std::shared_ptr<Marivolt> marivolt, PublishServices services);

    const PublishServices& services() const { return services_; }
    const std::shared_ptr<Marivolt>& marivolt() const { return marivolt_; }

    platform::reactive::Published<std::string> title{*this, {}};
    platform::reactive::Published<std::optional<MarivoltCategory>> category{*this, std::nullopt};
    platform::reactive::Published<std::string> tagsCSV{*this, {}};
    platform::reactive::Published<std::string> details{*this, {}};
    platform::reactive::Published<std::string> linkTitle{*this, {}};
    platform::reactive::Published<std::string> linkURL{*this, {}};
    platform::reactive::Published<bool> isPublishing{*this, false};
    platform::reactive::Published<std::optional<std::string>> errorMessage{*this, std::nullopt};

    // What the fields write: the description keeps its first 100 characters, the link title its
    // first 20, the link address is normalised (or emptied). The title and tags are kept as typed.
    void editTitle(const std::string& value) { title = value; }
    void editTagsCSV(const std::string& value) { tagsCSV = value; }
    void editDetails(const std::string& value);
    void editLinkTitle(const std::string& value);
    void editLinkURL(const std::string& value);

    bool canPublish() const;
    // The wallpaper's thumbnail picture, read and decoded once (the form redraws on every
    // keystroke); none when its file is missing or does not decode.
    std::shared_ptr<const platform::graphics::Image> thumbnail();
    // Closes the form (the router's `publishMarivolt` set to nil); a running flow goes on.
    void dismiss();
    // Starts the flow as a main-executor task (it returns at once when the gate is shut or a flow
    // runs); the handle is for whoever wants to wait for it.
    platform::core::TaskHandle<void> publish();

private:
    PublishMarivoltForm(std::shared_ptr<Marivolt> marivolt, PublishServices services);
    platform::core::Task<void> run();
    void writeMetadata();
    platform::core::Task<void> makePreviews();

    std::shared_ptr<Marivolt> marivolt_;
    PublishServices services_;
    bool thumbnailLoaded_ = false;
    std::shared_ptr<const platform::graphics::Image> thumbnail_;
};

struct PublishMarivoltView : platform::declarative::View<PublishMarivoltView> {
    std::shared_ptr<Marivolt> marivolt;
    PublishServices services;
    platform::declarative::StateObject<PublishMarivoltForm> form;

    explicit PublishMarivoltView(std::shared_ptr<Marivolt> marivolt, PublishServices services = PublishServices::shared());
    // Over a form made beforehand (its wallpaper and services are the form's).
    explicit PublishMarivoltView(std::shared_ptr<PublishMarivoltForm> form);

    platform::declarative::AnyView body() const;
    bool operator==(const PublishMarivoltView& other) const { return marivolt == other.marivolt; }

private:
    platform::declarative::AnyView card(PublishMarivoltForm& model) const;
    platform::declarative::AnyView sections(PublishMarivoltForm& model) const;
    platform::declarative::AnyView footer(PublishMarivoltForm& model) const;
};

} // namespace marivolt
