// The VM's class path from the "Class Path" value.
#pragma once

#include <string>

// Appends what a relative or wildcard class path entry names to the class path.
void resolveClassPathEntry(const std::wstring& entry, const std::wstring& executableFolder,
                           std::wstring& classPath);
// The class path of the "Class Path" value (";" between entries,
// environment references expanded here): absolute entries as written, the
// others through resolveClassPathEntry, the executable first when it is an
// embedded jar. Each entry ends in the platform's list separator.
std::wstring buildClassPath(const std::wstring& value, const std::wstring& executable, bool embeddedJar);
// A path of the settings as a class path entry reads it: the platform's
// separators, and a relative one (lib\a.jar or \lib\a.jar alike) from the
// executable's folder. Empty stays empty.
std::wstring pathFromExecutableFolder(const std::wstring& value, const std::wstring& executable);
// The full path of the "Main Jar" value, relative like a class path entry
// (from the executable's folder); empty when no such file exists.
std::wstring resolveMainJar(const std::wstring& value, const std::wstring& executable);
