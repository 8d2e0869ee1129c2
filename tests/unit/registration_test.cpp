// The registry layout written for an install, read back value by value.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "core/constants.h"
#include "install/registration.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Runs the install's registry writers against the real HKEY_CURRENT_USER and compares the type and
// raw bytes of each expected value. read_value turns a stored value into a RegValue, sz and dword
// build the expected ones, and expect_layout compares the two row by row. The Registration fixture
// clears the same three trees before and after each test, so these tests share state and must not
// run at the same time as each other. The last test leaves the registry alone and checks which
// version is read from a package.json in a scratch folder.
struct RegValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const RegValue&) const = default;
};

// Returns nothing both for a missing key and for a missing value. An empty name reads the key's
// default value.
std::optional<RegValue> read_value(const std::wstring& subkey, const std::wstring& name) {
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return std::nullopt;
    RegValue v;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size in bytes; the second fills the
    // buffer resized to it.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    v.bytes.resize(size);
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, v.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return v;
}

// Widens the text and keeps the terminator in the byte count, so sz("") holds two zero bytes
// rather than none, and sz("kept") holds ten.
RegValue sz(const std::string& text) {
    std::wstring w = win::wide(text);
    RegValue v{REG_SZ, {}};
    auto* p = reinterpret_cast<const BYTE*>(w.c_str());
    v.bytes.assign(p, p + (w.size() + 1) * sizeof(wchar_t));  // the terminating NUL counts
    return v;
}

// Copies the number in memory order, which is little-endian on Windows: dword(1) becomes 01 00 00
// 00.
RegValue dword(DWORD n) {
    RegValue v{REG_DWORD, {}};
    auto* p = reinterpret_cast<const BYTE*>(&n);
    v.bytes.assign(p, p + 4);
    return v;
}

using test::user_key_exists;

const std::wstring APP = L"Software\\Zelvar\\Zelvar";
const std::wstring UNINSTALL = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvar";
const std::wstring SCHEME = L"Software\\Classes\\zelvar";

class Registration : public ::testing::Test {
protected:
    // Clearing first as well as last removes keys left by a run that was cut short.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Results are ignored because a tree that is already absent is the normal case. RegDeleteTreeW
    // takes the subkeys too, so the icon and command keys go with the scheme.
    static void clear() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, UNINSTALL.c_str());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, SCHEME.c_str());
    }
    // Reads only the rows listed, so extra values under the same keys do not fail it. For
    // "D:\New\Zelvar" the app key's default value is the bare folder, while InstallLocation holds
    // the same folder inside literal quotes.
    void expect_layout(const std::string& dir, const std::string& version) {
        const std::string exe = dir + "\\Zelvar.exe";
        struct Row { std::wstring key, name; RegValue value; };
        const Row rows[] = {
            {APP, L"", sz(dir)},
            {UNINSTALL, L"DisplayName", sz("Zelvar")},
            {UNINSTALL, L"DisplayIcon", sz("\"" + exe + "\"")},
            {UNINSTALL, L"DisplayVersion", sz(version)},
            {UNINSTALL, L"Publisher", sz("Zelvar")},
            {UNINSTALL, L"InstallLocation", sz("\"" + dir + "\"")},
            {UNINSTALL, L"UninstallString", sz("\"" + dir + "\\Zelvar-Uninstall.exe\" --uninstall")},
            {UNINSTALL, L"MainBinaryName", sz("Zelvar.exe")},
            {UNINSTALL, L"NoModify", dword(1)},
            {UNINSTALL, L"NoRepair", dword(1)},
            {UNINSTALL, L"EstimatedSize", dword(120000)},
            {SCHEME, L"", sz("URL:zz.zelvar.desktop protocol")},
            {SCHEME, L"URL Protocol", sz("")},
            {SCHEME + L"\\DefaultIcon", L"", sz("\"" + exe + "\",0")},
            {SCHEME + L"\\shell\\open\\command", L"", sz("\"" + exe + "\" \"%1\"")},
        };
        for (const auto& r : rows) {
            auto got = read_value(r.key, r.name);
            // A fatal failure leaves only this helper; the test that called it carries on with its
            // next line.
            ASSERT_TRUE(got) << win::narrow(r.key) << " " << win::narrow(r.name);
            EXPECT_EQ(got->type, r.value.type) << win::narrow(r.name);
            EXPECT_EQ(got->bytes, r.value.bytes) << win::narrow(r.key) << " " << win::narrow(r.name);
        }
    }
};

TEST_F(Registration, WritesTheWholeLayout) {
    // UTF-8 bytes for a letter outside ASCII and for an emoji that takes a surrogate pair in
    // UTF-16, so a conversion through the ANSI code page would change the stored bytes.
    const std::string dir = "C:\\Games\\Bj\xC3\xB6rn \xF0\x9F\x98\x80\\Zelvar";
    ASSERT_TRUE(write_uninstall_entry(dir, "1.2.3-beta \"x\""));
    ASSERT_TRUE(register_url_handler(dir));
    expect_layout(dir, "1.2.3-beta \"x\"");
}

