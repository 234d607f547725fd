#include <vector>

#include "brand/tool.h"

// The C runtime splits the command line (-municode: the wide form).
int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    return brand::brandMain(arguments);
}
