// The runtime policy: which roots of installed runtimes are searched, how
// their candidates are ordered, how "Preferred versions" picks among them,
// and the requirement phrase of the runtime-not-found message.
#include "runtime/selection.h"

#include <algorithm>

#include "os/os.h"
#include "report/report.h"
#include "runtime/system_default.h"
#include "text/strings.h"

namespace {

bool kindWanted(const RuntimePolicy& policy, RuntimeKind kind) {
    return kind == RuntimeKind::Jdk ? policy.wantJdk : policy.wantJre;
}

bool providerAccepted(const RuntimePolicy& policy, RuntimeProvider provider) {
    switch (provider) {
        case RuntimeProvider::Sun: return policy.allowSun || policy.preferSun;
        case RuntimeProvider::JRockit: return policy.allowJRockit || policy.preferJRockit;
        case RuntimeProvider::Ibm: return policy.allowIbm || policy.preferIbm;
    }
    return false;
}

std::wstring describe(const JavaRuntimeCandidate& candidate) {
    return L"runtime " + candidate.version.toText() + (candidate.preRelease ? L" (early access)" : L"") + L" " +
           kindName(candidate.kind) + L" " + providerName(candidate.provider) + L" from " + candidate.origin;
}

// One line per candidate: the chosen one and why, the others and why not.
void traceChoice(const CandidateList& sorted, size_t chosen, const std::wstring& matchedEntry,
                 const std::wstring& defaultHome = std::wstring()) {
    for (size_t i = 0; i < sorted.size(); ++i) {
        std::wstring line = describe(sorted[i]);
        if (!defaultHome.empty()) {
            line += i == chosen ? L": taken, the system's default runtime " + defaultHome
                                : L": passed over, the system's default runtime fits";
        } else if (i == chosen) {
            line += matchedEntry.empty() ? L": taken, first in order"
                                         : L": taken, matches preferred version " + matchedEntry;
        } else if (!matchedEntry.empty()) {
            line += L": passed over, the first to match preferred version " + matchedEntry + L" is " +
                    sorted[chosen].version.toText();
        } else {
            line += L": passed over, ranked after " + sorted[chosen].version.toText();
        }
        traceLine(line);
    }
}

std::wstring withSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != os::kPathSeparator) folder += os::kPathSeparator;
    return folder;
}

}  // namespace

// One runtime registered under several keys (an installer's own and
// JavaSoft's) is listed once, under its most exact version: the less exact
// one (17 for 17.0.9) would pass bounds the runtime does not.
void listEachHomeOnce(std::vector<InstalledRuntimeList>& lists) {
    struct Entry {
        size_t root, index;
        std::wstring home;
        JavaVersion version;
    };
    std::vector<Entry> entries;
    for (size_t root = 0; root < lists.size(); ++root) {
        for (size_t i = 0; i < lists[root].size(); ++i) {
            const InstalledRuntime& runtime = lists[root][i];
            if (runtime.home.empty()) continue;
            Entry entry{root, i, withSeparator(runtime.home), JavaVersion()};
            entry.version.parse(runtime.name, 0);
            entries.push_back(entry);
        }
    }
    std::vector<std::vector<bool>> dropped(lists.size());
    for (size_t root = 0; root < lists.size(); ++root) dropped[root].assign(lists[root].size(), false);
    for (size_t a = 0; a < entries.size(); ++a) {
        for (size_t b = 0; b < entries.size(); ++b) {
            if (a == b || !os::equalsNoCase(entries[a].home, entries[b].home)) continue;
            const int order = JavaVersion::compare(entries[a].version, entries[b].version);
            // b is kept over a: more exact, or as exact and listed first.
            if (order < 0 || (order == 0 && b < a)) {
                const InstalledRuntime& kept = lists[entries[b].root][entries[b].index];
                VORN_TRACE(L"runtime " + lists[entries[a].root][entries[a].index].name + L" from " +
                           lists[entries[a].root][entries[a].index].origin + L": passed over, the same home as " +
                           kept.name + L" from " + kept.origin);
                dropped[entries[a].root][entries[a].index] = true;
                break;
            }
        }
    }
    for (size_t root = 0; root < lists.size(); ++root) {
        InstalledRuntimeList kept;
        for (size_t i = 0; i < lists[root].size(); ++i)
            if (!dropped[root][i]) kept.push_back(lists[root][i]);
        lists[root] = kept;
    }
}

