#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "core/filedialog.h"

namespace tarvik {

// What showFileDialog is asked; every field has the default of an argument left out.
struct FileDialogRequest {
    std::uint32_t* flags = nullptr;            // in, and out with the flags the dialog added
    std::optional<std::string> initialFolder;  // default: the process's current folder
    std::string filter;                        // pairs of description and pattern, NUL-ended (addFilter)
    int filterIndex = 1;                       // from 1
    std::string defaultExtension;              // appended to a name typed without one
    std::string fileName;                      // the name first offered
    std::string title;                         // empty: the dialog's own title
    QWidget* owner = nullptr;                  // the caller passes the main window
    bool openDialog = true;                    // false: the Save dialog
};

// Shows the Open or Save dialog modally and returns the chosen path, or the empty text when the user
// cancels or the dialog cannot be shown. The process's current folder is never changed.
std::string showFileDialog(const FileDialogRequest& request);

// The Send File chooser: an existing file, starting in the program folder, any file shown.
std::string chooseSendFile(QWidget* owner, const std::string& appFolder);

}  // namespace tarvik
