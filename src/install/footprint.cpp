/*
 * Fills the tables of registry keys and values for an install folder; nothing is written to the
 * registry here. The paths to the programs are quoted, so that a folder with spaces stays one
 * path.
 */
#include "install/footprint.h"

#include "core/constants.h"
#include "core/text.h"
#include "core/win_path.h"

namespace zelvar {

std::vector<RegistryKeyWrite> app_registration(std::string_view install_dir, std::string_view version) {
    const std::string exe = path_join(install_dir, APP_EXE);
    const std::string uninstaller = path_join(install_dir, UNINSTALLER_EXE);
    // EstimatedSize is a fixed figure in kilobytes, not measured from the folder.
    return {
        {std::wstring(APP_REGISTRY_KEY), "create HKCU\\Software\\Zelvar\\Zelvar", {{L"", std::string(install_dir)}}},
        {std::wstring(UNINSTALL_REGISTRY_KEY),
         "create HKCU\\...\\Uninstall\\Zelvar",
         {
             {L"DisplayName", std::string("Zelvar")},
             {L"DisplayIcon", in_quotes(exe)},
             {L"DisplayVersion", std::string(version)},
             {L"Publisher", std::string("Zelvar")},
             {L"InstallLocation", in_quotes(install_dir)},
             {L"UninstallString", in_quotes(uninstaller) + " --uninstall"},
             {L"MainBinaryName", std::string(APP_EXE)},
             {L"NoModify", DWORD{1}},
             {L"NoRepair", DWORD{1}},
             {L"EstimatedSize", DWORD{120000}},
         }},
    };
}

std::vector<RegistryKeyWrite> url_scheme_registration(std::string_view install_dir) {
    const std::wstring scheme(URL_SCHEME_REGISTRY_KEY);
    const std::string exe = in_quotes(path_join(install_dir, APP_EXE));
    // Windows puts the link in place of %1, and the quotes keep it one argument; ",0" picks the
    // program's first icon. The two subkeys carry no context for a failure.
    return {
        {scheme,
         "create HKCU\\Software\\Classes\\zelvar",
         {{L"", std::string("URL:zz.zelvar.desktop protocol")}, {L"URL Protocol", std::string()}}},
        {scheme + L"\\DefaultIcon", "", {{L"", exe + ",0"}}},
        {scheme + L"\\shell\\open\\command", "", {{L"", exe + " \"%1\""}}},
    };
}

}  // namespace zelvar
