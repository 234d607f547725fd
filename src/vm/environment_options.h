// The options of JDK_JAVA_OPTIONS, read as the java tool (9 and later) reads
// them: split at white space, quotes grouping, and the options that do not
// belong there refused.
#pragma once

#include <string>
#include <vector>

// Splits the variable's text at white space (space, tab, line feed,
// vertical tab, form feed, carriage return). A single or double quote
// anywhere in a token groups everything up to the next quote of the same
// kind, which are both dropped; no other character escapes. False when a
// quote has no partner; the tokens found until then are kept.
bool splitEnvironmentOptions(const std::wstring& text, std::vector<std::wstring>& tokens);

enum class EnvironmentOptionsFault {
    None,
    UnmatchedQuote,  // a quote without its partner
    NotAllowed,      // an option that names the application or ends java at once (-jar, --module, -version)
    MainClass,       // a word that is no option: java would take it as the main class
    ArgumentFile,    // @file: argument files are not read from the environment
    MissingValue,    // a two-word option as the last word
};

struct EnvironmentOptions {
    std::vector<std::wstring> options;  // for the VM, two-word options joined (--add-opens=a=b)
    // The class path options given there (-cp x, --class-path=x): the
    // application's class path is the settings' own.
    std::vector<std::wstring> leftOut;
    EnvironmentOptionsFault fault = EnvironmentOptionsFault::None;
    std::wstring offending;  // the word at fault
};

EnvironmentOptions readEnvironmentOptions(const std::wstring& text);
