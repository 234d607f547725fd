/*
 * Packs a folder in two steps, tar into the scratch folder and gzip over the result, and moves the
 * finished archive into place last, so a failing tool leaves `archive` as it was.
 */
#include "brand/tar_archive.h"

#include "brand/external_tool.h"
#include "os/os.h"

namespace brand {

namespace {

const wchar_t kTar[] = L"/usr/bin/tar";
const wchar_t kGzip[] = L"/usr/bin/gzip";

}  // namespace

std::wstring transformLiteral(const std::wstring& name) {
    std::wstring out;
    for (wchar_t c : name) {
        // In the replacement an & stands for the matched text, | ends the expression and a
        // backslash escapes, so R&D goes in as R\&D.
        if (c == L'\\' || c == L'|' || c == L'&') out += L'\\';
        out += c;
    }
    return out;
}

bool buildTarGz(const PackageSource& source, const std::wstring& top, int64_t time,
                const std::wstring& scratch, const std::wstring& archive, std::string& error) {
    if (top.empty() || top.find_first_of(L"/\n") != std::wstring::npos || top == L"." || top == L"..") {
        error = "the archive's top folder must be one plain name";
        return false;
    }
    const std::wstring tarPath = scratch + os::kPathSeparator + L"archive.tar";
    const std::vector<std::wstring> args = {
        L"--create", L"--file", tarPath, L"--format=gnu", L"--sort=name",
        L"--mtime=@" + std::to_wstring(time), L"--owner=0", L"--group=0", L"--numeric-owner",
        L"--mode=u+rw,go+rX,go-w",
        // Names are stored as ./lib/app.jar; the top folder takes the dot's place.
        L"--transform=s|^\\.|" + transformLiteral(top) + L"|", L"--directory", source.root, L"."};
    if (!runTool(kTar, args, error)) return false;
    // gzip puts archive.tar.gz in the place of archive.tar; -n keeps the file's name and time out
    // of its header, which would differ between runs.
    if (!runTool(kGzip, {L"-n", L"-9", L"-q", tarPath}, error)) return false;
    const std::wstring packed = tarPath + L".gz";
    if (!os::replaceFile(packed, archive)) {
        error = "cannot write " + os::toUtf8(archive) + " (error " + std::to_string(os::lastError()) + ")";
        return false;
    }
    return true;
}

}  // namespace brand
