#include "settings/schema.h"

#include "os/os.h"
#include "report/report.h"
#include "settings/sections.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "text/strings.h"

namespace {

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

// "Restart Codes": exit codes (signed or not) between ";", "," or blanks.
std::vector<uint32_t> readExitCodes(const std::wstring& value) {
    std::vector<uint32_t> codes;
    std::wstring piece;
    for (size_t i = 0; i <= value.size(); ++i) {
        const wchar_t c = i < value.size() ? value[i] : L';';
        if (c != L';' && c != L',' && c != L' ' && c != L'\t') {
            piece += c;
            continue;
        }
        if (piece.empty()) continue;
        size_t at = piece[0] == L'-' ? 1 : 0;
        int64_t number = 0;
        bool digits = at < piece.size();
        for (; at < piece.size() && digits; ++at) {
            digits = piece[at] >= L'0' && piece[at] <= L'9' && number <= 4294967295LL;
            number = number * 10 + (piece[at] - L'0');
        }
        if (piece[0] == L'-') number = -number;
        if (digits && number >= -2147483648LL && number <= 4294967295LL)
            codes.push_back(static_cast<uint32_t>(number));
        else
            VORN_TRACE(L"\"Restart Codes\": " + piece + L" is no exit code, left out");
        piece.clear();
    }
    return codes;
}

// The taskbar identity made of the names: "Company.Product", blanks left
// out (the system takes no blank), at most 128 characters; empty without
// either name.
std::wstring appUserModelIdOf(const std::wstring& company, const std::wstring& product) {
    std::wstring id;
    for (const std::wstring* name : {&company, &product}) {
        std::wstring part;
        for (wchar_t c : *name)
            if (c != L' ' && c != L'\t') part += c;
        if (part.empty()) continue;
        if (!id.empty()) id += L'.';
        id += part;
    }
    if (id.size() > 128) id.resize(128);
    return id;
}

}  // namespace

