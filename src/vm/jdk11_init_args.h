/* The version 1.1 argument record of JNI_GetDefaultJavaVMInitArgs, used only
 * to ask for the default stack size of Java threads. Plain C, so that the
 * stub VM library of the Windows tests uses the same record; its Windows
 * layout is pinned in vm/win32/jni_abi.h. */
#ifndef VORN_VM_JDK11_INIT_ARGS_H
#define VORN_VM_JDK11_INIT_ARGS_H

#include <jni.h>

typedef struct Jdk11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    jint minHeapSize;
    jint maxHeapSize;
    jint verifyMode;
    char* classpath;
    void* vfprintfHook;
    void* exitHook;
    void* abortHook;
    jint enableClassGC;
    jint enableVerboseGC;
    jint disableAsyncGC;
    jint verbose;
    jboolean debugging;
    jint debugPort;
} Jdk11InitArgs;

#endif
