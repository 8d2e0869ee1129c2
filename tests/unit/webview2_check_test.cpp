// The WebView2 runtime check against Wine's registry, and the embedded (stand-in)
// bootstrapper run for real: staged in a per-run folder, started, the folder removed.
// Message boxes are recorded through ZELVAR_MESSAGE_BOX_LOG instead of shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <regex>
#include <sstream>

#include "core/sha256.h"
#include "core/text.h"
#include "core/win_path.h"
#include "support/test_support.h"
#include "webview2/embedded_bootstrapper.h"
#include "webview2/webview2_check.h"
#include "win/handles.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::ScratchDir;

// The three locations share this tail. HKLM_PLAIN and HKCU_PLAIN hold the same text, so what tells
// them apart is the root key passed along with them.
const std::wstring CLIENT(WEBVIEW2_CLIENT_PATH);
const std::wstring HKLM_WOW = L"SOFTWARE\\WOW6432Node\\" + CLIENT;
const std::wstring HKLM_PLAIN = L"SOFTWARE\\" + CLIENT;
const std::wstring HKCU_PLAIN = L"SOFTWARE\\" + CLIENT;
// This prefix belongs to the message box only. The returned error carries just the part after it,
// which is how expect_failure_box compares the two.
const std::string NEEDS = "Zelvar Setup needs the Microsoft Edge WebView2 Runtime.\n\n";
const std::string LINK = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";


