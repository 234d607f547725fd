// The paths the VM and the application's native code find their libraries
// by: the environment variables naming the runtime, the process search path
// and the native library path ("-Djava.library.path" on Windows,
// LD_LIBRARY_PATH on Linux).
#pragma once

#include <string>

// Sets VORN_JVM_PATH, VORN_JVM_HOME and the search path for the runtime of
// the VM library, and hands "Library Path" to the VM; gives the library
// path option, or the empty text (no "Library Path", or Linux).
std::string prepareNativePaths(const std::wstring& vmLibrary, const std::wstring& executable,
                               const std::wstring& libraryPath, const std::wstring& systemPath);

// The folders of a "Library Path" or "System Path" value (";" between
// entries, environment references expanded), each relative one counted from
// the executable's folder (given without a final separator); joined with the
// platform's list separator, which also ends the list; empty for an empty
// value.
std::wstring resolveFolderList(const std::wstring& value, const std::wstring& executableFolder);

// Platform half. Linux: the loader reads LD_LIBRARY_PATH once, when the
// process starts, so a library of "Library Path" that needs another one of
// its folder would not find it. When "Library Path" names folders that the
// process did not start with, the launcher starts itself once more with them
// in front of LD_LIBRARY_PATH (before any library of the runtime is loaded),
// and the second start puts the variable back as it was, for the VM and the
// application's children. Windows: nothing (the VM's option is read by the
// VM itself).
void startWithLibraryPath(const std::wstring& libraryPath, const std::wstring& executable);

// Platform half: the native library path made of "Library Path" (already
// joined with the platform's separator and ending in it), the executable's
// folder with its separator and the runtime's lib folder. Windows gives the
// "-Djava.library.path=" option; Linux sets LD_LIBRARY_PATH and gives the
// empty text.
std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder);

// Platform half, called once the VM has been created (it reads the library
// path while it starts, the application's children later): Linux puts back
// the LD_LIBRARY_PATH the user had (unset when it was unset) where
// publishLibraryPath replaced it. Windows: nothing.
void restoreUserLibraryPath();
