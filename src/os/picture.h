// Time and date pictures with the letters of the Windows formatting
// functions, formatted in English. Linux uses it for both passes.
#pragma once

#include <string>

#include "os/os.h"

namespace os {
enum class PicturePass { Time, Date };
std::wstring formatPicture(const std::wstring& picture, const LocalTime& time, PicturePass pass);
}  // namespace os
