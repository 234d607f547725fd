/* The binary interface between a Windows launcher and a VM library, pinned
 * to the numbers of the published JNI interface. The launcher and the stub VM
 * library of the tests both compile these assertions, so that a mistake they
 * would share (in jni_md.h or in a record both use) stops the build instead
 * of passing every test and failing against a real jvm.dll. Plain C and C++. */
#ifndef VORN_VM_WIN32_JNI_ABI_H
#define VORN_VM_WIN32_JNI_ABI_H

#include <jni.h>
#include <stddef.h>

#include "vm/jdk11_init_args.h"

#ifdef __cplusplus
#include <type_traits>
#define VORN_PIN(condition, text) static_assert(condition, text)
#define VORN_SAME_TYPE(a, b) (std::is_same<a, b>::value)
#else
#define VORN_PIN(condition, text) _Static_assert(condition, text)
#define VORN_SAME_TYPE(a, b) __builtin_types_compatible_p(a, b)
#endif

#define VORN_POINTER sizeof(void*)
#define VORN_SLOT(table, name, index) \
    VORN_PIN(offsetof(struct table, name) == (index)*VORN_POINTER, #name " is slot " #index " of " #table)

/* Types of jni_md.h. */
VORN_PIN(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "jint, jlong, jbyte: 32, 64, 8 bits");
VORN_PIN(sizeof(jboolean) == 1 && sizeof(jchar) == 2 && sizeof(jsize) == 4, "jboolean, jchar, jsize");

/* Calling convention: on x86 every JNI entry point and function-table call
 * is __stdcall (the callee removes its arguments); a cdecl JNICALL would
 * unbalance the stack at every call into a real VM. x64 has one convention. */
#if defined(__i386__) || defined(_M_IX86)
VORN_PIN(VORN_SAME_TYPE(jint(JNICALL*)(JavaVM**, void**, void*),
                        jint(__attribute__((stdcall)) *)(JavaVM**, void**, void*)),
         "JNICALL is __stdcall on x86");
VORN_PIN(!VORN_SAME_TYPE(jint(JNICALL*)(JavaVM**, void**, void*),
                         jint(__attribute__((cdecl)) *)(JavaVM**, void**, void*)),
         "JNICALL is not cdecl on x86");
#endif

/* Records handed to JNI_CreateJavaVM. */
VORN_PIN(offsetof(JavaVMOption, optionString) == 0 && offsetof(JavaVMOption, extraInfo) == VORN_POINTER &&
             sizeof(JavaVMOption) == 2 * VORN_POINTER,
         "JavaVMOption: optionString, extraInfo");
VORN_PIN(offsetof(JavaVMInitArgs, version) == 0 && offsetof(JavaVMInitArgs, nOptions) == 4 &&
             offsetof(JavaVMInitArgs, options) == 8 &&
             offsetof(JavaVMInitArgs, ignoreUnrecognized) == 8 + VORN_POINTER &&
             sizeof(JavaVMInitArgs) == 8 + 2 * VORN_POINTER,
         "JavaVMInitArgs: version, nOptions, options, ignoreUnrecognized");

/* The 1.1 record that JNI_GetDefaultJavaVMInitArgs fills: 72 bytes on x86,
 * 96 on x64, the stack size at 16 or 24. */
VORN_PIN(offsetof(Jdk11InitArgs, javaStackSize) == (VORN_POINTER == 4 ? 16 : 24),
         "Jdk11InitArgs.javaStackSize");
VORN_PIN(offsetof(Jdk11InitArgs, debugPort) == (VORN_POINTER == 4 ? 68 : 92), "Jdk11InitArgs.debugPort");
VORN_PIN(sizeof(Jdk11InitArgs) == (VORN_POINTER == 4 ? 72 : 96), "Jdk11InitArgs size");

/* Slots of the invocation interface and of the functions the launcher calls. */
VORN_SLOT(JNIInvokeInterface_, DestroyJavaVM, 3);
VORN_SLOT(JNIInvokeInterface_, AttachCurrentThread, 4);
VORN_SLOT(JNIInvokeInterface_, DetachCurrentThread, 5);
VORN_SLOT(JNIInvokeInterface_, GetEnv, 6);
VORN_SLOT(JNIInvokeInterface_, AttachCurrentThreadAsDaemon, 7);
VORN_SLOT(JNINativeInterface_, GetVersion, 4);
VORN_SLOT(JNINativeInterface_, FindClass, 6);
VORN_SLOT(JNINativeInterface_, ExceptionOccurred, 15);
VORN_SLOT(JNINativeInterface_, ExceptionDescribe, 16);
VORN_SLOT(JNINativeInterface_, ExceptionClear, 17);
VORN_SLOT(JNINativeInterface_, DeleteLocalRef, 23);
VORN_SLOT(JNINativeInterface_, NewObject, 28);
VORN_SLOT(JNINativeInterface_, GetMethodID, 33);
VORN_SLOT(JNINativeInterface_, GetStaticMethodID, 113);
VORN_SLOT(JNINativeInterface_, CallStaticObjectMethod, 114);
VORN_SLOT(JNINativeInterface_, CallStaticVoidMethod, 141);
VORN_SLOT(JNINativeInterface_, GetStringUTFChars, 169);
VORN_SLOT(JNINativeInterface_, ReleaseStringUTFChars, 170);
VORN_SLOT(JNINativeInterface_, NewObjectArray, 172);
VORN_SLOT(JNINativeInterface_, SetObjectArrayElement, 174);
VORN_SLOT(JNINativeInterface_, NewCharArray, 177);
VORN_SLOT(JNINativeInterface_, SetCharArrayRegion, 209);
VORN_SLOT(JNINativeInterface_, ExceptionCheck, 228);

#endif
