// The parts of the WebView2 window that need no web view: its private origin, its size and
// place, and finding the installed runtime's client library.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <thread>

#include "core/win_path.h"
#include "support/test_support.h"
#include "webview2/webview2_check.h"
#include "webview2/webview2_runtime.h"
#include "win/known_folders.h"
#include "win/unicode.h"
#include "window/page_origin.h"
#include "window/webview2_client.h"
#include "window/webview2_host.h"
#include "window/window_context.h"
#include "window/window_geometry.h"

namespace zelvar {
namespace {

// A missing path means that the address is not the page's own, and is_page_origin has to agree
// with page_path_of in each case. Matching the start of the text is not enough: after the host
// must come the end, a slash or a question mark, so "localhostx", "localhost.example.com" and a
// port are all refused. The query and the fragment are cut from the path, and an empty path
// becomes "/".
TEST(PageOrigin, OnlyThePagesOwnOriginServesAndSpeaks) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"https://zelvar-setup.localhost/index.html", "/index.html"},
        {"https://zelvar-setup.localhost/assets/index-CiYarTpA.js?x=1", "/assets/index-CiYarTpA.js"},
        {"https://zelvar-setup.localhost/index.html#top", "/index.html"},
        {"https://zelvar-setup.localhost", "/"},
        {"https://zelvar-setup.localhost/", "/"},
        {"https://zelvar-setup.localhost?q", "/"},
        {"https://zelvar-setup.localhost.example.com/index.html", std::nullopt},
        {"https://zelvar-setup.localhost:8443/index.html", std::nullopt},
        {"https://zelvar-setup.localhostx/index.html", std::nullopt},
        {"http://zelvar-setup.localhost/index.html", std::nullopt},
        {"https://evil.example/https://zelvar-setup.localhost/", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_path_of(c.uri), c.path) << c.uri;
        EXPECT_EQ(is_page_origin(c.uri), c.path.has_value()) << c.uri;
    }
    EXPECT_EQ(page_url(), "https://zelvar-setup.localhost/index.html");
    // The address the window opens must pass its own test; otherwise the page would be treated as
    // foreign.
    EXPECT_EQ(page_path_of(page_url()), "/index.html");
}

// The size is scaled first and then centred in the work area. At 144 dpi, 660 becomes 660 * 144 /
// 96 = 990, and the left edge is (2880 - 990) / 2 = 945. Odd remainders round down: at 120 dpi,
// (1600 - 825) / 2 gives 387.
TEST(WindowGeometry, ScaledByDpiAndCentred) {
    struct Case {
        unsigned dpi;
        PixelRect work_area;
        PixelRect window;
    };
    // The offset is added to the area's own corner, which may be negative: -1920 + (1920 - 660) /
    // 2 = -1290. In the 600 x 300 area the same sum would give -30, so the position stops at the
    // area's edge and the window runs over on the right and at the bottom.
    const Case cases[] = {
        {96, {0, 0, 1920, 1040}, {630, 330, 1290, 710}},
        {144, {0, 0, 2880, 1560}, {945, 495, 1935, 1065}},  // 150 %: 990 x 570
        {120, {0, 0, 1600, 900}, {387, 212, 1212, 687}},    // 125 %: 825 x 475
        {192, {0, 0, 3840, 2080}, {1260, 660, 2580, 1420}},  // 200 %
        {96, {-1920, 40, 0, 1080}, {-1290, 370, -630, 750}},  // a monitor left of the primary, taskbar on top
        {96, {0, 0, 600, 300}, {0, 0, 660, 380}},             // larger than the area: kept whole, top left
        {0, {0, 0, 1920, 1040}, {630, 330, 1290, 710}},       // no DPI known: 96
    };
    for (const auto& c : cases) {
        const PixelRect rect = centred_window_rect(660, 380, c.dpi, c.work_area);
        EXPECT_EQ(rect, c.window) << c.dpi << " dpi: " << rect.left << "," << rect.top << " " << rect.width() << "x"
                                  << rect.height();
    }
    EXPECT_EQ(scale_for_dpi(660, 144), 990);
    EXPECT_EQ(scale_for_dpi(380, 144), 570);
    EXPECT_EQ(scale_for_dpi(380, 168), 665);  // 175 %
}

