// The Java standard streams sent to files.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

struct Launcher;

void redirectOutput(Launcher& launcher);
std::wstring stampFileName(const std::wstring& name, const os::LocalTime& time);
bool redirectStream(Launcher& launcher, const std::wstring& name, bool append, bool standardError);
int32_t createFoldersFor(const std::wstring& path);
