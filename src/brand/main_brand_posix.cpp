#include <vector>

#include "brand/tool.h"
#include "os/os.h"

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(os::fromUtf8(argv[i]));
    return brand::brandMain(arguments);
}
