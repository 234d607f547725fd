// Loading the VM library and running the VM on its own thread.
#pragma once

#include <cstdint>

struct Launcher;

bool loadVmLibrary(Launcher& launcher);
int32_t runVmThread(Launcher& launcher);
uint32_t vmThreadMain(void* launcher);
bool createVm(Launcher& launcher);
void destroyVm(Launcher& launcher);