bool readSettings(const std::wstring& executable, Settings& out) {
    std::wstring file;
    if (!settingsPathFor(executable, file)) {
        VORN_TRACE(L"settings file: none found for " + executable);
        return false;
    }
    if (!findSettingsFile(file)) {
        VORN_TRACE(L"settings file: " + file + L" does not exist");
        reportFormatted(kTextNoSettingsFile, {file});
        return false;
    }
    out.file = file;
    VORN_TRACE(L"settings file: " + file);

    IniFileSettings product(file);
    out.productCode = product.get(kProductSection, L"Product Code");
    out.productName = product.get(kProductSection, L"Product Name");
    out.splashImage = product.get(kDisplaySection, L"Splash Screen");
    out.splashShadow = product.get(kDisplaySection, L"Splash Screen Shadow");
    out.splashPreference = product.get(kDisplaySection, L"Preffer Native Splash Screen");

    LauncherSettings settings(file, kBuiltInSettings);

    std::wstring minimum = settings.get(kRuntimeSection, L"Minimum Version");
    if (minimum == L"any")
        out.runtime.minVersion = JavaVersion();
    else
        out.runtime.minVersion.parse(minimum, 0);
    std::wstring maximum = settings.get(kRuntimeSection, L"Maximum Version");
    if (maximum == L"any")
        out.runtime.maxVersion = JavaVersion{65535, 65535, 65535, 65535};
    else
        out.runtime.maxVersion.parse(maximum, 65535);

    out.isService = settings.get(kApplicationSection, L"Application Type") == L"service";
    out.singleInstance = settings.get(kApplicationSection, L"Single Instance") == L"yes";
    out.runtime.preferredVersions = splitText(settings.get(kRuntimeSection, L"Preferred versions"), L";");

    bool fromPerUser = false;
    std::wstring userParameters;
    if (usesPerUserSettings() && !out.isService) {
        std::wstring perUser = perUserSettingsPath(executable, false, out.productName, out.productCode);
        if (!perUser.empty() && perUserSettingsExists(perUser)) {
            IniFileSettings userSettings(perUser);
            out.jrePath = userSettings.get(kRuntimeSection, L"JRE Path");
            userParameters = userSettings.get(kRuntimeSection, L"Virtual Machine Parameters");
            fromPerUser = true;
            VORN_TRACE(L"per-user settings file: " + perUser + L", \"JRE Path\" = " + out.jrePath);
            if (!userParameters.empty())
                VORN_TRACE(L"per-user settings file: \"Virtual Machine Parameters\" = " + userParameters);
        } else {
            VORN_TRACE(L"per-user settings file: " + perUser + L" (none)");
        }
    } else {
        VORN_TRACE(out.isService ? L"per-user settings file: not read (a service)"
                                 : L"per-user settings file: not used on this system");
    }
    if (!fromPerUser) out.jrePath = settings.get(kRuntimeSection, L"JRE Path");

    std::wstring jvmType = settings.get(kRuntimeSection, L"JVM Type");
    if (jvmType == L"server")
        out.runtime.jvmType = JvmType::Server;
    else if (jvmType == L"favor_server")
        out.runtime.jvmType = JvmType::FavorServer;

    std::wstring source = settings.get(kRuntimeSection, L"JVM Source");
    if (!source.empty()) out.runtime.favorWanted = source == L"favor_JRE" || source == L"favor_JDK";
    out.runtime.wantJdk = source == L"favor_JDK" || source == L"only_JDK" || source.empty();
    out.runtime.wantJre = source == L"favor_JRE" || source == L"only_JRE" || source.empty();

    std::wstring provider = settings.get(kRuntimeSection, L"VM Provider");
    if (!provider.empty()) {
        for (const ProviderRow& row : kProviders) {
            if (!os::equalsNoCase(provider, row.name)) continue;
            out.runtime.allowJRockit = row.allowJRockit;
            out.runtime.preferJRockit = row.preferJRockit;
            out.runtime.allowSun = row.allowSun;
            out.runtime.preferSun = row.preferSun;
            out.runtime.allowIbm = row.allowIbm;
            out.runtime.preferIbm = row.preferIbm;
            break;
        }
    }

    std::wstring mainClass = settings.get(kRuntimeSection, L"Main Class");
    out.mainJar = settings.get(kRuntimeSection, L"Main Jar");
    out.embeddedJar = isYes(settings.get(kApplicationSection, L"Embedded Jar"));
    // With a jar as the application its manifest may name the main class.
    if (mainClass.empty() && out.mainJar.empty() && !out.embeddedJar) {
        reportPlain(kTextNoMainClass);
        return false;
    }
    out.mainClass = mainClass;

    out.failureCheck = isYes(settings.get(kApplicationSection, L"Failure Check"));
    out.overrideWorkingDir = isYes(settings.get(kApplicationSection, L"Override WorkingDir"));
    out.systemPath = settings.get(kRuntimeSection, L"System Path");
    out.libraryPath = settings.get(kRuntimeSection, L"Library Path");
    out.pairProduct = settings.get(kApplicationSection, L"Pair Product");
    out.pairReturnCode = isYes(settings.get(kApplicationSection, L"Pair Return Code"));

    out.classPath = settings.get(kClassPathSection, L"Class Path");
    // The user's own options come after the application's: the later wins.
    out.vmParameters = settings.get(kRuntimeSection, L"Virtual Machine Parameters");
    if (!userParameters.empty()) out.vmParameters += L" " + userParameters;
    out.outputFile = settings.get(kApplicationSection, L"Output File");
    out.errorFile = settings.get(kApplicationSection, L"Error File");
    out.outputAppend = isYes(settings.get(kApplicationSection, L"Output Append"));
    out.errorAppend = isYes(settings.get(kApplicationSection, L"Error Append"));
    out.extraArguments = settings.get(kApplicationSection, L"Cmd");
    out.startupCache = isYes(settings.get(kRuntimeSection, L"Startup Cache"));
    out.installedRuntimes = !os::equalsNoCase(settings.get(kRuntimeSection, L"Installed Runtimes"), L"no");

    // The process for the application: its folder and environment (from
    // the settings file beside the executable alone: the per-user file and
    // the "+" sections set no variables), the options of JDK_JAVA_OPTIONS,
    // the codes that start it again and its taskbar identity.
    out.workingFolder = settings.get(kApplicationSection, L"Working Folder");
    out.environment = os::profileSectionPairs(file, kEnvironmentSection);
    out.readJdkJavaOptions = !os::equalsNoCase(settings.get(kRuntimeSection, L"Read JDK_JAVA_OPTIONS"), L"No");
    out.restartCodes = readExitCodes(settings.get(kApplicationSection, L"Restart Codes"));
    out.appUserModelId = settings.get(kApplicationSection, L"App User Model ID");
    if (out.appUserModelId.empty())
        out.appUserModelId = appUserModelIdOf(os::executableCompany(), out.productName);
    out.runtimeDownload = settings.get(kRuntimeSection, L"Runtime Download");
    out.runtimeDigest = settings.get(kRuntimeSection, L"Runtime SHA-256");
    out.runtimeSize = settings.get(kRuntimeSection, L"Runtime Size");
    return true;
}
