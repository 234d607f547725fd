#include "vm/redirect.h"

#include <vector>

#include "report/report.h"
#include "text/strings.h"
#include "vm/invoke.h"
#include "vm/narrow_path.h"

namespace {

bool isTimeLetter(wchar_t c) { return c == L'h' || c == L'H' || c == L'm' || c == L's' || c == L't'; }

// The time pass: each run of a time letter is formatted on its own; its
// result, and the text of quoted pieces, go to the date pass as one quoted
// piece, so that the date pass reads only the picture's own date letters
// ("M" of "PM" stays) and quoted text is protected from both passes.
std::wstring formatTimeFields(const std::wstring& picture, const os::LocalTime& time) {
    std::wstring out;
    std::wstring literal;  // what the date pass must not read
    auto flush = [&out, &literal] {
        if (literal.empty()) return;
        out += L'\'';
        for (wchar_t c : literal) {
            out += c;
            if (c == L'\'') out += c;
        }
        out += L'\'';
        literal.clear();
    };
    const size_t n = picture.size();
    size_t i = 0;
    while (i < n) {
        wchar_t c = picture[i];
        if (c == L'\'') {
            // Up to the closing quote; two quotes in a row inside stand for one.
            for (++i; i < n; ++i) {
                if (picture[i] != L'\'') {
                    literal += picture[i];
                } else if (i + 1 < n && picture[i + 1] == L'\'') {
                    literal += L'\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else if (isTimeLetter(c)) {
            size_t j = i + 1;
            while (j < n && picture[j] == c) ++j;
            literal += os::formatTimePicture(picture.substr(i, j - i), time);
            i = j;
        } else {
            flush();
            out += c;
            ++i;
        }
    }
    flush();
    return out;
}

}  // namespace

std::wstring stampFileName(const std::wstring& name, const os::LocalTime& time) {
    size_t first = name.find(L'%');
    if (first == std::wstring::npos) return name;
    size_t last = name.rfind(L'%');
    std::wstring picture = last > first ? name.substr(first + 1, last - first - 1) : std::wstring();
    std::wstring withMilliseconds;
    for (wchar_t c : picture) {
        if (c == L'L')
            withMilliseconds += decimalText(time.millisecond);
        else
            withMilliseconds += c;
    }
    std::wstring timed = formatTimeFields(withMilliseconds, time);
    std::wstring dated = os::formatDatePicture(timed, time);
    return name.substr(0, first) + dated + name.substr(last + 1);
}

int32_t createFoldersFor(const std::wstring& path) {
    const wchar_t sep = os::kPathSeparator;
    if (path.size() >= 2 && os::isAbsolutePath(path) && os::fileExists(path)) return 0;
    const std::wstring doubleSep(2, sep);
    bool network = path.size() > 2 && path.compare(0, 2, doubleSep) == 0 && path[2] != L'?';

    std::wstring rest = path;
    std::wstring longPrefix;
    const std::wstring longMark = doubleSep + L"?" + std::wstring(1, sep);
    if (rest.compare(0, longMark.size(), longMark) == 0) {
        longPrefix = longMark;
        rest.erase(0, longMark.size());
    }
    size_t firstSep = rest.find(sep, network ? 2 : 0);
    std::vector<std::wstring> components;
    if (firstSep == std::wstring::npos) {
        components.push_back(longPrefix + rest);
    } else {
        components.push_back(longPrefix + rest.substr(0, firstSep));
        size_t start = firstSep + 1;
        for (;;) {
            size_t next = rest.find(sep, start);
            components.push_back(
                rest.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start));
            if (next == std::wstring::npos) break;
            start = next + 1;
        }
    }

    // The first component of an absolute path is its root (a drive, a
    // share, the empty text before a leading separator); of a relative path
    // (logs\out.txt) it is a folder like any other and is made as well.
    const bool relative = !os::isAbsolutePath(path) && !components[0].empty();
    std::wstring folder = components[0];
    std::wstring previous;
    bool previousCreated = false;
    int32_t lastFailure = 0;
    for (size_t i = relative ? 0 : 1; i + 1 < components.size(); ++i) {
        if (i > 0) folder += sep + components[i];
        int32_t result = os::createFolder(folder);
        if (result == 0) {
            previous = folder;
            previousCreated = true;
            lastFailure = 0;
            continue;
        }
        if (result == os::kAlreadyExists) {
            previousCreated = false;
            lastFailure = 0;
            continue;
        }
        lastFailure = result;
        if (network) continue;
        if (previousCreated) os::removeFolder(previous);
        break;
    }
    return lastFailure;
}

namespace {

// Local references of one redirection, deleted when it ends.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv* env) : env_(env) {}
    ~LocalFrame() {
        for (jobject ref : refs_) env_->DeleteLocalRef(ref);
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    template <typename T>
    T keep(T ref) {
        if (ref != nullptr) refs_.push_back(ref);
        return ref;
    }

private:
    JNIEnv* env_;
    std::vector<jobject> refs_;
};

}  // namespace

namespace {

// A print stream on the file, made with the missing folders on the way;
// null, with the exception pending, when the file cannot be opened.
jobject openPrintStream(JNIEnv* env, LocalFrame& frame, const std::wstring& name, bool append) {
    createFoldersFor(name);
    // A runtime that opens files by their narrow name finds the folder by
    // its short form when its long one does not fit that text.
    std::wstring handed = name;
    size_t last = name.rfind(os::kPathSeparator);
    if (last != std::wstring::npos && last > 0) handed = narrowPath(name.substr(0, last)) + name.substr(last);
    // Every step that runs Java code (the constructors) is followed by a
    // look at the pending exception.
    jstring javaName = frame.keep(newJavaString(env, handed));
    if (javaName == nullptr) return nullptr;
    jclass fileClass = frame.keep(env->FindClass("java/io/FileOutputStream"));
    if (fileClass == nullptr) return nullptr;
    jmethodID fileInit = env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;Z)V");
    if (fileInit == nullptr) return nullptr;
    jobject file = frame.keep(env->NewObject(fileClass, fileInit, javaName, append ? JNI_TRUE : JNI_FALSE));
    if (file == nullptr || env->ExceptionCheck()) return nullptr;
    jclass printClass = frame.keep(env->FindClass("java/io/PrintStream"));
    if (printClass == nullptr) return nullptr;
    jmethodID printInit = env->GetMethodID(printClass, "<init>", "(Ljava/io/OutputStream;)V");
    if (printInit == nullptr) return nullptr;
    jobject stream = frame.keep(env->NewObject(printClass, printInit, file));
    if (stream == nullptr || env->ExceptionCheck()) return nullptr;
    return stream;
}

bool setStandardStream(JNIEnv* env, LocalFrame& frame, jobject stream, bool standardError) {
    jclass system = frame.keep(env->FindClass("java/lang/System"));
    if (system == nullptr) return false;
    jmethodID setter =
        env->GetStaticMethodID(system, standardError ? "setErr" : "setOut", "(Ljava/io/PrintStream;)V");
    if (setter == nullptr) return false;
    env->CallStaticVoidMethod(system, setter, stream);
    return !env->ExceptionCheck();
}

// Says what became of one stream; a failure's exception is described on
// the VM's current standard error (which clears it).
void traceStream(JNIEnv* env, const wchar_t* stream, const std::wstring& name, bool done,
                 const wchar_t* how) {
    VORN_TRACE(std::wstring(stream) + L": " + name + (done ? how : L" (could not be opened)"));
    if (!done && env->ExceptionCheck()) env->ExceptionDescribe();
}

}  // namespace