bool findInstalledRuntime(const RuntimePolicy& policy, Machine machine, std::wstring& home) {
    VORN_TRACE(std::wstring(L"installed runtimes of ") +
               (machine == Machine::Own ? L"this machine type" : L"the other machine type"));
    std::vector<bool> searched(kRuntimeRootCount, false);
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        const RuntimeRoot& info = kRuntimeRoots[root];
        const bool kindSearched = policy.favorWanted || kindWanted(policy, info.kind);
        const bool providerSearched = providerAccepted(policy, info.provider);
        searched[root] = kindSearched && providerSearched;
        if (!searched[root]) {
            VORN_TRACE(L"runtime root " + decimalText(root) + L" (" + kindName(info.kind) + L" " +
                       providerName(info.provider) + L") not searched: " +
                       (kindSearched ? L"provider not allowed" : L"kind not wanted"));
        }
    }
    std::vector<InstalledRuntimeList> installed = listRootRuntimes(machine, searched);
    listEachHomeOnce(installed);
    CandidateList list;
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        if (searched[root]) collectCandidates(policy, root, installed[root], list);
    }
    JavaRuntimeCandidate chosen;
    if (!selectCandidate(policy, list, chosen, systemDefaultRuntimes())) {
        VORN_TRACE(L"no installed runtime fits");
        return false;
    }
    home = chosen.home;
    return true;
}

void sortCandidates(const RuntimePolicy& policy, CandidateList& list) {
    const bool byPreference = policy.favorWanted;
    const bool byServer = policy.jvmType == JvmType::FavorServer;
    std::stable_sort(list.begin(), list.end(),
                     [&](const JavaRuntimeCandidate& a, const JavaRuntimeCandidate& b) {
                         if (byPreference && a.preferred != b.preferred) return a.preferred;
                         if (byServer && a.hasServerVm != b.hasServerVm) return a.hasServerVm;
                         // Early access after every release; "Preferred
                         // versions" may still name one.
                         if (a.preRelease != b.preRelease) return b.preRelease;
                         return JavaVersion::compare(a.version, b.version) > 0;
                     });
}

bool selectCandidate(const RuntimePolicy& policy, CandidateList& list, JavaRuntimeCandidate& chosen,
                     const std::vector<std::wstring>& systemDefaults) {
    if (list.empty()) return false;
    sortCandidates(policy, list);
    for (const std::wstring& entry : policy.preferredVersions) {
        JavaVersion pattern;
        pattern.parse(entry, 0);  // an entry without digits matches every version
        for (size_t i = 0; i < list.size(); ++i) {
            if (JavaVersion::matches(pattern, list[i].version)) {
                chosen = list[i];
                if (traceOn()) traceChoice(list, i, entry.empty() ? std::wstring(L"(empty)") : entry);
                return true;
            }
        }
    }
    for (const std::wstring& home : systemDefaults) {
        for (size_t i = 0; i < list.size(); ++i) {
            std::wstring candidate = os::realPath(list[i].home);
            if (candidate != home) continue;
            chosen = list[i];
            if (traceOn()) traceChoice(list, i, std::wstring(), home);
            return true;
        }
    }
    chosen = list.front();
    if (traceOn()) traceChoice(list, 0, std::wstring());
    return true;
}

std::wstring requirementText(const RuntimePolicy& policy) {
    const JavaVersion& minimum = policy.minVersion;
    const JavaVersion& maximum = policy.maxVersion;
    if (minimum.isAny()) {
        if (maximum.isAny()) return loadText(kTextLatestVersion);
        return formatText(loadText(kTextMaximumVersion), {maximum.toText()});
    }
    if (maximum.isAny()) return formatText(loadText(kTextMinimumVersion), {minimum.toText()});
    if (JavaVersion::equals(minimum, maximum)) {
        return formatText(loadText(kTextVersionRequired), {minimum.toText()});
    }
    return formatText(loadText(kTextVersionBetween), {minimum.toText(), maximum.toText()});
}

std::wstring runtimeNotFoundMessage(const RuntimePolicy& policy) {
    int text = policy.jvmType == JvmType::Server ? kTextJreNotFoundServer : kTextJreNotFound;
    return formatText(loadText(text), {requirementText(policy)});
}
