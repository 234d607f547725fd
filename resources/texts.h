/* The launcher's message texts, numbered as in the string table. Included
   by vorn.rc on Windows and compiled into the program on Linux. */
#ifndef VORN_TEXTS_H
#define VORN_TEXTS_H

#define VORN_TEXT_202 "Windows exception: %s (errno = %d).\n"
#define VORN_TEXT_203 "JNI exception: %s\nReason: %s.\n"
#define VORN_TEXT_204 "COM error: %s (errno = %d).\n"
#define VORN_TEXT_205 "JNI exception: %s.\n"
#define VORN_TEXT_206 "The Java Runtime Environment (JRE) was not found. Please  download and install a JRE with a server JVM (%s) from:"
#define VORN_TEXT_207 "The Java Runtime Environment (JRE) was not found. Please  download and install a JRE (%s) from:"
#define VORN_TEXT_208 "failed to get the module path"
#define VORN_TEXT_209 "Java Class Path was not specified in INI file."
#define VORN_TEXT_210 "Main class was not specified in INI file."
#define VORN_TEXT_211 "Failed to load Main Class: %s.\n"
#define VORN_TEXT_212 "cannot find CreateJavaVM JNI"
#define VORN_TEXT_213 "failed to create the Java VM"
#define VORN_TEXT_214 "Browse for JRE folder"
#define VORN_TEXT_215 "Could not find the main class %s.\n"
#define VORN_TEXT_216 "No main method found in specified class.\n"
#define VORN_TEXT_217 "latest version"
#define VORN_TEXT_218 "maximum version %s"
#define VORN_TEXT_219 "minimum version %s"
#define VORN_TEXT_220 "version %s is required"
#define VORN_TEXT_221 "version between %s and %s"
#define VORN_TEXT_222 "Failed to load Java VM library: %s (errno = %d).\n"
#define VORN_TEXT_223 "failed to initialize"
#define VORN_TEXT_224 "failed to initialize module"
#define VORN_TEXT_225 "unknown"
#define VORN_TEXT_226 "thread detached from VM"
#define VORN_TEXT_227 "JNI version error"
#define VORN_TEXT_228 "not enough memory"
#define VORN_TEXT_229 "VM already created"
#define VORN_TEXT_230 "invalid arguments"

#endif
