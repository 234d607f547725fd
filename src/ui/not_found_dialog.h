// The runtime-not-found dialog: tells the user which Java runtime is needed,
// where to get one, and lets them pick an installed runtime folder. Windows
// shows the dialog; Linux has no chooser and writes the message with the
// download address on standard error.
#pragma once

#include <functional>
#include <string>

// The VM library in a runtime folder (ending in a path separator) for the
// application's JVM type; empty when the folder has none, or has one that
// cannot be used, and then `refusal` says why in a short line.
using VmLibraryLookup = std::function<std::wstring(const std::wstring& folder, std::wstring& refusal)>;

// How the dialog ended.
enum RuntimeDialogResult : int {
    kRuntimeChosen = 1,     // OK: a folder with a VM library was picked
    kRuntimeCancelled = 2,  // Cancel, Esc or the close box
    kRuntimeNoDialog = -1,  // the dialog could not be shown
    kRuntimeDownload = 3,   // "Download and start": fetch the runtime the settings name
};

// Shows the dialog with `message`, owned by the calling thread's active
// window. On kRuntimeChosen, `folder` is the picked folder ending in a
// path separator and `vmLibrary` the VM library `lookup` found in it.
// With a `downloadOffer` (what would be fetched, for people) the dialog
// offers "Download and start" as well (kRuntimeDownload); Linux asks on
// the terminal or in zenity's question box.
int askForRuntimeFolder(const std::wstring& message, const VmLibraryLookup& lookup, std::wstring& folder,
                        std::wstring& vmLibrary, const std::wstring& downloadOffer = std::wstring());
