// The Windows launchers carry their C++ runtime inside the executable. A few
// of its entry points drag in far more than the launcher ever uses: the
// library's throw helpers bring every standard exception class with its
// copy-on-write strings, and the default terminate handler brings the symbol
// demangler and the C library's formatted output. The launcher catches no
// exception (a failure travels as a result), so a standard-library error is
// fatal either way; these small versions end the process the same way, with
// one line on standard error, and keep the rest of the runtime out of the
// executable. Linked into the launcher only, never into the test programs.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

[[noreturn]] void fatal(const char* kind, const char* what) {
    std::fputs("terminate called: ", stderr);
    std::fputs(kind, stderr);
    if (what != nullptr) {
        std::fputs(": ", stderr);
        std::fputs(what, stderr);
    }
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

namespace __gnu_cxx {

// Replaces the handler that names the uncaught exception's type (and needs
// the demangler to do so).
void __verbose_terminate_handler() { fatal("uncaught exception", nullptr); }

}  // namespace __gnu_cxx

// The strings' members, made here from the headers: the linker keeps those
// called (on x86; x64 keeps every one that has unwind data). The library's
// prebuilt copies would come whole, naming the exception runtime.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

// Memory exhaustion ends the launcher as before, without the exception.
void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) fatal("std::bad_alloc", nullptr);
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace std {

void __throw_bad_alloc() { fatal("std::bad_alloc", nullptr); }
void __throw_bad_array_new_length() { fatal("std::bad_array_new_length", nullptr); }

void __throw_length_error(const char* what) { fatal("std::length_error", what); }
void __throw_logic_error(const char* what) { fatal("std::logic_error", what); }
void __throw_out_of_range(const char* what) { fatal("std::out_of_range", what); }
void __throw_out_of_range_fmt(const char* what, ...) { fatal("std::out_of_range", what); }
void __throw_invalid_argument(const char* what) { fatal("std::invalid_argument", what); }
void __throw_bad_function_call() { fatal("std::bad_function_call", nullptr); }

}  // namespace std
