// Owning handles of the platform layer: small move-only types, each closing
// what it holds when it goes. The Windows halves are in handles_win32.cpp,
// the Linux halves in handles_posix.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// A dynamic library loaded by its full path.
class Library {
public:
    Library() = default;
    // Loads the library; an empty Library with lastError() set on failure.
    static Library load(const std::wstring& path);
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported name; nullptr with lastError() set when
    // the library does not export it.
    void* symbol(const char* name) const;
    // Typed form of symbol() for entry points.
    template <typename Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }
    // Keeps the library loaded for the rest of the process: the handle is
    // given up without closing it.
    void keepLoaded() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

// Human-readable text of the last failed Library::load (Linux dlerror), may be empty.
std::wstring libraryErrorText();

// A child process.
class Process {
public:
    Process() = default;
    // Starts a process with the given application path and command line
    // (Windows) or argument list (Linux); the environment and the current
    // folder are inherited. An empty Process when the start failed.
    // `quiet`: the process writes to nothing and, on Windows, gets no console.
    static Process start(const std::wstring& application, const std::wstring& commandLine,
                         const std::vector<std::wstring>& posixArguments, bool quiet = false);
    // The same, and the process gets this one's standard input, output and
    // error (on Windows they are handed over, and `alsoInherited` when it is
    // not 0; no other handle is).
    static Process startSharingStandardHandles(const std::wstring& application, const std::wstring& commandLine,
                                               const std::vector<std::wstring>& posixArguments,
                                               uintptr_t alsoInherited = 0);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    // Waits for the process to end and gives its exit code; false when it
    // cannot be read.
    bool wait(uint32_t& exitCode);

private:
    uintptr_t handle_ = 0;  // process handle (Windows) or process id (Linux)
};

// A thread of the process. A thread still running when its Thread goes is
// left to run on its own.
class Thread {
public:
    using Body = uint32_t (*)(void*);

    Thread() = default;
    // Starts a thread with the given stack size (0: the default); an empty
    // Thread on failure.
    static Thread start(Body body, void* argument, uint32_t stackSize);
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    explicit operator bool() const { return started_; }
    // Waits for the thread to end and gives its exit code; the Thread is
    // empty afterwards.
    uint32_t join();

private:
    void release();

    uintptr_t handle_ = 0;  // thread handle (Windows) or pthread_t (Linux)
    bool started_ = false;
};

// A registry key under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, opened for
// reading. Linux has no registry: every key there is missing.
class RegistryKey {
public:
    // Which registry view: the executable's own, or the other machine
    // type's (the 64-bit view in the x86 build, the 32-bit view in the x64
    // build).
    enum class View { Own, Other };
    enum class Hive { Machine, User };

    RegistryKey() = default;
    // Opens the key; an empty key when it is missing.
    static RegistryKey open(Hive hive, const std::wstring& path, View view);
    static RegistryKey openMachineKey(const std::wstring& path, View view) {
        return open(Hive::Machine, path, view);
    }
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    // Subkey names by index from 0 until the enumeration reports anything
    // but success.
    std::vector<std::wstring> subkeyNames() const;
    // A string value as stored, without expanding references; empty when
    // missing, of size 0 or larger than 64 KiB.
    std::wstring text(const wchar_t* valueName) const;

private:
    void* key_ = nullptr;  // HKEY
};

}  // namespace os
