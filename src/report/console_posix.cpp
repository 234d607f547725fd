#include "report/console.h"

void useParentConsole(bool) {}
bool attachedToParentConsole() { return false; }