TEST_F(Registration, RewriteOverwritesAndLeavesOtherValuesAlone) {
    ASSERT_TRUE(write_uninstall_entry("C:\\Old\\Zelvar", "0.1.0"));
    ASSERT_TRUE(register_url_handler("C:\\Old\\Zelvar"));
    {
        // Adds a value that the writers do not know, in a scope that closes the key before the
        // second write. If the rewrite deleted and recreated the key, this value would be lost.
        win::RegKey key;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, UNINSTALL.c_str(), 0, KEY_WRITE, key.out()), ERROR_SUCCESS);
        const wchar_t text[] = L"kept";
        ::RegSetValueExW(key.get(), L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    }
    ASSERT_TRUE(write_uninstall_entry("D:\\New\\Zelvar", "0.7.55"));
    ASSERT_TRUE(register_url_handler("D:\\New\\Zelvar"));
    expect_layout("D:\\New\\Zelvar", "0.7.55");
    EXPECT_EQ(read_value(UNINSTALL, L"Comments"), sz("kept"));
}

TEST_F(Registration, UnsafeFolderFailsBeforeAnyKey) {
    const std::string prefix =
        "install directory contains characters that would break registry / command-line quoting: ";
    // One forbidden character per folder, including line feed and carriage return. Both writers
    // must refuse with the same text, ending in the folder exactly as given.
    for (std::string dir : {"C:\\100%\\Zelvar", "C:\\R&D", "C:\\a|b", "C:\\a<b", "C:\\a>b", "C:\\a\"b", "C:\\a\nb", "C:\\a\rb"}) {
        auto a = write_uninstall_entry(dir, "1.0.0");
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().text(), prefix + dir);
        auto b = register_url_handler(dir);
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().text(), prefix + dir);
    }
    // SetUp cleared these keys, so one that exists now was created by a call that should have
    // refused first.
    EXPECT_FALSE(user_key_exists(APP));
    EXPECT_FALSE(user_key_exists(UNINSTALL));
    EXPECT_FALSE(user_key_exists(SCHEME));
}

TEST_F(Registration, KeyThatCannotBeCreatedGivesContextOverHresultText) {
    // Below a volatile key no stable key can be created: a real registry refusal.
    struct Case { std::wstring volatile_parent; std::string context; Status (*run)(); };
    const Case cases[] = {
        {L"Software\\Zelvar", "create HKCU\\Software\\Zelvar\\Zelvar",
         [] { return write_uninstall_entry("C:\\Z", "1"); }},
        {L"Software\\Classes", "create HKCU\\Software\\Classes\\zelvar", [] { return register_url_handler("C:\\Z"); }},
    };
    for (const auto& c : cases) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, c.volatile_parent.c_str());
        win::RegKey parent;
        // The tree is deleted beforehand because RegCreateKeyExW opens an existing key as it is
        // and ignores the volatile option.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, c.volatile_parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, parent.out(), nullptr),
                  ERROR_SUCCESS);
        auto r = c.run();
        ASSERT_FALSE(r) << c.context;
        EXPECT_EQ(r.error().outermost(), c.context);
        // 0x800703FD is Win32 error 1021 (0x3FD), a stable child refused under a volatile parent,
        // wrapped as an HRESULT. The outermost text names the key, the root cause carries the
        // code.
        EXPECT_TRUE(r.error().root_cause().ends_with(" (0x800703FD)")) << r.error().text();
        // A deleted key lingers until its last handle closes, so this one is closed before the
        // delete.
        parent.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, c.volatile_parent.c_str());
    }
}

TEST(InstalledVersion, ReadsOnlyAStringVersion) {
    test::ScratchDir dir;
    test::make_dir(dir / "resources");
    test::make_dir(dir / "resources\\app");
    const std::string pkg = dir / "resources\\app\\package.json";
    struct Case { const char* content; std::string expected; };
    const std::string own(SETUP_VERSION);
    // A string is returned untouched, even when empty or padded with spaces. Anything else falls
    // back to SETUP_VERSION: 081 is not valid JSON, 81 is a number, and the last rows are a wrong
    // top-level type, a cut-off object, bytes that are not UTF-8 and an empty file.
    const Case cases[] = {
        {R"({"name":"zelvar","version":"0.8.1"})", "0.8.1"},
        {R"({"version":""})", ""},
        {R"({"version":" 2.0 \"rc\" "})", " 2.0 \"rc\" "},
        {R"({"version":081})", own},
        {R"({"version":81})", own},
        {R"({"version":null})", own},
        {R"({"name":"zelvar"})", own},
        {R"(["0.8.1"])", own},
        {R"("0.8.1")", own},
        {"{\"version\":\"0.8.1\"", own},
        {"{\"version\":\"\xff\xfe\"}", own},
        {"", own},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each row, so an answer remembered from an earlier call
        // would fail.
        test::write_file(pkg, c.content);
        EXPECT_EQ(installed_version(dir.path()), c.expected) << c.content;
    }
    ::DeleteFileW(win::wide(pkg).c_str());
    // The fallback also covers a missing file and, next, a missing install folder.
    EXPECT_EQ(installed_version(dir.path()), own);
    EXPECT_EQ(installed_version(dir / "missing"), own);
}

}  // namespace
}  // namespace zelvar
