// The question whether to download the runtime an application names, and
// the progress of the download. Linux: on the terminal when the launcher
// was started from one (a progress line on standard error, Ctrl+C
// cancels), else in zenity's question and progress boxes when a desktop is
// there. Windows: the choice is a button of the runtime-not-found dialog,
// the progress a small window of its own with a Cancel button.
#pragma once

#include <cstdint>
#include <string>

enum class FetchAnswer { Yes, No, NoDialog };

// Linux: `message` says which runtime is missing, `offer` what would be
// fetched. NoDialog when nobody could be asked (no terminal, no desktop).
FetchAnswer askToFetch(const std::wstring& message, const std::wstring& offer);

// The progress, shown where the question was asked.
class FetchProgressView {
public:
    FetchProgressView() = default;
    ~FetchProgressView();
    FetchProgressView(const FetchProgressView&) = delete;
    FetchProgressView& operator=(const FetchProgressView&) = delete;
    void begin();
    // The line and the percent; false once the user cancelled.
    bool update(const std::wstring& line, int percent);
    // A step after the download (checking, unpacking): no cancel any more.
    void stage(const std::wstring& line);
    void end();

private:
    int pipe_ = -1;        // Linux: zenity's standard input
    int child_ = -1;       // Linux: zenity
    intptr_t handle_ = 0;  // Windows: the progress window
    bool open_ = false;
    int64_t shownAt_ = 0;
};
