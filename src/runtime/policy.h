// What the settings ask of a runtime: the input of the runtime search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/java_version.h"

enum class JvmType : int32_t { Default = 0, Server = 1, FavorServer = 2 };

struct RuntimePolicy {
    JvmType jvmType = JvmType::Default;
    JavaVersion minVersion;
    JavaVersion maxVersion;
    // "JVM Source": which kinds are wanted, and whether the wanted ones are
    // only favoured (the others still searched).
    bool wantJdk = false;
    bool wantJre = false;
    bool favorWanted = true;
    // "VM Provider": which providers are allowed and preferred.
    bool allowJRockit = false;
    bool allowSun = true;
    bool allowIbm = false;
    bool preferJRockit = false;
    bool preferSun = true;
    bool preferIbm = false;
    std::vector<std::wstring> preferredVersions;
};
