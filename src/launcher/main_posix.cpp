#include <clocale>

#include "launcher/launcher.h"
#include "os/os.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    os::setProgramArguments(argc, argv);
    return launcherMain() & 0xFF;
}