// The host needs a single-threaded apartment; on a thread of the multithreaded one it stops
// before it loads anything or makes a window. (No runtime is registered here, so on a
// single-threaded thread it gets as far as looking for the runtime's files.)
TEST(WebView2Window, NeedsASingleThreadedApartment) {
    auto context = build_window_context();
    ASSERT_TRUE(context) << context.error().text();
    auto runtime = TaskRuntime::create();
    ASSERT_TRUE(runtime);
    // outermost is the last context put on the error, and cause is the text expected beneath it.
    // An empty cause skips the detailed checks.
    struct Case {
        DWORD apartment;
        std::string outermost;
        std::string cause;
    };
    const Case cases[] = {
        {COINIT_MULTITHREADED, "start COM",
         "the window's thread is in the multithreaded apartment; the web view needs a single-threaded one"},
        {COINIT_APARTMENTTHREADED, "the Microsoft Edge WebView2 Runtime is registered but its files were not found", ""},
    };
    for (const auto& c : cases) {
        std::optional<Status> result;
        // A thread keeps the apartment it first joins, so each case gets a fresh thread. A failed
        // ASSERT in here leaves only the lambda; result then stays empty, and the has_value check
        // after the join catches it.
        std::thread([&] {
            const HRESULT joined = ::CoInitializeEx(nullptr, c.apartment);
            // S_OK means that this call was the first to join. A thread that was already in the
            // same apartment would get S_FALSE.
            ASSERT_EQ(joined, S_OK);
            result = run_webview2_window(*context, CommandLine({"setup.exe"}), **runtime);
            ::CoUninitialize();
        }).join();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(*result) << c.outermost;
        EXPECT_EQ(result->error().outermost(), c.outermost) << result->error().text();
        if (!c.cause.empty()) {
            EXPECT_NE(result->error().text().find("start COM: " + c.cause + ": "), std::string::npos)
                << result->error().text();
            // RPC_E_CHANGED_MODE, with the system's text where it has one (Wine has none).
            EXPECT_TRUE(result->error().text().ends_with("0x80010106)") || result->error().text().ends_with(": 0x80010106"))
                << result->error().text();
        }
        // Both cases fail before a window exists, so finding one of this class would mean that the
        // steps ran in another order.
        EXPECT_EQ(::FindWindowW(L"ZelvarSetupWindow", nullptr), nullptr) << "no window is made";
    }
}

// The tests describe a runtime through registry values and, where loading matters, through files
// in a scratch folder. The registry values are the live ones, so they are cleared before each test
// as well as after it, in case an earlier run stopped halfway.
class RuntimeLookup : public ::testing::Test {
protected:
    test::ScratchDir root;
    const std::wstring state_key = L"SOFTWARE\\" + std::wstring(WEBVIEW2_CLIENT_STATE_PATH);
    const std::wstring client_key = L"SOFTWARE\\" + std::wstring(WEBVIEW2_CLIENT_PATH);

