/*
 * Builds security descriptors from SDDL text and creates folders with them. create_private_folder
 * runs the whole chain: the process token gives the user's SID, the SID goes into the SDDL, the
 * SDDL becomes a descriptor, and create_folder_with applies it. A failure before that last step is
 * returned without touching the disk.
 */
#include "win/security.h"

#include <sddl.h>

#include <vector>

#include "win/system_error.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar::win {
namespace {

Error last_error_as_hresult() { return win32_hresult_error(::GetLastError()); }

}  // namespace

Result<std::string> token_user_sid(HANDLE token, std::string_view whose) {
    const std::string owner(whose);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first call is expected to fail and just reports the size; if it reports none, the second
    // call supplies the error.
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.empty() ? nullptr : buffer.data(), size, &size))
        return fail(last_error_as_hresult().context("could not read " + owner + " user"));

    // User.Sid points into buffer, which must stay alive until the SID has been converted.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* raw_text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &raw_text))
        return fail(last_error_as_hresult().context("could not print " + owner + " user"));
    LocalMemory text_owner(raw_text);
    auto text = narrow_strict(raw_text);
    if (!text) return fail(Error::message("invalid utf-16: lone surrogate found").context("user SID is not text"));
    return *text;
}

Result<std::string> current_user_sid() {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token))
        return fail(last_error_as_hresult().context("could not open this process's token"));
    Handle token(raw_token);
    return token_user_sid(token.get(), "this process's");
}

std::string private_folder_sddl(std::string_view user_sid) {
    std::string sid(user_sid);
    // P keeps out the parent folder's entries, and OICI passes these on to files and subfolders.
    // FA is full access, given to the user, the system (SY) and administrators (BA).
    return "O:" + sid + "D:PAI(A;OICI;FA;;;" + sid + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

// Reads as O:BA followed by D:PAI. Administrators are the owner because an owner can rewrite the
// access list.
std::string admin_only_folder_sddl() { return "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"; }

Result<LocalMemory> descriptor_from_sddl(const std::string& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &raw, nullptr))
        return fail(last_error_as_hresult().context("could not build the permissions '" + sddl + "'"));
    return LocalMemory(raw);
}

Result<LocalMemory> private_folder_descriptor() {
    auto sid = current_user_sid();
    if (!sid) return fail(sid.error());
    return descriptor_from_sddl(private_folder_sddl(*sid));
}

Status create_folder_with(const std::wstring& path, const LocalMemory& descriptor) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    // The extended-length form lets the path exceed MAX_PATH; the descriptor is only borrowed, so
    // the caller's owner still frees it.
    if (!::CreateDirectoryW(extended_length_path(path).c_str(), &attributes))
        return fail(last_error_as_hresult().context("could not create " + narrow(path)));
    return {};
}

Status create_private_folder(const std::wstring& path) {
    auto descriptor = private_folder_descriptor();
    if (!descriptor) return fail(descriptor.error());
    return create_folder_with(path, *descriptor);
}

}  // namespace zelvar::win
