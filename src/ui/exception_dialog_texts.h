/* The texts of the "Java Exception" dialog: dialog 231 of resources/vorn.rc
   and the Swing dialog of the Linux launcher. Plain C preprocessor text: the
   resource compiler includes it too. */
#ifndef VORN_UI_EXCEPTION_DIALOG_TEXTS_H
#define VORN_UI_EXCEPTION_DIALOG_TEXTS_H

#define VORN_EXCEPTION_CAPTION "Java Exception"
#define VORN_EXCEPTION_GROUP "Uncaught Exception"
#define VORN_EXCEPTION_INTRO "The java process has thrown the following uncaught exception:"
#define VORN_EXCEPTION_CHOICE \
    "Press Ignore to continue and ignore the exception or press Stop to close the application."
#define VORN_EXCEPTION_WARNING "WARNING: If you choose to Stop the application any unsaved data will be lost."
#define VORN_EXCEPTION_IGNORE "Ignore"
#define VORN_EXCEPTION_STOP "Stop"

#endif
