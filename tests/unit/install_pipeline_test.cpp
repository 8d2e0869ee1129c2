// The install pipeline with payload files (no server): stages, both shortcuts, and
// the failures that must stop it where they happen.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include "core/win_path.h"
#include "install/install_pipeline.h"
#include "install/shortcuts.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

class Stages : public EventSink {
public:
    std::vector<std::string> stages;
    Status emit(const std::string& event, const std::string& json) override {
        EXPECT_EQ(event, "install-progress");
        auto doc = nlohmann::json::parse(json);
        stages.push_back(doc["stage"].get<std::string>());
        return {};
    }
};

class InstallPipeline : public ::testing::Test {
protected:
    test::ScratchDir root;
    std::string payloads = root / "payloads";
    std::string install = root / "Games\\Zelvar";
    std::string start_link = path_join(*start_menu_programs_dir(), "Zelvar.lnk");
    std::string desktop_link = path_join(*win::known_folder_path(FOLDERID_Desktop), "Zelvar.lnk");
    Stages sink;

    void SetUp() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
        ::DeleteFileW(win::wide(start_link).c_str());
        ::DeleteFileW(win::wide(desktop_link).c_str());
        test::make_dir(payloads);
        test::make_dir(root / "Games");
        for (const char* f : {"full.zip", "full.zip.sig", "partial.zip", "partial.zip.sig"})
            ASSERT_TRUE(::CopyFileW(win::wide(path_join("C:\\zt\\data\\payloads", f)).c_str(),
                                    win::wide(path_join(payloads, f)).c_str(), FALSE))
                << f;
    }
    Status run(std::optional<std::string> payload, bool desktop = false, std::optional<std::string> dir = {}) {
        InstallOpts opts;
        opts.payload_file = std::move(payload);
        opts.desktop_shortcut = desktop;
        opts.install_dir = dir ? dir : std::optional<std::string>(install);
        return install_pipeline(opts, &sink);
    }
    static bool registered() { return test::user_key_exists(L"Software\\Zelvar\\Zelvar"); }
};

TEST_F(InstallPipeline, PayloadFileWithBothShortcuts) {
    auto r = run(payloads + "\\full.zip", true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files", "Checking the download",
                                                      "Unpacking", "Adding the uninstaller",
                                                      "Registering Zelvar with Windows", "Creating shortcuts", "Done"}));
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar.exe"));
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar-Uninstall.exe"));
    EXPECT_TRUE(test::path_exists(start_link));
    EXPECT_TRUE(test::path_exists(desktop_link));
    EXPECT_TRUE(registered());
}

TEST_F(InstallPipeline, MissingSignatureStopsBeforeUnpacking) {
    ::DeleteFileW(win::wide(payloads + "\\full.zip.sig").c_str());
    auto r = run(payloads + "\\full.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "read signature beside " + payloads + "\\full.zip");
    EXPECT_TRUE(r.error().text().ends_with("(os error 2)")) << r.error().text();
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files"}));
    EXPECT_FALSE(test::path_exists(install + "\\Zelvar.exe"));
}

TEST_F(InstallPipeline, EmptyPayloadFileTextNeverFallsBackToDownloading) {
    auto r = run(std::string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "read payload ");
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files"}));
}

TEST_F(InstallPipeline, PayloadWithoutTheAppFailsAtTheStartMenuAfterRegistering) {
    auto r = run(payloads + "\\partial.zip", true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("create shortcuts: write start menu shortcut at " + start_link +
                                             ": build ShellLink from target: "))
        << r.error().text();
    EXPECT_TRUE(r.error().text().ends_with("(os error 2)")) << r.error().text();
    EXPECT_EQ(sink.stages.back(), "Creating shortcuts");
    EXPECT_TRUE(registered());
    EXPECT_FALSE(test::path_exists(desktop_link));
    EXPECT_TRUE(test::path_exists(install + "\\zelvard.exe"));
}

TEST_F(InstallPipeline, RelativeFolderIsRefusedAfterOneEvent) {
    auto r = run(payloads + "\\full.zip", false, std::string("Apps"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Choose a full path, for example D:\\Apps.");
    EXPECT_EQ(sink.stages, std::vector<std::string>{"Getting ready"});
}

TEST_F(InstallPipeline, ChosenFolderGetsZelvarAppended) {
    auto r = run(payloads + "\\full.zip", false, root / "Games");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar.exe"));
}

}  // namespace
}  // namespace zelvar
