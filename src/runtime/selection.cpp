// The runtime policy: which roots of installed runtimes are searched, how
// their candidates are ordered, how "Preferred versions" picks among them,
// and the requirement phrase of the runtime-not-found message.
#include "runtime/selection.h"

#include <algorithm>

#include "report/report.h"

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

}  // namespace

bool findInstalledRuntime(const RuntimePolicy& policy, Machine machine, std::wstring& home) {
    CandidateList list;
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        const RuntimeRoot& info = kRuntimeRoots[root];
        if (!(policy.favorWanted || kindWanted(policy, info.kind))) continue;
        if (!providerAccepted(policy, info.provider)) continue;
        collectInstalledCandidates(policy, root, machine, list);
    }
    JavaRuntimeCandidate chosen;
    if (!selectCandidate(policy, list, chosen)) return false;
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
                         return JavaVersion::compare(a.version, b.version) > 0;
                     });
}

bool selectCandidate(const RuntimePolicy& policy, CandidateList& list, JavaRuntimeCandidate& chosen) {
    if (list.empty()) return false;
    sortCandidates(policy, list);
    for (const std::wstring& entry : policy.preferredVersions) {
        JavaVersion pattern;
        pattern.parse(entry, 0);  // an entry without digits matches every version
        for (const JavaRuntimeCandidate& candidate : list) {
            if (JavaVersion::matches(pattern, candidate.version)) {
                chosen = candidate;
                return true;
            }
        }
    }
    chosen = list.front();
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
