// The runtime policy: roots searched, candidate order, preferred versions,
// and the requirement phrase of the not-found message.
#pragma once

#include <string>

#include "runtime/candidates.h"

// The chosen candidate's home, or false. For RegistryView::Other it sets
// runPairProduct when it chooses.
bool searchRegistry(Launcher& launcher, RegistryView view, std::wstring& home);
void sortCandidates(const Launcher& launcher, CandidateList& list);
bool selectCandidate(const Launcher& launcher, CandidateList& list, JavaRuntimeCandidate& chosen);
std::wstring requirementText(const Launcher& launcher);
// Text 206 or 207 with the requirement phrase.
std::wstring runtimeNotFoundMessage(const Launcher& launcher);
