// The console a window program was started from.
#pragma once

// Windows: when the launcher (a window program) has no standard output or
// error and was started from a console, it attaches to that console and
// writes there what it has no handle for, so that the application's
// System.out and System.err and the launcher's messages appear in it.
// Handles the caller handed over (a pipe, a file) stay as they are; a start
// without a console (Explorer, a shortcut) changes nothing. Not done when
// `outputFileSet` ("Output File" names where the output goes) nor for a
// console program. Linux: nothing (a process keeps the terminal it was
// started from).
void useParentConsole(bool outputFileSet);
// Whether useParentConsole attached the process to its parent's console.
bool attachedToParentConsole();
