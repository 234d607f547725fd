// The runtime policy: roots searched, candidate order, preferred versions,
// and the requirement phrase of the not-found message.
#pragma once

#include <string>
#include <vector>

#include "runtime/candidates.h"

// Searches the installed runtimes of one machine type: the home of the
// chosen candidate, or false.
bool findInstalledRuntime(const RuntimePolicy& policy, Machine machine, std::wstring& home);
// Drops every installed runtime whose home another one names too, keeping
// the one of the highest (most exact) version, the first of equal ones.
void listEachHomeOnce(std::vector<InstalledRuntimeList>& lists);
void sortCandidates(const RuntimePolicy& policy, CandidateList& list);
// The chosen candidate: the first to match a "Preferred versions" entry, else
// the first whose home is one of the system's default runtimes (real paths,
// most wanted first), else the first in order.
bool selectCandidate(const RuntimePolicy& policy, CandidateList& list, JavaRuntimeCandidate& chosen,
                     const std::vector<std::wstring>& systemDefaults = {});
std::wstring requirementText(const RuntimePolicy& policy);
// Text 206 or 207 with the requirement phrase.
std::wstring runtimeNotFoundMessage(const RuntimePolicy& policy);
