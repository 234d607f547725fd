#include "settings/schema.h"

#include "launcher/error.h"
#include "launcher/launcher.h"
#include "os/os.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"

namespace {

const wchar_t* const kProduct = L"Product Information";
const wchar_t* const kRuntime = L"Java Runtime Environment";
const wchar_t* const kApplication = L"Application";

struct ProviderRow {
    const wchar_t* name;
    bool allowJRockit, preferJRockit, allowSun, preferSun, allowIbm, preferIbm;
};

const ProviderRow kProviders[] = {
    {L"", false, false, true, true, false, false},
    {L"jrockit", true, true, false, false, false, false},
    {L"ibm", false, false, false, false, true, true},
    {L"favor_sun", true, false, true, true, true, false},
    {L"favor_jrockit", true, true, true, false, true, false},
    {L"favor_ibm", true, false, true, false, true, true},
    {L"any", true, false, true, false, true, false},
};

bool isYes(const std::wstring& value) { return os::equalsNoCase(value, L"Yes"); }

}  // namespace

bool readSettings(Launcher& launcher) {
    std::wstring file;
    if (!locateSettingsFile(file)) return false;

    IniFileSettings product(file);
    launcher.productCode = product.get(kProduct, L"Product Code");
    launcher.productName = product.get(kProduct, L"Product Name");

    LauncherSettings settings(file, kBuiltInSettings);

    std::wstring minimum = settings.get(kRuntime, L"Minimum Version");
    if (minimum == L"any")
        launcher.minVersion = JavaVersion();
    else
        launcher.minVersion.parse(minimum, 0);
    std::wstring maximum = settings.get(kRuntime, L"Maximum Version");
    if (maximum == L"any")
        launcher.maxVersion = JavaVersion{65535, 65535, 65535, 65535};
    else
        launcher.maxVersion.parse(maximum, 65535);

    launcher.isService = settings.get(kApplication, L"Application Type") == L"service";
    launcher.preferredVersions = splitText(settings.get(kRuntime, L"Preferred versions"), L";");

    bool fromPerUser = false;
    if (isWindowsNt() && !launcher.isService) {
        std::wstring module;
        std::wstring perUser;
        if (getModulePath(module)) perUser = perUserSettingsPath(module, false, launcher);
        if (!perUser.empty() && perUserSettingsExists(perUser)) {
            launcher.jrePath = IniFileSettings(perUser).get(kRuntime, L"JRE Path");
            fromPerUser = true;
        }
    }
    if (!fromPerUser) launcher.jrePath = settings.get(kRuntime, L"JRE Path");

    std::wstring jvmType = settings.get(kRuntime, L"JVM Type");
    if (jvmType == L"server")
        launcher.jvmType = JvmType::Server;
    else if (jvmType == L"favor_server")
        launcher.jvmType = JvmType::FavorServer;

    std::wstring source = settings.get(kRuntime, L"JVM Source");
    if (!source.empty()) launcher.favorWanted = source == L"favor_JRE" || source == L"favor_JDK";
    launcher.wantJdk = source == L"favor_JDK" || source == L"only_JDK" || source.empty();
    launcher.wantJre = source == L"favor_JRE" || source == L"only_JRE" || source.empty();

    std::wstring provider = settings.get(kRuntime, L"VM Provider");
    if (!provider.empty()) {
        for (const ProviderRow& row : kProviders) {
            if (!os::equalsNoCase(provider, row.name)) continue;
            launcher.allowJRockit = row.allowJRockit;
            launcher.preferJRockit = row.preferJRockit;
            launcher.allowSun = row.allowSun;
            launcher.preferSun = row.preferSun;
            launcher.allowIbm = row.allowIbm;
            launcher.preferIbm = row.preferIbm;
            break;
        }
    }

    std::wstring mainClass = settings.get(kRuntime, L"Main Class");
    if (mainClass.empty()) {
        reportPlain(kTextNoMainClass);
        return false;
    }
    for (wchar_t& c : mainClass) {
        if (c == L'.') c = L'/';
    }
    launcher.mainClass = mainClass;

    launcher.failureCheck = isYes(settings.get(kApplication, L"Failure Check"));
    launcher.overrideWorkingDir = isYes(settings.get(kApplication, L"Override WorkingDir"));
    launcher.systemPath = settings.get(kRuntime, L"System Path");
    launcher.libraryPath = settings.get(kRuntime, L"Library Path");
    launcher.pairProduct = settings.get(kApplication, L"Pair Product");
    launcher.pairReturnCode = isYes(settings.get(kApplication, L"Pair Return Code"));
    return true;
}
