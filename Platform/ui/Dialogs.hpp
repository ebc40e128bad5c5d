#pragma once

#include "Platform/ui/Alert.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

/// An alert to show: the message, the details, the style and the buttons (the first the default;
/// "OK" alone when there are none).
struct AlertRequest {
    std::string messageText;
    std::string informativeText;
    Alert::Style style = Alert::Style::warning;
    std::vector<std::string> buttons;
};

/// A panel choosing files or folders to open.
struct OpenPanelRequest {
    std::string title; // the panel's window title; the toolkit's own when empty
    std::string message;
    std::string prompt; // the title of the confirming button; "Open" when empty
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = true; // a folder panel offers to make new folders
    /// File name extensions without the dot ("jpg"); any file when empty.
    std::vector<std::string> allowedExtensions;
    /// Type identifiers ("public.movie") the panel offers, kept with the extensions above.
    std::vector<std::string> allowedContentTypes;
    std::filesystem::path directory;
};

/// A panel choosing where to save one file.
struct SavePanelRequest {
    std::string title;
    std::string message;
    std::string nameFieldStringValue; // the suggested file name
    /// Type identifiers ("com.apple.quicktime-movie") whose extensions the file may have.
    std::vector<std::string> allowedContentTypes;
    std::filesystem::path directory;
};

/// Shows alerts and open panels. Neither call waits: the completion runs later on the main
/// thread, once. The process has one presenter (Qt's dialogs unless one is set); tests set one
/// of their own that answers.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    /// `completion` gets ModalResponse::firstButton + the index of the button chosen.
    virtual void runAlert(const AlertRequest& request, Window* window,
                          std::function<void(long)> completion) = 0;
    /// `completion` gets the chosen paths, none when the panel was cancelled.
    virtual void runOpenPanel(const OpenPanelRequest& request, Window* window,
                              std::function<void(std::vector<std::filesystem::path>)> completion) = 0;
    /// `completion` gets the chosen path, none when the panel was cancelled. Presenters that
    /// show no save panel answer none.
    virtual void runSavePanel(const SavePanelRequest& request, Window* window,
                              std::function<void(std::optional<std::filesystem::path>)> completion);
};

DialogPresenter& dialogPresenter();
/// Replaces the process's presenter; null brings Qt's back.
void setDialogPresenter(std::shared_ptr<DialogPresenter> presenter);
/// The presenter on Qt's message box and file dialog (window-modal on `window` when given).
std::shared_ptr<DialogPresenter> makeQtDialogPresenter();

} // namespace platform::ui