// A failed ASSERT leaves only this helper, so the calling test goes on with the value unset.
// extra_nuls sets how many terminators are stored with the text, and 0 stores it unterminated,
// which the registry allows.
void set_pv(HKEY root, const std::wstring& key, const std::wstring& value, DWORD type = REG_SZ,
            std::size_t extra_nuls = 1) {
    win::RegKey k;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.out(), nullptr), ERROR_SUCCESS);
    std::wstring data = value + std::wstring(extra_nuls, L'\0');
    ASSERT_EQ(::RegSetValueExW(k.get(), L"pv", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Writes "pv" with a type that is not text, to show that such a value is passed over.
void set_pv_dword(HKEY root, const std::wstring& key, DWORD value) {
    win::RegKey k;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.out(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k.get(), L"pv", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

// The results are ignored because a key that is not there is the usual case. These are the live
// keys and whole trees go, so whatever was registered there before is gone after a test.
void clear_runtime_keys() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, HKLM_WOW.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, HKLM_PLAIN.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, HKCU_PLAIN.c_str());
}

using test::read_text;

// A separator at the very end adds no empty part, but one in the middle does: "a\n" gives one part
// and "a\n\nb" gives three. Empty text gives none.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, sep);) out.push_back(part);
    return out;
}

// A folder's last write time changes when an entry is added or removed, so it betrays a file that
// was created and deleted again. If the folder cannot be opened the time stays zero, and two such
// failures compare as equal.
[[maybe_unused]] FILETIME last_write(const std::string& dir) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    win::Handle h(::CreateFileW(win::wide(dir).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME t{};
    if (h) ::GetFileTime(h.get(), nullptr, nullptr, &t);
    return t;
}

[[maybe_unused]] bool same_time(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// boxes() fills this by position, so the order of the fields must match the order caption, text,
// style used there.
struct Box {
    std::string caption, text;
    unsigned style;
};

// Every case runs with its own temporary folder (TMP/TEMP), a record of bootstrapper
// starts and of message boxes, no runtime registered, and the current folder known.
class WebView2Check : public ::testing::Test {
protected:
    // The members are built before this runs, so TMP and TEMP already name temp_ when the folder
    // itself is made here.
    void SetUp() override {
        clear_runtime_keys();
        test::make_dir(temp_);
        wchar_t cwd[1024];
        DWORD n = ::GetCurrentDirectoryW(1024, cwd);
        // On success the returned length leaves out the terminator, so it is exactly the number of
        // characters to keep.
        saved_cwd_ = std::wstring(cwd, n);
        // The bootstrapper inherits this folder and logs it, which expect_staged_run compares with
        // scratch_.
        ASSERT_TRUE(::SetCurrentDirectoryW(win::wide(scratch_.path()).c_str()));
    }
    // The members are destroyed after this, so the process must leave scratch_ now: Windows does
    // not remove a folder that is some process's current one.
    void TearDown() override {
        ::SetCurrentDirectoryW(saved_cwd_.c_str());
        clear_runtime_keys();
    }

    // Each line: own path, current folder, arguments.
    std::vector<std::vector<std::string>> runs() const {
        // Lines are split before fields, so each entry holds the path, the folder and then one
        // element per argument. Empty lines are skipped and do not count as a run.
        std::vector<std::vector<std::string>> out;
        for (auto& line : split(read_text(runs_log_), '\n'))
            if (!line.empty()) out.push_back(split(line, '\t'));
        return out;
    }
    std::vector<Box> boxes() const {
        std::vector<Box> out;
        for (auto& line : split(read_text(boxes_log_), '\n')) {
            if (line.empty()) continue;
            // The box text contains line breaks itself, as NEEDS ends in two. JSON escapes them,
            // so one line of the log is still one box. A missing field makes at() throw, which
            // fails the test.
            auto j = nlohmann::json::parse(line);
            out.push_back({j.at("caption"), j.at("text"), j.at("style")});
        }
        return out;
    }
    // The tests count runs and boxes from the start of the logs, so a test that calls the check
    // more than once has to empty them in between.
    void forget_runs_and_boxes() {
        ::DeleteFileW(win::wide(runs_log_).c_str());
        ::DeleteFileW(win::wide(boxes_log_).c_str());
    }

    // A run of the stand-in from <temp>\zelvar-webview2-<pid>-<ns>\ZelvarMicrosoftEdgeWebview2Setup.exe
    // with "/silent" "/install", in the setup program's current folder.
    void expect_staged_run(const std::vector<std::string>& run) {
        // Path, folder and two arguments make four fields. The assertion also guards the indexing
        // below, and an extra argument fails it.
        ASSERT_EQ(run.size(), 4u);
        const std::string pid = std::to_string(::GetCurrentProcessId());
        std::smatch m;
        // The whole path must match. Group 1 captures the folder above the staged one, which is
        // then compared with temp_; the process id must be this one's, since the check runs inside
        // the test program.
        ASSERT_TRUE(std::regex_match(
            run[0], m, std::regex(R"((.*)\\zelvar-webview2-)" + pid + R"(-\d+\\ZelvarMicrosoftEdgeWebview2Setup\.exe)")))
            << run[0];
        EXPECT_EQ(m[1].str(), temp_);
        EXPECT_EQ(run[1], scratch_.path());
        EXPECT_EQ(run[2], "/silent");
        EXPECT_EQ(run[3], "/install");
    }
    void expect_failure_box(const Status& result, const std::string& error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), error);
        auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Zelvar Setup");
        EXPECT_EQ(shown[0].text, NEEDS + error);
        EXPECT_EQ(shown[0].style, static_cast<unsigned>(MB_ICONERROR));
        // Comparing the whole style rules out additional flags. MB_OK is 0, so 0x10 alone means an
        // error icon with a single OK button.
        EXPECT_EQ(shown[0].style, 0x10u);
    }

    // The order of these members matters: the paths below are made from scratch_ and the
    // environment variables from the paths. Destruction runs the other way, so scratch_ goes last.
    ScratchDir scratch_;
    std::string temp_ = scratch_ / "temp";
    std::string runs_log_ = scratch_ / "bootstrapper-runs.log";
    std::string boxes_log_ = scratch_ / "message-boxes.jsonl";
    test::ScopedEnv tmp_{L"TMP", temp_};
    test::ScopedEnv temp_var_{L"TEMP", temp_};
    test::ScopedEnv runs_{L"ZELVAR_STANDIN_BOOTSTRAPPER_LOG", runs_log_};
    test::ScopedEnv boxes_{L"ZELVAR_MESSAGE_BOX_LOG", boxes_log_};
    std::wstring saved_cwd_;
};

TEST_F(WebView2Check, ProbesThreeKeysInOrder) {
    // By default a value is ordinary text with one terminator. An empty optional in a case means
    // that the key is not created at all.
    struct Value { std::wstring text; DWORD type = REG_SZ; std::size_t nuls = 1; };
    struct Case {
        const char* what;
        std::optional<Value> wow, plain, user;
        bool installed;
    };
    const Case cases[] = {
        {"nothing registered", {}, {}, {}, false},
        {"HKLM WOW6432Node", Value{L"120.0.2210.91"}, {}, {}, true},
        {"HKLM plain", {}, Value{L"120.0.2210.91"}, {}, true},
        {"HKCU only", {}, {}, Value{L"120.0.2210.91"}, true},
        {"0.0.0.0 everywhere", Value{L"0.0.0.0"}, Value{L"0.0.0.0"}, Value{L"0.0.0.0"}, false},
        {"empty everywhere", Value{L""}, Value{L""}, Value{L"", REG_SZ, 0}, false},
        {"0.0.0.0 first, a version for the user", Value{L"0.0.0.0"}, Value{L""}, Value{L"121.0.1"}, true},
        {"trailing NULs dropped before comparing", Value{L"0.0.0.0", REG_SZ, 3}, {}, Value{L"0.0.0.0", REG_SZ, 0}, false},
        {"expandable text counts", {}, Value{L"120.0.2210.91", REG_EXPAND_SZ}, {}, true},
        {"multi-string is another type", {}, Value{L"120.0.2210.91", REG_MULTI_SZ, 2}, {}, false},
        {"only exactly 0.0.0.0 is absent", {}, {}, Value{L" 0.0.0.0"}, true},
    };
    for (const auto& c : cases) {
        // Without this, a version written by an earlier case would make the later ones pass as
        // installed.
        clear_runtime_keys();
        if (c.wow) set_pv(HKEY_LOCAL_MACHINE, HKLM_WOW, c.wow->text, c.wow->type, c.wow->nuls);
        if (c.plain) set_pv(HKEY_LOCAL_MACHINE, HKLM_PLAIN, c.plain->text, c.plain->type, c.plain->nuls);
        if (c.user) set_pv(HKEY_CURRENT_USER, HKCU_PLAIN, c.user->text, c.user->type, c.user->nuls);
        EXPECT_EQ(webview2_installed(), c.installed) << c.what;
    }
}

TEST_F(WebView2Check, UnreadableValuesMoveOnToTheNextKey) {
    // The first key holds a number and the second has no "pv" at all. The first expectation shows
    // that neither counts as a runtime, the second that neither stops the lookup from reaching the
    // user's key.
    set_pv_dword(HKEY_LOCAL_MACHINE, HKLM_WOW, 120);
    win::RegKey k;  // a key without "pv"
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, HKLM_PLAIN.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.out(),
                                nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(webview2_installed());
    set_pv(HKEY_CURRENT_USER, HKCU_PLAIN, L"120.0.2210.91");
    EXPECT_TRUE(webview2_installed());
}

// Dev builds carry the stand-in bootstrapper and record message boxes: the whole check runs.
#ifdef ZELVAR_DEV_BUILD
TEST_F(WebView2Check, RuntimeForTheUserOnlyRunsNothing) {
    set_pv(HKEY_CURRENT_USER, HKCU_PLAIN, L"120.0.2210.91");
    // An empty folder afterwards would also fit a file that was staged and removed. The unchanged
    // time shows that nothing was staged in the first place.
    FILETIME before = last_write(temp_);
    auto result = ensure_webview2();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(test::names_in(temp_).empty());
    EXPECT_TRUE(same_time(before, last_write(temp_)));
}

TEST_F(WebView2Check, PlaceholderVersionEverywhereRunsTheBootstrapper) {
    // With the placeholder under all three keys, the check has to treat the runtime as absent even
    // though every key exists.
    for (const auto& key : {HKLM_WOW, HKLM_PLAIN}) set_pv(HKEY_LOCAL_MACHINE, key, L"0.0.0.0");
    set_pv(HKEY_CURRENT_USER, HKCU_PLAIN, L"0.0.0.0");
    FILETIME before = last_write(temp_);

    auto result = ensure_webview2();  // the stand-in installs the runtime for the user
    ASSERT_TRUE(result) << result.error().text();
    auto started = runs();
    ASSERT_EQ(started.size(), 1u);
    expect_staged_run(started[0]);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(webview2_installed());
    // The staged folder was made (the temporary folder changed) and is gone again.
    EXPECT_FALSE(same_time(before, last_write(temp_)));
    // The streamed part is evaluated only when the expectation fails, and then the folder has an
    // entry, so begin() can be dereferenced.
    EXPECT_TRUE(test::names_in(temp_).empty()) << *test::names_in(temp_).begin();
    EXPECT_FALSE(test::path_exists(started[0][0]));
    EXPECT_FALSE(test::path_exists(path_parent(started[0][0]).value()));

    // Once installed, a second check runs nothing.
    forget_runs_and_boxes();
    // The logs were just emptied, so the run count below belongs to this second call alone.
    ASSERT_TRUE(ensure_webview2());
    EXPECT_TRUE(runs().empty());
}

// The elevated copy counts only the per-machine runtime, and stages the bootstrapper where
// only administrators write, held against deletion (and so renaming) while it runs; the
// stand-in reports whether it found its own file held. Unelevated, nothing changes.
TEST_F(WebView2Check, ElevatedCopyTrustsOnlyThePerMachineRuntimeAndHoldsTheBootstrapper) {
    struct Case {
        const char* elevation;
        bool user_runtime_counts;
        std::string image;
    };
    const Case cases[] = {
        {"default", true, "free"},
        {"limited", true, "free"},
        {"full", false, "held"},
    };
    const std::string image_log = scratch_ / "bootstrapper-image.log";
    test::ScopedEnv image_env(L"ZELVAR_STANDIN_BOOTSTRAPPER_IMAGE_LOG", image_log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevation);
        // Set anew in each round and undone at its end, so one case's elevation does not reach the
        // next.
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", c.elevation);
        clear_runtime_keys();
        set_pv(HKEY_CURRENT_USER, HKCU_PLAIN, L"120.0.2210.91");
        EXPECT_EQ(webview2_installed(), c.user_runtime_counts);
        // The user's key is still present here, so for "full" the answer turns from false to true
        // through the HKLM key alone.
        set_pv(HKEY_LOCAL_MACHINE, HKLM_PLAIN, L"121.0.1");
        EXPECT_TRUE(webview2_installed()) << "the per-machine runtime counts either way";

        // A registered runtime would let the check return without starting anything, so the keys
        // go before the staging half of the case.
        clear_runtime_keys();
        forget_runs_and_boxes();
        ::DeleteFileW(win::wide(image_log).c_str());
        test::ScopedEnv behaviour(L"ZELVAR_STANDIN_BOOTSTRAPPER", "exit:1603");
        auto result = ensure_webview2();
        ASSERT_FALSE(result);
        auto started = runs();
        ASSERT_EQ(started.size(), 1u);
        expect_staged_run(started[0]);
        // Comparing the whole log, line break included, also shows that exactly one report was
        // written.
        EXPECT_EQ(read_text(image_log), c.image + "\n");
        EXPECT_TRUE(test::names_in(temp_).empty()) << "the folder is removed once the hold is let go";
    }
}