    void SetUp() override { forget(); }
    void TearDown() override { forget(); }
    void forget() {
        // Inside this loop, root is the registry key and hides the scratch folder of the same
        // name.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            ::RegDeleteTreeW(root, state_key.c_str());
            ::RegDeleteTreeW(root, client_key.c_str());
        }
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\WOW6432Node\\" + std::wstring(WEBVIEW2_CLIENT_STATE_PATH)).c_str());
    }
    void set_value(const std::wstring& key, const wchar_t* name, const std::string& text,
                   HKEY root = HKEY_CURRENT_USER) {
        const std::wstring value = win::wide(text);
        ASSERT_EQ(::RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                                    DWORD((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Puts `source` where the runtime folder's client library goes.
    std::string place_library(const std::string& runtime_folder, const std::string& bytes) {
        // The path comes from the code under test, so the file lands where the loader looks. The
        // folders below repeat that layout by hand, from the outside in, and must change along
        // with it.
        const std::string library = client_library_path(runtime_folder);
        test::make_dir(runtime_folder);
        test::make_dir(runtime_folder + "\\EBWebView");
        test::make_dir(runtime_folder + "\\EBWebView\\x64");
        test::write_file(library, bytes);
        return library;
    }
};

TEST_F(RuntimeLookup, RegisteredFolderFirstThenVersionFolders) {
    // The other tests build their expectations with client_library_path itself, so this is the
    // place that pins the layout as literal text.
    EXPECT_EQ(client_library_path("C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"),
              "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\EBWebView\\x64\\"
              "EmbeddedBrowserWebView.dll");
    // This folder is never created: candidates come from the registry text alone, and whether the
    // files exist matters only when loading.
    const std::string folder = root / "EdgeWebView\\Application\\120.0.2210.91";
    set_value(state_key, L"EBWebView", folder);
    set_value(client_key, L"pv", "120.0.2210.91");
    const auto candidates = client_library_candidates();
    ASSERT_FALSE(candidates.empty());
    // The folder registered under the state key has to come first, ahead of the paths built from
    // the version number.
    EXPECT_EQ(candidates.front(), client_library_path(folder));
    const std::string per_user = client_library_path(
        path_join(*win::known_folder_path(FOLDERID_LocalAppData), "Microsoft\\EdgeWebView\\Application\\120.0.2210.91"));
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), per_user), candidates.end());
}

// The elevated copy loads only the per-machine runtime under Program Files: a folder HKCU
// names, a per-user runtime and an HKLM entry pointing elsewhere are never candidates, so the
// library planted there is never loaded.
TEST_F(RuntimeLookup, ElevatedCopyLoadsOnlyThePerMachineRuntime) {
    // Each source gets a path of its own, so a candidate shows where it came from. The user's
    // version is 120.0.2210.91 and the machine's is 121.0.1.
    const std::string program_files = *win::known_folder_path(FOLDERID_ProgramFiles);
    const std::string local = *win::known_folder_path(FOLDERID_LocalAppData);
    const std::string machine_folder = path_join(program_files, "Microsoft\\EdgeWebView\\Application\\121.0.1");
    const std::string user_folder = root / "UserWebView\\120.0.2210.91";
    const std::string per_user = client_library_path(path_join(local, "Microsoft\\EdgeWebView\\Application\\120.0.2210.91"));
    const std::string elsewhere = root / "MachineElsewhere";
    // A plain comparison of prefixes would accept this text, although the ".." leads out of
    // Program Files.
    const std::string dressed_up = path_join(program_files, "..\\Users");  // text under Program Files, not a place there
    set_value(state_key, L"EBWebView", user_folder);
    set_value(client_key, L"pv", "120.0.2210.91");
    set_value(client_key, L"pv", "121.0.1", HKEY_LOCAL_MACHINE);
    const std::wstring machine_state = L"SOFTWARE\\WOW6432Node\\" + std::wstring(WEBVIEW2_CLIENT_STATE_PATH);
    set_value(machine_state, L"EBWebView", elsewhere, HKEY_LOCAL_MACHINE);
    set_value(state_key, L"EBWebView", dressed_up, HKEY_LOCAL_MACHINE);
    // place_library starts at the version folder, so the folder above it is made here.
    test::make_dir(root / "UserWebView");
    const std::string user_library = place_library(user_folder, "");
    struct Case {
        const char* elevation;
        std::vector<std::string> present, absent;
    };
    // The last absent path joins Program Files with the version from HKCU. It shows that the
    // elevated copy does not take even a version number from the user's registry.
    const Case cases[] = {
        {"default", {client_library_path(user_folder), per_user, client_library_path(machine_folder)}, {}},
        {"full", {client_library_path(machine_folder)},
         {client_library_path(user_folder), per_user, client_library_path(elsewhere), client_library_path(dressed_up),
          client_library_path(path_join(program_files, "Microsoft\\EdgeWebView\\Application\\120.0.2210.91"))}},
    };
    // The candidates are searched by value, so this test fixes which ones appear and leaves their
    // order to the test above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevation);
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", c.elevation);
        const auto candidates = client_library_candidates();
        for (const auto& p : c.present) EXPECT_NE(std::find(candidates.begin(), candidates.end(), p), candidates.end()) << p;
        for (const auto& a : c.absent) EXPECT_EQ(std::find(candidates.begin(), candidates.end(), a), candidates.end()) << a;
    }
    // Loading: unelevated, the user's (empty, so broken) library is the one tried; elevated it is
    // never touched, and with no per-machine files there is nothing to load.
    {
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", "default");
        auto loaded = load_webview2_client();
        ASSERT_FALSE(loaded);
        // An empty file cannot be loaded, and the error names the path that was tried. That proves
        // the user's library was reached, without needing a working one.
        EXPECT_EQ(loaded.error().outermost(), "load the WebView2 runtime at " + user_library);
    }
    // The same registry and files give another error here: the message says that no files were
    // found, so the broken library in the user's folder was not tried.
    test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", "full");
    auto loaded = load_webview2_client();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "the Microsoft Edge WebView2 Runtime is registered but its files were not found");
}

