#pragma once

struct Launcher;

// Reads the settings file into the launcher; false when the file cannot be
// located or "Main Class" is empty (text 210 shown).
bool readSettings(Launcher& launcher);
