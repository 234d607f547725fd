// The runtime policy: which roots of installed runtimes are searched, how
// their candidates are ordered, how "Preferred versions" picks among them,
// and the requirement phrase of the runtime-not-found message.
#include "runtime/selection.h"

#include <algorithm>

#include "launcher/error.h"

namespace {

bool kindWanted(const Launcher& launcher, RuntimeKind kind) {
    return kind == RuntimeKind::Jdk ? launcher.wantJdk : launcher.wantJre;
}

bool providerAccepted(const Launcher& launcher, RuntimeProvider provider) {
    switch (provider) {
        case RuntimeProvider::Sun: return launcher.allowSun || launcher.preferSun;
        case RuntimeProvider::JRockit: return launcher.allowJRockit || launcher.preferJRockit;
        case RuntimeProvider::Ibm: return launcher.allowIbm || launcher.preferIbm;
    }
    return false;
}

}  // namespace

bool searchRegistry(Launcher& launcher, RegistryView view, std::wstring& home) {
    if (view == RegistryView::Other && launcher.pairProduct.empty()) return false;
    CandidateList list;
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        const RuntimeRoot& info = kRuntimeRoots[root];
        if (!(launcher.favorWanted || kindWanted(launcher, info.kind))) continue;
        if (!providerAccepted(launcher, info.provider)) continue;
        collectRegistryCandidates(launcher, root, view, list);
    }
    JavaRuntimeCandidate chosen;
    if (!selectCandidate(launcher, list, chosen)) return false;
    // A runtime of the other machine type is run by the pair product.
    if (view == RegistryView::Other) launcher.runPairProduct = true;
    home = chosen.home;
    return true;
}

void sortCandidates(const Launcher& launcher, CandidateList& list) {
    const bool byPreference = launcher.favorWanted;
    const bool byServer = launcher.jvmType == JvmType::FavorServer;
    std::stable_sort(list.begin(), list.end(),
                     [&](const JavaRuntimeCandidate& a, const JavaRuntimeCandidate& b) {
                         if (byPreference && a.preferred != b.preferred) return a.preferred;
                         if (byServer && a.hasServerVm != b.hasServerVm) return a.hasServerVm;
                         return JavaVersion::compare(a.version, b.version) > 0;
                     });
}

bool selectCandidate(const Launcher& launcher, CandidateList& list, JavaRuntimeCandidate& chosen) {
    if (list.empty()) return false;
    sortCandidates(launcher, list);
    for (const std::wstring& entry : launcher.preferredVersions) {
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

std::wstring requirementText(const Launcher& launcher) {
    const JavaVersion& minimum = launcher.minVersion;
    const JavaVersion& maximum = launcher.maxVersion;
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

std::wstring runtimeNotFoundMessage(const Launcher& launcher) {
    int text = launcher.jvmType == JvmType::Server ? kTextJreNotFoundServer : kTextJreNotFound;
    return formatText(loadText(text), {requirementText(launcher)});
}
