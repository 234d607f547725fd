// Compiles the pinned binary interface of the VM library (vm/win32/jni_abi.h)
// into the Windows launcher: the build stops when a layout or a calling
// convention differs from the published one.
#include "jni_abi.h"