TEST_F(WebView2Check, DigestMismatchRefusesBeforeTouchingTheDisk) {
    const std::string wrong = "0000000000000000000000000000000000000000000000000000000000000000";
    const std::string actual = sha256_hex(EMBEDDED_BOOTSTRAPPER);
    FILETIME before = last_write(temp_);
    ::Sleep(20);  // a write after this point would give the folder a later time

    // The expected digest is passed with surrounding space, yet the message must quote it trimmed.
    auto result = ensure_webview2_using(EMBEDDED_BOOTSTRAPPER, "  " + wrong + "\n");
    expect_failure_box(result, "Embedded WebView2 bootstrapper failed integrity check. Expected SHA-256 " + wrong +
                                   ", got " + actual + ". Refusing to execute.");
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(webview2_installed());
    EXPECT_TRUE(test::names_in(temp_).empty());
    EXPECT_TRUE(same_time(before, last_write(temp_)));  // nothing was created there, not even for a moment
}

TEST_F(WebView2Check, ExpectedDigestIgnoresCaseAndSurroundingSpace) {
    const std::string digest(EMBEDDED_BOOTSTRAPPER_SHA256);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Case and outer space are ignored, but the digits must match in full: one digit fewer, one
    // more, or a space in the middle is a mismatch.
    struct Case { std::string expected; bool matches; };
    const Case cases[] = {
        {digest, true},
        {upper, true},
        {"  " + upper + " \t\r\n", true},
        {"\xE3\x80\x80" + digest + "\xC2\xA0", true},  // ideographic and no-break space trim too
        {digest.substr(0, 63), false},
        {digest + "0", false},
        {digest.substr(0, 32) + " " + digest.substr(32), false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A matching case leaves the runtime registered. It has to go, or the next case would not
        // begin from a state where the bootstrapper is needed.
        clear_runtime_keys();
        forget_runs_and_boxes();
        auto result = ensure_webview2_using(EMBEDDED_BOOTSTRAPPER, c.expected);
        EXPECT_EQ(result.has_value(), c.matches) << "[" << c.expected << "]";
        EXPECT_EQ(runs().size(), c.matches ? 1u : 0u) << "[" << c.expected << "]";
        EXPECT_EQ(boxes().size(), c.matches ? 0u : 1u) << "[" << c.expected << "]";
        // The EXPECT lines above do not stop the test, so the box list is checked again before its
        // first entry is read.
        if (!c.matches && !boxes().empty()) {
            // Only outer space is trimmed from the quoted digest, so the case with a space in the
            // middle shows that space in the message.
            EXPECT_NE(boxes()[0].text.find("Expected SHA-256 " + trim(c.expected) + ", got " + digest + "."),
                      std::string::npos)
                << boxes()[0].text;
        }
        EXPECT_TRUE(test::names_in(temp_).empty());
    }
}

TEST_F(WebView2Check, FailedBootstrapperTellsTheUser) {
    struct Case { const char* behaviour; std::string error; };
    const std::string manual = ". You can install it manually from " + LINK + " and re-run setup.";
    // Exit codes with the top bit clear are shown in decimal and the others in hexadecimal. The
    // boundary is tested on both sides: 2147483647 is 0x7FFFFFFF and stays decimal, and the next
    // value, 0x80000000, is shown in hexadecimal. The last case exits with success but registers
    // nothing, and its message has no hint about installing by hand.
    const Case cases[] = {
        {"exit:1603", "Edge WebView2 bootstrapper failed with exit code: 1603" + manual},
        {"exit:0x80070005", "Edge WebView2 bootstrapper failed with exit code: 0x80070005" + manual},
        {"exit:0x80000000", "Edge WebView2 bootstrapper failed with exit code: 0x80000000" + manual},
        {"exit:2147483647", "Edge WebView2 bootstrapper failed with exit code: 2147483647" + manual},
        {"exit:1", "Edge WebView2 bootstrapper failed with exit code: 1" + manual},
        {"no-runtime", "Edge WebView2 bootstrapper reported success but the runtime is still not detected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        clear_runtime_keys();
        forget_runs_and_boxes();
        test::ScopedEnv behaviour(L"ZELVAR_STANDIN_BOOTSTRAPPER", c.behaviour);
        auto result = ensure_webview2();
        expect_failure_box(result, c.error);
        auto started = runs();
        ASSERT_EQ(started.size(), 1u);  // run once, never retried
        expect_staged_run(started[0]);
        EXPECT_TRUE(test::names_in(temp_).empty());
        EXPECT_FALSE(webview2_installed());
    }
}

TEST_F(WebView2Check, BytesThatCannotRunGiveTheStartError) {
    const std::string bytes = "This is not a Windows program.";
    std::span<const unsigned char> span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    FILETIME before = last_write(temp_);
    // The digest is computed from these same bytes, so the integrity check passes and the failure
    // comes from starting the program.
    auto result = ensure_webview2_using(span, sha256_hex(span));
    ASSERT_FALSE(result);
    // The system's wording is fetched at run time, so the expectation holds whatever text the
    // platform has for this error.
    EXPECT_EQ(result.error().text(), "Could not run bootstrapper: " + win::os_error(ERROR_BAD_EXE_FORMAT).text());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, NEEDS + result.error().text());
    // Here the time must have changed: the bytes were staged first, and the empty folder below
    // shows that cleaning up also follows a failed start.
    EXPECT_FALSE(same_time(before, last_write(temp_)));
    EXPECT_TRUE(test::names_in(temp_).empty());
}

TEST_F(WebView2Check, MissingTemporaryFolderIsReported) {
    // These hide the fixture's own settings for the length of this test. Both variables change, so
    // neither still leads to the existing folder.
    test::ScopedEnv tmp(L"TMP", scratch_ / "no-such-temp");
    test::ScopedEnv temp(L"TEMP", scratch_ / "no-such-temp");
    auto result = ensure_webview2();
    ASSERT_FALSE(result);
    // System error 3 means that the path was not found: the parent is absent, and the last
    // expectation shows that it is not created on the way.
    EXPECT_TRUE(std::regex_match(result.error().text(),
                                 std::regex(R"(Could not create per-run temp dir .*\\no-such-temp\\zelvar-webview2-\d+-\d+: .*\(os error 3\))")))
        << result.error().text();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, NEEDS + result.error().text());
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(test::path_exists(scratch_ / "no-such-temp"));
}