void redirectOutput(JNIEnv* env, OutputFiles files) {
    bool outputPicture = files.outputFile.find(L'%') != std::wstring::npos;
    bool errorPicture = files.errorFile.find(L'%') != std::wstring::npos;
    if (outputPicture || errorPicture) {
        os::LocalTime now = os::localTime();
        if (outputPicture) files.outputFile = stampFileName(files.outputFile, now);
        if (errorPicture) files.errorFile = stampFileName(files.errorFile, now);
    }
    LocalFrame frame(env);
    std::vector<std::wstring> failed;
    jobject output = nullptr;
    if (!files.outputFile.empty()) {
        output = openPrintStream(env, frame, files.outputFile, files.outputAppend);
        bool done = output != nullptr && setStandardStream(env, frame, output, false);
        traceStream(env, L"standard output", files.outputFile, done, L"");
        if (!done) failed.push_back(files.outputFile);
    }
    if (!files.errorFile.empty()) {
        // Both streams into one file: one writer, so that neither overwrites
        // what the other wrote.
        bool shared = output != nullptr && os::sameFile(files.outputFile, files.errorFile);
        jobject error = shared ? output : openPrintStream(env, frame, files.errorFile, files.errorAppend);
        bool done = error != nullptr && setStandardStream(env, frame, error, true);
        traceStream(env, L"standard error", files.errorFile, done,
                    shared ? L" (the output file's writer)" : L"");
        if (!done) failed.push_back(files.errorFile);
    }
    // A window program has no other place to say it: once, and the start
    // goes on while the box shows.
    if (!failed.empty()) {
        std::wstring names = failed[0];
        if (failed.size() > 1 && failed[1] != failed[0]) names += L", " + failed[1];
        showErrorBoxAside(formatText(loadText(kTextOpenOutputFile), {names}));
    }
}
