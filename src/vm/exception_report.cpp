#include "vm/exception_report.h"

#include "ui/exception_dialog.h"

namespace {

// Describes a pending exception on the VM's standard error, which clears it.
void describePending(JNIEnv* env) {
    if (env->ExceptionCheck()) env->ExceptionDescribe();
}

// A UTF-16 text from Java characters (surrogate pairs joined where wchar_t
// holds whole code points).
std::wstring fromJavaChars(const jchar* units, jsize length) {
    std::wstring text;
    text.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        uint32_t unit = units[i];
        if (sizeof(wchar_t) == 4 && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length &&
            units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

// A new object of `className` through its constructor of `signature`.
jobject construct(JNIEnv* env, const char* className, const char* signature, jobject argument) {
    jclass type = env->FindClass(className);
    if (type == nullptr) {
        describePending(env);
        return nullptr;
    }
    jmethodID constructor = env->GetMethodID(type, "<init>", signature);
    jobject object = nullptr;
    if (constructor != nullptr) {
        object = argument ? env->NewObject(type, constructor, argument) : env->NewObject(type, constructor);
    }
    describePending(env);
    env->DeleteLocalRef(type);
    return object;
}

}  // namespace

std::wstring renderStackTrace(JNIEnv* env, jthrowable exception) {
    // Characters all the way: a byte stream read back with the VM's default
    // charset would turn every letter outside it into a question mark.
    std::wstring text;
    jobject buffer = construct(env, "java/io/StringWriter", "()V", nullptr);
    jobject writer = buffer ? construct(env, "java/io/PrintWriter", "(Ljava/io/Writer;)V", buffer) : nullptr;
    jclass exceptionClass = writer ? env->GetObjectClass(exception) : nullptr;
    jmethodID print = exceptionClass ? env->GetMethodID(exceptionClass, "printStackTrace", "(Ljava/io/PrintWriter;)V")
                                     : nullptr;
    describePending(env);
    if (print != nullptr) {
        env->CallVoidMethod(exception, print, writer);
        describePending(env);  // a trace that throws keeps what it wrote
        jclass bufferClass = env->GetObjectClass(buffer);
        jmethodID toString = env->GetMethodID(bufferClass, "toString", "()Ljava/lang/String;");
        describePending(env);
        jstring result = toString ? static_cast<jstring>(env->CallObjectMethod(buffer, toString)) : nullptr;
        describePending(env);
        if (result != nullptr) {
            const jsize length = env->GetStringLength(result);
            const jchar* chars = env->GetStringChars(result, nullptr);
            if (chars != nullptr) {
                text = fromJavaChars(chars, length);
                env->ReleaseStringChars(result, chars);
            }
            env->DeleteLocalRef(result);
        }
        if (bufferClass) env->DeleteLocalRef(bufferClass);
    }
    if (exceptionClass) env->DeleteLocalRef(exceptionClass);
    if (writer) env->DeleteLocalRef(writer);
    if (buffer) env->DeleteLocalRef(buffer);
    return text;
}

bool reportUncaughtException(JNIEnv* env) {
    jthrowable exception = env->ExceptionOccurred();
    env->ExceptionClear();
    if (exception == nullptr) return false;
    const std::wstring text = renderStackTrace(env, exception);
    env->DeleteLocalRef(exception);
    if (text.empty()) return false;
    return askAboutException(env, text) != ExceptionChoice::Ignore;
}
