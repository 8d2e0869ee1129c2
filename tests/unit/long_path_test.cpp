// The extended-length form of the paths the program builds for its own files: normalised as
// the system would, and never turned into a device path.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "win/long_path.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

std::string current_folder() {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    std::string folder = win::narrow(std::wstring(buffer, n));
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

TEST(ExtendedLengthPath, NormalisesWithoutEverNamingADevice) {
    const std::string here = "\\\\?\\" + current_folder();
    struct Case { std::string path, expected; };
    const Case cases[] = {
        {"C:\\Apps\\Zelvar", "\\\\?\\C:\\Apps\\Zelvar"},
        {"C:/Apps/Zelvar", "\\\\?\\C:\\Apps\\Zelvar"},
        {"c:\\a\\\\b//c", "\\\\?\\c:\\a\\b\\c"},
        {"C:\\a\\.\\b\\..\\c", "\\\\?\\C:\\a\\c"},
        {"C:\\..\\..\\a", "\\\\?\\C:\\a"},                     // never above the root
        {"C:\\a\\..", "\\\\?\\C:\\"},
        {"C:\\a\\.", "\\\\?\\C:\\a"},
        {"C:\\", "\\\\?\\C:\\"},
        {"C:\\a\\b\\", "\\\\?\\C:\\a\\b\\"},                    // a trailing separator stays
        {"C:\\a.\\b", "\\\\?\\C:\\a\\b"},                       // one trailing period goes before a separator
        {"C:\\a..\\b", "\\\\?\\C:\\a.\\b"},
        {"C:\\...\\b", "\\\\?\\C:\\...\\b"},                    // only periods: a name of its own
        {"C:\\a \\b", "\\\\?\\C:\\a \\b"},                      // spaces stay before a separator
        {"C:\\a\\b. . ", "\\\\?\\C:\\a\\b"},                    // the last name loses trailing periods and spaces
        {"C:\\a\\b.\\", "\\\\?\\C:\\a\\b\\"},
        {"C:\\Bj\xC3\xB6rn\\\xF0\x9F\x98\x80.txt", "\\\\?\\C:\\Bj\xC3\xB6rn\\\xF0\x9F\x98\x80.txt"},
        // Names Windows reserves for devices stay names in a folder.
        {"C:\\lib\\nul.txt", "\\\\?\\C:\\lib\\nul.txt"},
        {"C:\\lib\\aux.js", "\\\\?\\C:\\lib\\aux.js"},
        {"C:\\lib\\CON", "\\\\?\\C:\\lib\\CON"},
        {"C:\\lib\\com1.h", "\\\\?\\C:\\lib\\com1.h"},
        {"C:\\lib\\LPT1.dat", "\\\\?\\C:\\lib\\LPT1.dat"},
        {"C:\\lib\\nul ", "\\\\?\\C:\\lib\\nul"},
        {"C:\\lib\\conout$.", "\\\\?\\C:\\lib\\conout$"},
        {"C:/nul/x.txt", "\\\\?\\C:\\nul\\x.txt"},
        // UNC paths: the share is the root.
        {"\\\\server\\share\\a\\..\\..\\b", "\\\\?\\UNC\\server\\share\\b"},
        {"//server/share/lib/nul.txt", "\\\\?\\UNC\\server\\share\\lib\\nul.txt"},
        {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\server\\share\\", "\\\\?\\UNC\\server\\share\\"},
        // Already extended-length or a device: as given.
        {"\\\\?\\C:\\a\\..\\nul", "\\\\?\\C:\\a\\..\\nul"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        {"\\??\\C:\\x", "\\??\\C:\\x"},
        // Relative: from the current folder.
        {"nul.txt", here + "\\nul.txt"},
        {"sub\\..\\CON", here + "\\CON"},
        {"sub/./com1", here + "\\sub\\com1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::narrow(win::extended_length_path(win::wide(c.path))), c.expected) << c.path;
        EXPECT_EQ(win::narrow(win::long_path(c.path)), c.expected) << c.path;
    }
}

TEST(ExtendedLengthPath, AFileNamedLikeADeviceIsAFile) {
    // Written and read back through the extended form, the name lands as a file in its folder.
    wchar_t temp[MAX_PATH];
    DWORD n = ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp, n) + L"zelvar-long-path-test";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = win::extended_length_path(folder + L"\\nul.txt");
    ASSERT_FALSE(path.starts_with(L"\\\\.\\"));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, "data", 4, &written, nullptr));
    ::CloseHandle(file);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 4u);
    EXPECT_FALSE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::DeleteFileW(path.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace zelvar
