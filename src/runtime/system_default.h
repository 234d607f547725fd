// The runtimes the system itself names as its default Java.
#pragma once

#include <string>
#include <vector>

// Real paths of runtime homes, most wanted first: on Linux the folder that
// JAVA_HOME names, then the runtime that the first `java` on PATH belongs to
// (through /etc/alternatives and other links); none on Windows, where the
// registry's order stands.
std::vector<std::wstring> systemDefaultRuntimes();
