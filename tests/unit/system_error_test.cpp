// System causes inside error chains: "(os error N)" and the HRESULT form.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/test_support.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Pins the exact wording of Windows failures, because callers add context in front and the code
// must stay readable at the end. Expected messages come from system_message at run time, so the
// checks hold in any display language.
TEST(SystemError, OsErrorIsMessageSpaceCode) {
    for (DWORD code : {DWORD{2}, DWORD{5}, DWORD{32}}) {
        std::string msg = win::system_message(code);
        ASSERT_FALSE(msg.empty()) << code;
        EXPECT_NE(msg.back(), '\n');
        EXPECT_NE(msg.back(), '\r');
        EXPECT_EQ(win::os_error(code).text(), msg + " (os error " + std::to_string(code) + ")");
    }
}

TEST(SystemError, RealFailureCarriesItsCode) {
    test::ScratchDir dir;
    // The parent folder is missing too, so Windows reports 3 (path not found) and not 2 (file not
    // found).
    std::wstring missing = win::wide(dir / "missing\\x.txt");
    ASSERT_EQ(::CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    Error e = win::last_os_error().context("open x.txt");
    EXPECT_TRUE(e.text().starts_with("open x.txt: ")) << e.text();
    EXPECT_TRUE(e.text().ends_with(" (os error 3)")) << e.text();
}

TEST(SystemError, HresultIsUpperCaseHexAfterMessage) {
    // A Win32 code is placed in the low 16 bits of 0x80070000, so 5 becomes 0x80070005.
    Error e = win::win32_hresult_error(ERROR_ACCESS_DENIED);
    EXPECT_EQ(e.text(), win::system_message(5) + " (0x80070005)");
    Error missing_key = win::win32_hresult_error(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing_key.text().ends_with(" (0x80070002)")) << missing_key.text();
}

TEST(SystemError, HresultWithoutMessageIsTheCodeAlone) {
    // A customer-defined code: the system has no text for it.
    EXPECT_EQ(win::hresult_error(static_cast<HRESULT>(0xA00BC0DEu)).text(), "0xA00BC0DE");
}

TEST(SystemError, ThreeLevelChain) {
    // Each context call puts its text in front, so the last one added is the outermost.
    Error e = win::os_error(5).context("create install dir C:\\Apps\\Zelvar").context("install");
    EXPECT_EQ(e.text(), "install: create install dir C:\\Apps\\Zelvar: " + win::system_message(5) + " (os error 5)");
    EXPECT_EQ(e.outermost(), "install");
}

}  // namespace
}  // namespace zelvar
