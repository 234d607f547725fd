/* The download site of Java runtimes: the link of the runtime-not-found
   dialog (resources/vorn.rc) and the end of the not-found message on Linux.
   Plain C preprocessor text: the resource compiler includes it too. */
#ifndef VORN_UI_DOWNLOAD_ADDRESS_H
#define VORN_UI_DOWNLOAD_ADDRESS_H

#define VORN_DOWNLOAD_ADDRESS "https://jdk.java.net/"

#endif
