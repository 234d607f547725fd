// Preferred-version patterns: zero parts at the end of a pattern are
// wildcards, every other part must be equal; the choice among candidates
// is a candidate, the first one of the first pattern that matches any.
#include "fuzz_input.h"
#include "runtime/candidates.h"
#include "runtime/policy.h"
#include "runtime/selection.h"

namespace {

int32_t part(const JavaVersion& v, int i) { return i == 0 ? v.major : i == 1 ? v.minor : i == 2 ? v.micro : v.update; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 6);
    RuntimePolicy policy;
    // The preferred versions, separated by commas.
    for (size_t start = 0; start <= f[0].size();) {
        size_t end = f[0].find(',', start);
        if (end == std::string::npos) end = f[0].size();
        policy.preferredVersions.push_back(wideBytes(f[0].substr(start, end - start)));
        start = end + 1;
    }
    CandidateList list;
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i].empty()) continue;
        JavaRuntimeCandidate candidate;
        candidate.version.parse(wideBytes(f[i]), 0);
        candidate.home = L"/jvm/" + std::to_wstring(i) + L"/";
        candidate.hasServerVm = f[i].size() % 2 == 0;
        list.push_back(candidate);
    }
    for (const std::wstring& entry : policy.preferredVersions) {
        JavaVersion pattern;
        pattern.parse(entry, 0);
        for (const JavaRuntimeCandidate& candidate : list) {
            int fixed = 4;
            while (fixed > 0 && part(pattern, fixed - 1) == 0) --fixed;
            bool expected = true;
            for (int i = 0; i < fixed; ++i) expected = expected && part(pattern, i) == part(candidate.version, i);
            FUZZ_CHECK(JavaVersion::matches(pattern, candidate.version) == expected);
        }
    }
    JavaRuntimeCandidate chosen;
    const bool found = selectCandidate(policy, list, chosen);
    FUZZ_CHECK(found == !list.empty());
    if (!found) return 0;
    bool member = false;
    for (const JavaRuntimeCandidate& candidate : list) member = member || candidate.home == chosen.home;
    FUZZ_CHECK(member);
    // The list is sorted now: the first pattern that matches a candidate
    // picks the first such candidate.
    for (const std::wstring& entry : policy.preferredVersions) {
        JavaVersion pattern;
        pattern.parse(entry, 0);
        for (const JavaRuntimeCandidate& candidate : list) {
            if (JavaVersion::matches(pattern, candidate.version)) {
                FUZZ_CHECK(candidate.home == chosen.home);
                return 0;
            }
        }
    }
    FUZZ_CHECK(chosen.home == list.front().home);
    return 0;
}