TEST_F(RuntimeLookup, UnusableRegistryTextNeverBecomesAPath) {
    set_value(state_key, L"EBWebView", "relative\\folder");
    // Joined to the per-user Microsoft\EdgeWebView\Application folder, this version would climb
    // three levels and end in the Temp folder beside Microsoft, so it must yield no candidate.
    set_value(client_key, L"pv", "..\\..\\..\\Temp");
    EXPECT_TRUE(client_library_candidates().empty());
    // The placeholder version yields no path either, and the relative folder from above is still
    // registered and still refused.
    set_value(client_key, L"pv", "0.0.0.0");
    EXPECT_TRUE(client_library_candidates().empty());
}

TEST_F(RuntimeLookup, LoadFailuresSayWhatWasMissing) {
    set_value(client_key, L"pv", "120.0.2210.91");  // what the runtime check sees, without files
    // The runtime check reads only the registry, so it can succeed while the files are absent.
    // Loading therefore needs an error of its own for that state.
    ASSERT_TRUE(webview2_installed());
    auto missing = load_webview2_client();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "the Microsoft Edge WebView2 Runtime is registered but its files were not found");

    const std::string folder = root / "broken";
    set_value(state_key, L"EBWebView", folder);
    // The file now exists but is no library, so the failure moves from finding it to loading it.
    // The test asks only that a system error number is present, not which one.
    const std::string library = place_library(folder, "not a library");
    auto broken = load_webview2_client();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().outermost(), "load the WebView2 runtime at " + library);
    EXPECT_NE(broken.error().text().find("(os error "), std::string::npos) << broken.error().text();
}

TEST_F(RuntimeLookup, ALibraryWithoutTheExportIsRefused) {
    const std::string folder = root / "wrong";
    set_value(state_key, L"EBWebView", folder);
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string library = client_library_path(folder);
    // Called for the folders it makes; the empty file is then overwritten, since FALSE as the last
    // argument lets CopyFileW replace an existing file.
    place_library(folder, "");
    ASSERT_TRUE(::CopyFileW((std::wstring(system) + L"\\version.dll").c_str(), win::wide(library).c_str(), FALSE));
    auto wrong = load_webview2_client();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().outermost(), "load the WebView2 runtime at " + library);
    // version.dll is a real library and loads, so the failure has to come from the lookup of the
    // export: 127 is the system's "procedure not found", where a library that is missing would
    // give 126.
    EXPECT_NE(wrong.error().text().find("(os error 127)"), std::string::npos) << wrong.error().text();
}

}  // namespace
}  // namespace zelvar