TEST(EmbeddedBootstrapper, IsTheStandIn) {
    // Dev builds carry the stand-in built beside the tests, byte for byte.
    std::string file = read_text(path_join(test::test_bin_dir(), "standin-webview2-setup.exe"));
    ASSERT_FALSE(file.empty());
    // The sizes must agree before the comparison below, because std::equal is given no end for the
    // file's bytes and would read past them if the file were shorter.
    ASSERT_EQ(EMBEDDED_BOOTSTRAPPER.size(), file.size());
    EXPECT_TRUE(std::equal(EMBEDDED_BOOTSTRAPPER.begin(), EMBEDDED_BOOTSTRAPPER.end(),
                           reinterpret_cast<const unsigned char*>(file.data())));
}
#endif  // ZELVAR_DEV_BUILD

// This test sits outside the dev build condition, so it holds for whichever program is embedded.
// The digest constant goes through trim and a comparison that ignores case, so its spelling may
// vary in the ways the check accepts.
TEST(EmbeddedBootstrapper, IsAProgramWithTheDigestItIsCheckedAgainst) {
    // Guards the two index reads below, which look for the "MZ" that opens a Windows executable.
    ASSERT_GT(EMBEDDED_BOOTSTRAPPER.size(), 2u);
    EXPECT_EQ(EMBEDDED_BOOTSTRAPPER[0], 'M');
    EXPECT_EQ(EMBEDDED_BOOTSTRAPPER[1], 'Z');
    EXPECT_TRUE(equals_ignore_ascii_case(trim(EMBEDDED_BOOTSTRAPPER_SHA256), sha256_hex(EMBEDDED_BOOTSTRAPPER)))
        << EMBEDDED_BOOTSTRAPPER_SHA256;
}

TEST(Sha256, KnownDigests) {
    auto of = [](std::string_view s) {
        return sha256_hex(std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
    };
    EXPECT_EQ(of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes fill exactly 15,625 blocks of 64, so this input runs through many blocks and
    // leaves the padding to a block of its own. The temporary string lives until the whole
    // expression ends, so the view passed to the lambda stays valid.
    EXPECT_EQ(of(std::string(1'000'000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace zelvar
