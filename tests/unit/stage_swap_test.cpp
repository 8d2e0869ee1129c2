// Staging and swapping the install folder: carry-over, sweep (including putting back
// an install whose run died between its renames), links, the rename retry with
// injected refusals, roll-back, and the staging folder's permissions.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <aclapi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "core/win_path.h"
#include "install/stage_swap.h"
#include "support/make_zip.h"
#include "support/test_support.h"
#include "win/file_system.h"
#include "win/handles.h"
#include "win/security.h"
#include "win/unicode.h"

// The seams these tests drive exist in dev builds only.
#ifdef ZELVAR_DEV_BUILD

namespace zelvar {
namespace {

// The 15-second retry runs at 1/20 of its length here (rename_retry_full_test runs it
// at full length); set before anything reads the factor.
const bool time_scaled = [] { return _putenv_s("ZELVAR_TIME_SCALE", "0.05") == 0; }();

using test::ScratchDir;
using Names = std::set<std::string>;

// Drives stage_and_swap against real folders and checks what is left on disk. A run sweeps
// leftovers, unpacks the payload into a staging folder beside the install, carries over the user's
// top-level entries, renames the install to a backup and the staging folder into its place, and
// then removes the backup. The tests step in through process-wide hooks for steps, renames and
// folder listings, which the fixture clears after each test. Most compare the complete list of
// names in the parent folder, so a forgotten staging or backup folder fails them.
std::string read_text(const std::string& path) { return test::read_text(path, "<missing>"); }
using test::names_in;

// Ships no settings.json, uninstaller or logs, so those count as the user's. It does ship
// resources, so that folder of an old install is replaced as a whole.
const test::ZipFiles PAYLOAD = {
    {"Zelvar.exe", "new app"},
    {"zelvard.exe", "new daemon"},
    {"resources/", ""},
    {"resources/app/package.json", "{\"version\":\"2.0.0\"}"},
};

// An install that a user has used: shipped files plus their own at the top level.
void make_old_install(const std::string& dir) {
    // Parents are made before their children, one level at a time.
    test::make_dir(dir);
    test::write_file(dir + "\\Zelvar.exe", "old app");
    test::write_file(dir + "\\settings.json", "user settings");
    test::write_file(dir + "\\Zelvar-Uninstall.exe", "uninstaller");
    test::make_dir(dir + "\\logs");
    test::make_dir(dir + "\\logs\\2024");
    test::write_file(dir + "\\logs\\2024\\app.log", "log");
    test::make_dir(dir + "\\resources");
    // Lies in a folder that the payload ships too, so it must disappear: carry-over looks at
    // top-level names only.
    test::write_file(dir + "\\resources\\old-only.txt", "dropped with its folder");
}

// The state after any successful update of make_old_install's folder: the payload's files are new,
// the user's top-level entries are kept, and nothing is merged into a shipped folder.
void expect_new_install_with_user_files(const std::string& dir) {
    EXPECT_EQ(read_text(dir + "\\Zelvar.exe"), "new app");
    EXPECT_EQ(read_text(dir + "\\zelvard.exe"), "new daemon");
    EXPECT_EQ(read_text(dir + "\\resources\\app\\package.json"), "{\"version\":\"2.0.0\"}");
    EXPECT_EQ(read_text(dir + "\\settings.json"), "user settings");
    EXPECT_EQ(read_text(dir + "\\Zelvar-Uninstall.exe"), "uninstaller");
    EXPECT_EQ(read_text(dir + "\\logs\\2024\\app.log"), "log");
    EXPECT_FALSE(test::path_exists(dir + "\\resources\\old-only.txt")) << "folders are not merged";
}

// Each test gets its own parent folder inside a scratch folder, so names_in(parent_) shows just
// what the test and the swap put there. The members build on each other in the order of
// declaration: scratch_, parent_, install_.
class StageSwap : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the scaling, a rename refused to the end would be retried for 15 seconds instead
        // of 750 ms.
        ASSERT_TRUE(time_scaled);
        test::make_dir(parent_);
    }
    // The hooks are global and many capture a test's local variables by reference, so none may
    // stay set for the next test.
    void TearDown() override {
        set_rename_fault_for_tests(nullptr);
        set_step_hook_for_tests(nullptr);
        win::set_listing_hook_for_tests(nullptr);
    }
    std::string pid() const { return std::to_string(::GetCurrentProcessId()); }
    // The names the swap tries first. With process ID 4321 they are Zelvar.new-4321 and
    // Zelvar.old-4321; if one is taken, "-1", "-2" and so on follow.
    std::string staging() const { return parent_ + "\\Zelvar.new-" + pid(); }
    std::string backup() const { return parent_ + "\\Zelvar.old-" + pid(); }
    Status install(const test::ZipFiles& files = PAYLOAD) { return stage_and_swap(test::make_zip(files), install_); }

    ScratchDir scratch_;
    std::string parent_ = scratch_ / "Programs";
    std::string install_ = parent_ + "\\Zelvar";
};

TEST_F(StageSwap, FirstInstallMovesStagingIntoPlace) {
    ASSERT_TRUE(install()) << "";
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "new app");
    EXPECT_EQ(read_text(install_ + "\\resources\\app\\package.json"), "{\"version\":\"2.0.0\"}");
    // The staging folder was renamed and not copied, or its name would still be listed here.
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, UpdateKeepsTopLevelEntriesThePayloadDoesNotShip) {
    make_old_install(install_);
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    expect_new_install_with_user_files(install_);
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, PayloadFileWinsOverUserFileOfTheSameName) {
    make_old_install(install_);
    // File names on Windows ignore case, so this is the payload's zelvard.exe. If carry-over
    // compared exactly, it would take the file for the user's and could put it over the new
    // daemon.
    test::write_file(install_ + "\\ZELVARD.EXE", "old daemon, other case");
    ASSERT_TRUE(install());
    EXPECT_EQ(read_text(install_ + "\\zelvard.exe"), "new daemon");
}

// The application and users leave read-only files; Windows deletes none of them until the
// attribute is cleared.
void mark_read_only(const std::string& path) {
    ASSERT_TRUE(::SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

TEST_F(StageSwap, SweepRemovesLeftoverFoldersOfAnyRunAndNothingElse) {
    make_old_install(install_);
    // Covers both kinds of folder, the numbered form, and this process's own ID, which a run that
    // ended earlier may have had.
    for (std::string dir : {std::string("Zelvar.new-1"), std::string("Zelvar.old-2"), std::string("Zelvar.old-2-1"),
                            "Zelvar.new-" + pid()}) {
        test::make_dir(parent_ + "\\" + dir);
        test::make_dir(parent_ + "\\" + dir + "\\inner");
        test::write_file(parent_ + "\\" + dir + "\\junk.txt", "junk");
        test::write_file(parent_ + "\\" + dir + "\\inner\\junk.txt", "junk");
        mark_read_only(parent_ + "\\" + dir + "\\junk.txt");
        // A read-only file at each depth, so clearing the attribute only at the top would leave
        // the folder behind.
        mark_read_only(parent_ + "\\" + dir + "\\inner\\junk.txt");
    }
    // The sweep takes folders only, so this one stays although its name fits.
    test::write_file(parent_ + "\\Zelvar.old-3", "a plain file with a leftover's name");
    test::make_dir(parent_ + "\\zelvar.old-4");  // prefixes compare case-sensitively
    test::make_dir(parent_ + "\\Other.old-5");
    test::make_dir(parent_ + "\\Zelvar.older");
    // A user's own folders whose names only look like the swap's.
    const Names users = {"Zelvar.old-0.7.50", "Zelvar.new-mine", "Zelvar.old-007", "Zelvar.old-6-0"};
    for (const auto& dir : users) {
        test::make_dir(parent_ + "\\" + dir);
        test::write_file(parent_ + "\\" + dir + "\\Zelvar.exe", "the user's copy");
    }
    ASSERT_TRUE(install());
    Names expected = {"Zelvar", "Zelvar.old-3", "zelvar.old-4", "Other.old-5", "Zelvar.older"};
    expected.insert(users.begin(), users.end());
    EXPECT_EQ(names_in(parent_), expected);
    for (const auto& dir : users) EXPECT_EQ(read_text(parent_ + "\\" + dir + "\\Zelvar.exe"), "the user's copy");
}

TEST_F(StageSwap, ReadOnlyFilesOfTheOldInstallLeaveNoBackupBehind) {
    make_old_install(install_);
    for (const char* file : {"Zelvar.exe", "settings.json", "logs\\2024\\app.log", "resources\\old-only.txt"})
        mark_read_only(install_ + "\\" + file);
    // Twice: the carried-over files keep their attribute, and the next update meets them again.
    for (int run = 1; run <= 2; ++run) {
        auto done = install();
        ASSERT_TRUE(done) << run << ": " << done.error().text();
        expect_new_install_with_user_files(install_);
        EXPECT_EQ(names_in(parent_), Names{"Zelvar"}) << run;
    }
}

TEST_F(StageSwap, LeftoversOfThisProcessIdThatCannotBeRemovedDoNotBlockTheSwap) {
    // An earlier run with the same process ID left its folders, and something still holds
    // them open, so the sweep cannot remove them: this run takes the next free names.
    make_old_install(install_);
    std::vector<win::Handle> held;
    // One staging name and two backup names are taken, so the first free ones are "-1" for staging
    // and "-2" for the backup.
    for (const std::string& dir : {staging(), backup(), backup() + "-1"}) {
        test::make_dir(dir);
        test::write_file(dir + "\\left.txt", "left over");
        mark_read_only(dir + "\\left.txt");
        held.push_back(test::hold_folder(dir));
        ASSERT_TRUE(held.back()) << dir;
    }
    // Both folders are gone again when install returns, so their names have to be caught at the
    // steps where they exist.
    Names at_staging, at_backup;
    set_step_hook_for_tests([&](std::string_view step) {
        if (step == "staging-created") at_staging = names_in(parent_);
        if (step == "install-moved-to-backup") at_backup = names_in(parent_);
    });
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    expect_new_install_with_user_files(install_);
    EXPECT_TRUE(at_staging.contains("Zelvar.new-" + pid() + "-1"));
    EXPECT_TRUE(at_backup.contains("Zelvar.old-" + pid() + "-2"));
    EXPECT_EQ(names_in(parent_), (Names{"Zelvar", "Zelvar.new-" + pid(), "Zelvar.old-" + pid(), "Zelvar.old-" + pid() + "-1"}));

    // With the handles closed, nothing but the read-only files stands in the sweep's way.
    held.clear();
    set_step_hook_for_tests(nullptr);
    ASSERT_TRUE(install());
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"}) << "the next sweep takes them";
}

TEST_F(StageSwap, OnlyABackupThatHoldsTheApplicationIsPutBack) {
    // The newest backup is what a removal that stopped half-way left; the older one, in the
    // numbered form, is a whole install.
    make_old_install(parent_ + "\\Zelvar.old-111-1");
    ::Sleep(50);
    // Newer than the other backup because of the pause, but without Zelvar.exe. If age alone
    // decided, the result would hold "half removed" as its settings and no logs.
    test::make_dir(parent_ + "\\Zelvar.old-222");
    test::write_file(parent_ + "\\Zelvar.old-222\\settings.json", "half removed");
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    expect_new_install_with_user_files(install_);
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, AUsersLookAlikeFolderIsNeverPutBack) {
    // A first install (no install folder) beside the user's own copy of an older version.
    make_old_install(parent_ + "\\Zelvar.old-0.7.50");
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "new app");
    // If the copy had been put back, its settings would have been carried over into the new
    // install.
    EXPECT_FALSE(test::path_exists(install_ + "\\settings.json"));
    EXPECT_EQ(names_in(parent_), (Names{"Zelvar", "Zelvar.old-0.7.50"}));
    EXPECT_EQ(read_text(parent_ + "\\Zelvar.old-0.7.50\\Zelvar.exe"), "old app");
}

TEST_F(StageSwap, MissingInstallIsPutBackFromItsNewestBackupBeforeTheSweep) {
    // A run died between its renames: no install folder, the old install in its backup,
    // its staging folder beside it; and an older backup that a still earlier run left.
    // Both orders of the process IDs: the newer folder wins, not the name.
    for (auto [older, newer] : {std::pair{"111", "222"}, std::pair{"999", "333"}}) {
        SCOPED_TRACE(newer);
        test::make_dir(parent_ + "\\Zelvar.old-" + older);
        // Would turn up as the final settings if the older backup were chosen.
        test::write_file(parent_ + "\\Zelvar.old-" + older + "\\settings.json", "stale settings");
        ::Sleep(50);
        make_old_install(parent_ + "\\Zelvar.old-" + newer);
        test::make_dir(parent_ + "\\Zelvar.new-" + newer);
        // A staging folder is never put back, even with a Zelvar.exe inside, because nothing shows
        // that it was unpacked to the end. It is swept.
        test::write_file(parent_ + "\\Zelvar.new-" + newer + "\\Zelvar.exe", "half unpacked");

        auto done = install();
        ASSERT_TRUE(done) << done.error().text();
        expect_new_install_with_user_files(install_);
        EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
        // The next round needs a missing install folder again.
        test::remove_tree(install_);
    }
}

TEST_F(StageSwap, BackupIsPutBackOverTheEmptyFolderThePipelineMakes) {
    // The install pipeline creates the install folder before the swap, so after a run that
    // died between its renames the next swap finds an empty folder, not a missing one.
    make_old_install(parent_ + "\\Zelvar.old-222");
    test::make_dir(install_);
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    expect_new_install_with_user_files(install_);
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, BackupIsNotPutBackOverAnInstallWithFiles) {
    make_old_install(parent_ + "\\Zelvar.old-222");
    test::make_dir(install_);
    // One file is enough to make this a live install, even without Zelvar.exe. The backup is then
    // stale and the sweep removes it.
    test::write_file(install_ + "\\settings.json", "current settings");
    ASSERT_TRUE(install());
    EXPECT_EQ(read_text(install_ + "\\settings.json"), "current settings");
    EXPECT_FALSE(test::path_exists(install_ + "\\logs")) << "nothing of the stale backup";
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, BackupThatCannotBePutBackIsKept) {
    make_old_install(parent_ + "\\Zelvar.old-222");
    // An open handle without delete sharing makes the folder's rename fail.
    win::Handle held = test::hold_folder(parent_ + "\\Zelvar.old-222");
    ASSERT_TRUE(held);
    // The put-back fails, yet the run goes on as a first install. The backup then holds the user's
    // only settings, so this run must not sweep it.
    auto done = install();
    held.reset();
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "new app");
    EXPECT_EQ(read_text(parent_ + "\\Zelvar.old-222\\settings.json"), "user settings") << "the only copy survives";
}

TEST_F(StageSwap, InstallThatExistsIsNotReplacedByABackup) {
    make_old_install(install_);
    test::make_dir(parent_ + "\\Zelvar.old-9");
    test::write_file(parent_ + "\\Zelvar.old-9\\settings.json", "older settings");
    ASSERT_TRUE(install());
    EXPECT_EQ(read_text(install_ + "\\settings.json"), "user settings");
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, FailedUnpackLeavesInstallUntouchedAndNoStaging) {
    make_old_install(install_);
    // Seven bytes with no zip directory at the end. Unpacking fails before the first rename, so
    // the install has not been moved at this point.
    auto done = stage_and_swap(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'z', 'i', 'p'}, install_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "parse zip archive: invalid Zip archive: Could not find EOCD");
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "old app");
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, InstallFolderWithoutParent) {
    // Staging and backup lie beside the install folder, which a drive root has no place for.
    auto done = stage_and_swap(test::make_zip(PAYLOAD), "C:\\");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "install directory has no parent: C:\\");
}

TEST_F(StageSwap, FirstInstallMoveFailureNamesBothFoldersAndLeavesStaging) {
    // Declared outside the hook so that the folder stays open until install has returned.
    win::Handle held;
    // A first install has no backup step, so after "unpacked" the move of the staging folder into
    // place is the rename that meets the open handle.
    set_step_hook_for_tests([&](std::string_view step) {
        if (step == "unpacked")
            held = test::hold_folder(staging());
    });
    auto done = install();
    held.reset();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text().starts_with("move " + staging() + " into place at " + install_ + ": "))
        << done.error().text();
    // 32 is ERROR_SHARING_VIOLATION, the code for something that another handle holds open.
    EXPECT_TRUE(done.error().text().ends_with("(os error 32)")) << done.error().text();
    EXPECT_TRUE(test::path_exists(staging() + "\\Zelvar.exe")) << "left for the next run's sweep";
    set_step_hook_for_tests(nullptr);
    ASSERT_TRUE(install());  // which removes it
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, FileThatCannotBeCopiedFailsThePreserveStep) {
    make_old_install(install_);
    // Share mode 0 lets nobody else open the file, so copying it into staging fails with error 32.
    win::Handle locked(::CreateFileW(win::wide(install_ + "\\settings.json").c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    auto done = install();
    locked.reset();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text().starts_with("preserve files the payload does not ship: copy " + install_ +
                                                "\\settings.json: "))
        << done.error().text();
    EXPECT_TRUE(done.error().text().ends_with("(os error 32)")) << done.error().text();
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "old app");
    // Carry-over comes before the renames, so the old install is still in place and only the
    // staging folder had to be removed.
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

// Wine cannot make real links: the listing seam marks chosen real folders as symbolic links.
void mark_as_links(std::set<std::string> names) {
    // Entries are matched by name alone, in whatever folder is listed. The set is copied into the
    // hook, which outlives this function.
    win::set_listing_hook_for_tests([names](const std::wstring&, std::vector<win::DirEntry>& entries) {
        for (auto& e : entries)
            if (names.contains(win::narrow(e.name))) {
                e.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                e.reparse_tag = IO_REPARSE_TAG_SYMLINK;
            }
    });
}

TEST_F(StageSwap, LinksInTheOldInstallAreNeitherCarriedOverNorFollowed) {
    make_old_install(install_);
    test::make_dir(install_ + "\\top-link");
    test::write_file(install_ + "\\top-link\\target.txt", "behind a link");
    test::make_dir(install_ + "\\logs\\inner-link");
    test::write_file(install_ + "\\logs\\inner-link\\target.txt", "behind a link");
    // Set only after the folders are filled, so that they are real and their contents can prove
    // whether anything went through the "links".
    mark_as_links({"top-link", "inner-link"});

    ASSERT_TRUE(install());
    expect_new_install_with_user_files(install_);
    EXPECT_FALSE(test::path_exists(install_ + "\\top-link"));
    EXPECT_FALSE(test::path_exists(install_ + "\\logs\\inner-link"));
    // Removing the backup removed the "link" as a link (which fails on a real, full
    // folder) and never went through it: what lies behind it is still there.
    EXPECT_EQ(read_text(backup() + "\\top-link\\target.txt"), "behind a link");
    EXPECT_EQ(read_text(backup() + "\\logs\\inner-link\\target.txt"), "behind a link");
    // Everything else in the backup was removed. logs stays only because inner-link inside it
    // could not be removed, so it is not empty.
    EXPECT_EQ(names_in(backup()), (Names{"top-link", "logs"}));
    EXPECT_EQ(names_in(backup() + "\\logs"), Names{"inner-link"});
}

TEST_F(StageSwap, SweepLeavesLinksAloneAndDoesNotFollowLinksInside) {
    test::make_dir(parent_ + "\\Zelvar.old-77");
    test::write_file(parent_ + "\\Zelvar.old-77\\target.txt", "a link with a leftover's name");
    test::make_dir(parent_ + "\\Zelvar.new-78");
    test::write_file(parent_ + "\\Zelvar.new-78\\junk.txt", "junk");
    test::make_dir(parent_ + "\\Zelvar.new-78\\inner");
    test::write_file(parent_ + "\\Zelvar.new-78\\inner\\target.txt", "behind a link");
    mark_as_links({"Zelvar.old-77", "inner"});
    ASSERT_TRUE(install());
    // A leftover's name does not help a link: the sweep passes over it as a whole.
    EXPECT_EQ(read_text(parent_ + "\\Zelvar.old-77\\target.txt"), "a link with a leftover's name");
    // This folder is a real leftover, so junk.txt is gone, while the "link" inside stays and keeps
    // the folder from being removed.
    EXPECT_EQ(names_in(parent_ + "\\Zelvar.new-78"), Names{"inner"});
    EXPECT_EQ(read_text(parent_ + "\\Zelvar.new-78\\inner\\target.txt"), "behind a link");
}

TEST_F(StageSwap, RemoveTreeTakesALinkAtTheTopAsALink) {
    std::string dir = scratch_ / "linked";
    test::make_dir(dir);
    test::write_file(dir + "\\target.txt", "behind a link");
    mark_as_links({"linked"});
    remove_tree_best_effort(win::wide(dir));
    EXPECT_EQ(read_text(dir + "\\target.txt"), "behind a link");
    // Without the mark the same call deletes the folder, which shows that the link check alone had
    // kept the file.
    win::set_listing_hook_for_tests(nullptr);
    remove_tree_best_effort(win::wide(dir));
    EXPECT_FALSE(test::path_exists(dir));
}

TEST_F(StageSwap, CopyTreeCopiesFoldersAndReportsWhatFailed) {
    // Neither dst nor deeper exists, so copy_tree must also make the parents of its target.
    std::string src = scratch_ / "src", dst = scratch_ / "dst\\deeper";
    test::make_dir(src);
    test::make_dir(src + "\\a");
    test::make_dir(src + "\\a\\b");
    test::write_file(src + "\\a\\b\\c.txt", "c");
    test::write_file(src + "\\top.txt", "top");
    ASSERT_TRUE(copy_tree(win::wide(src), win::wide(dst)));
    EXPECT_EQ(read_text(dst + "\\a\\b\\c.txt"), "c");
    EXPECT_EQ(read_text(dst + "\\top.txt"), "top");

    auto missing = copy_tree(win::wide(scratch_ / "nope"), win::wide(scratch_ / "dst2"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("read " + (scratch_ / "nope") + ": ")) << missing.error().text();

    // A plain file where a folder is needed makes creating the target fail, and the error names
    // the target, not the source.
    test::write_file(scratch_ / "file", "x");
    auto blocked = copy_tree(win::wide(src), win::wide(scratch_ / "file\\sub"));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().text().starts_with("mkdir " + (scratch_ / "file\\sub") + ": ")) << blocked.error().text();
}

// Refusals that Wine never gives for a folder rename are injected through the seam.
struct Refusal {
    std::string to_suffix;     // which rename: ".old-<pid>" (first) or "\\Zelvar" (second, and the roll-back)
    std::uint32_t code;
    int times;                 // how many attempts are refused (-1: all)
    std::string from_suffix{};  // and only from here, when set: ".new-<pid>" (second) or ".old-<pid>" (roll-back)
    std::atomic<int> attempts{0};
};

// Installs a rename hook that answers with r.code for the renames r describes; 0 lets the real
// rename run. The hook keeps a reference, so r must live through the install call. An empty
// from_suffix matches any source, because every string ends with the empty one. Attempts beyond
// r.times are still counted: with times 2, a count of 3 means two refusals and one success.
void refuse(Refusal& r) {
    set_rename_fault_for_tests([&r](const std::wstring& from, const std::wstring& to) -> std::uint32_t {
        if (!win::narrow(to).ends_with(r.to_suffix) || !win::narrow(from).ends_with(r.from_suffix)) return 0;
        int n = r.attempts++;
        return (r.times < 0 || n < r.times) ? r.code : 0;
    });
}

// The whole message for errors 32 and 33. It is compared in full, so a change of wording in the
// installer has to be made here as well.
std::string holding_text(const std::string& dir) {
    return "Something is holding the Zelvar folder open, so it cannot be replaced. Close Zelvar (check the tray), "
           "close any Explorer window showing " + dir + ", and try again.";
}
// The whole message for error 5, with the tag at its front that sets it apart from the other text.
std::string access_denied_text(const std::string& dir) {
    return "[access-denied]: Windows would not let setup replace the Zelvar folder at " + dir +
           ". Something still has it open. Close Zelvar from the tray and any window showing that folder, then try "
           "again, or run setup as administrator.";
}

TEST_F(StageSwap, RefusalThatEndsWithinTheRetryTimeIsNotReported) {
    make_old_install(install_);
    // Access denied, sharing violation and lock violation: the codes that are worth a retry. Each
    // round updates the install that the round before left, so carry-over runs again too.
    for (std::uint32_t code : {5u, 32u, 33u}) {
        Refusal r{".old-" + pid(), code, 2};
        refuse(r);
        auto done = install();
        ASSERT_TRUE(done) << code << ": " << done.error().text();
        EXPECT_EQ(r.attempts, 3) << code;
        expect_new_install_with_user_files(install_);
    }
}

TEST_F(StageSwap, RefusalForTheWholeRetryTimeGivesTheUserText) {
    make_old_install(install_);
    struct Case { std::uint32_t code; std::string text; };
    const Case cases[] = {{32, holding_text(install_)}, {33, holding_text(install_)}, {5, access_denied_text(install_)}};
    for (const auto& c : cases) {
        // The suffix picks the first rename, from install to backup, so nothing has moved when the
        // retry time runs out.
        Refusal r{".old-" + pid(), c.code, -1};
        refuse(r);
        auto start = std::chrono::steady_clock::now();
        auto done = install();
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(done) << c.code;
        EXPECT_EQ(done.error().text(), c.text);
        EXPECT_EQ(done.error().depth(), 1u) << "a new error, not a context";
        // 15000 ms times 0.05 is 750 ms; the bound leaves 10 ms for the coarseness of timers.
        EXPECT_GE(took, std::chrono::milliseconds(740)) << "15 s scaled by 0.05";
        // Even with pauses of a full 250 ms, 750 ms have room for attempts at about 0, 250 and 500
        // ms.
        EXPECT_GE(r.attempts, 3) << "retried every 250 ms";
        EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "old app");
        EXPECT_EQ(names_in(parent_), Names{"Zelvar"}) << "staging removed";
    }
}

TEST_F(StageSwap, OtherRenameErrorsAreNotRetriedAndKeepTheirCause) {
    make_old_install(install_);
    // Error 80 is not one of the codes that pass with time, so a single attempt must settle it,
    // and the error keeps its system cause instead of the user text.
    Refusal r{".old-" + pid(), ERROR_FILE_EXISTS, -1};
    refuse(r);
    auto done = install();
    ASSERT_FALSE(done);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(done.error().outermost(), "replace the install at " + install_);
    EXPECT_TRUE(done.error().text().ends_with("(os error 80)")) << done.error().text();
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, SecondRenameFailureMovesTheOldInstallBack) {
    make_old_install(install_);
    // The second rename and the roll-back both end at the install folder. Only the source tells
    // them apart, so with ".new-" set here the roll-back from ".old-" goes through.
    Refusal r{"\\Zelvar", 5, -1, ".new-" + pid()};
    refuse(r);
    auto done = install();
    ASSERT_FALSE(done);
    // The user reads about the install folder, not about the staging folder whose rename was
    // refused.
    EXPECT_EQ(done.error().text(), access_denied_text(install_));
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "old app");
    EXPECT_EQ(read_text(install_ + "\\settings.json"), "user settings");
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

// A scanner busy with the fresh files refuses the roll-back a few times too: it is retried like
// the swap, so the install folder is never left missing while its backup exists.
TEST_F(StageSwap, RollBackIsRetriedUntilTheOldInstallIsBack) {
    make_old_install(install_);
    std::atomic<int> roll_back_attempts{0};
    // Three cases: the first rename goes to the backup and passes, the move out of staging is
    // refused every time, and the roll-back is refused twice before it may run. That makes
    // roll_back_attempts 3.
    set_rename_fault_for_tests([&](const std::wstring& from, const std::wstring& to) -> std::uint32_t {
        if (!win::narrow(to).ends_with("\\Zelvar")) return 0;
        if (win::narrow(from).ends_with(".new-" + pid())) return ERROR_ACCESS_DENIED;
        return roll_back_attempts++ < 2 ? ERROR_SHARING_VIOLATION : 0;
    });
    auto done = install();
    ASSERT_FALSE(done);
    // The error is that of the second rename, although the roll-back met a different one on its
    // way.
    EXPECT_EQ(done.error().text(), access_denied_text(install_));
    EXPECT_EQ(roll_back_attempts.load(), 3);
    EXPECT_EQ(read_text(install_ + "\\Zelvar.exe"), "old app");
    EXPECT_EQ(read_text(install_ + "\\settings.json"), "user settings");
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, FailedRollBackLeavesTheOldInstallInItsBackupAndReportsTheSecondRename) {
    make_old_install(install_);
    win::Handle held;
    std::atomic<int> attempts{0};
    // Both renames that end at the install folder are refused with error 33, whatever their
    // source. The first one, to the backup, passes.
    set_rename_fault_for_tests([&](const std::wstring&, const std::wstring& to) -> std::uint32_t {
        if (!win::narrow(to).ends_with("\\Zelvar")) return 0;
        // Also keep the backup open so that the one roll-back attempt fails for real.
        if (attempts++ == 0)
            held = test::hold_folder(backup());
        return ERROR_LOCK_VIOLATION;
    });
    auto done = install();
    // The handle must be closed before the next run, which has to rename this backup.
    held.reset();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), holding_text(install_));
    EXPECT_FALSE(test::path_exists(install_));
    EXPECT_EQ(read_text(backup() + "\\settings.json"), "user settings");
    // The staging folder was removed even though the roll-back failed, so the backup alone is left
    // for the next run.
    EXPECT_EQ(names_in(parent_), Names{"Zelvar.old-" + pid()});

    // The next run puts the backup back first and then installs over it.
    set_rename_fault_for_tests(nullptr);
    ASSERT_TRUE(install());
    expect_new_install_with_user_files(install_);
    EXPECT_EQ(names_in(parent_), Names{"Zelvar"});
}

TEST_F(StageSwap, ProgramRunningFromTheInstallIsEndedAndLogged) {
    make_old_install(install_);
    // The payload ships no file of this name, so it counts as the user's and is carried over once
    // its process has ended.
    std::string app = install_ + "\\running.exe";
    ASSERT_TRUE(::CopyFileW(win::wide(test::test_bin_dir() + "\\Zelvar.exe").c_str(), win::wide(app).c_str(), FALSE));
    test::RunningProcess running(app);
    ASSERT_TRUE(running.started());
    test::LogLines log;
    auto done = install();
    ASSERT_TRUE(done) << done.error().text();
    // The complete log is compared, so a second line or another count would fail as well.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[installer] ended 1 leftover process(es) running from the install\n"});
    EXPECT_EQ(read_text(install_ + "\\running.exe").substr(0, 2), "MZ") << "carried over";
}

TEST_F(StageSwap, NothingToEndWritesNothing) {
    make_old_install(install_);
    test::LogLines log;
    ASSERT_TRUE(install());
    // Without a process to end there must be no line at all, not one that reports 0.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// Gives a security descriptor as text, so that a test can compare it in one piece. On failure it
// returns an empty string, which matches none of the expected texts. The system allocates the
// text, so owner holds it until narrow has made its copy.
std::string sddl_of(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION what) {
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr)) return "";
    win::LocalMemory owner(text);
    return win::narrow(text);
}

TEST(PrivateFolder, DescriptorIsOwnedByTheUserProtectedWithThreeAllowEntries) {
    auto sid = win::current_user_sid();
    ASSERT_TRUE(sid) << sid.error().text();
    EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
    auto sd = win::private_folder_descriptor();
    ASSERT_TRUE(sd) << sd.error().text();
    // The P cuts off entries inherited from the parent folder. OICI hands each entry down to files
    // and subfolders, and FA is full access, given to the user, the system (SY) and the
    // administrators (BA).
    EXPECT_EQ(sddl_of(sd->get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              "O:" + *sid + "D:PAI(A;OICI;FA;;;" + *sid + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

// Wine reads a folder's access list back from its Unix mode bits (two entries, not
// protected), so the folder itself cannot show which descriptor it was made with. What
// can be seen: the private folder is made alone (its parents must exist) and its
// failures come in the HRESULT form, while inside the profile the parents are made too.
TEST_F(StageSwap, StagingOutsideTheProfileIsMadeAloneWithThePrivateDescriptor) {
    std::string outside = "C:\\zt\\outside-" + pid();
    // Process IDs come round again, so an earlier run may have left a folder of this name.
    test::remove_tree(outside);
    test::make_dir(outside);
    std::string dir = outside + "\\missing\\Zelvar";
    std::string staged = outside + "\\missing\\Zelvar.new-" + pid();
    auto done = stage_and_swap(test::make_zip(PAYLOAD), dir);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().outermost(), "create staging dir " + staged);
    EXPECT_TRUE(done.error().text().starts_with("create staging dir " + staged + ": could not create " + staged + ": "))
        << done.error().text();
    // 0x80070003 is system error 3, path not found, in HRESULT form: the folder "missing" does not
    // exist yet and is not created on the way.
    EXPECT_TRUE(done.error().text().ends_with("(0x80070003)")) << done.error().text();

    test::make_dir(outside + "\\missing");
    std::string owner_seen;
    // The owner is read at this step because the folder loses its staging name with the later
    // rename.
    set_step_hook_for_tests([&](std::string_view step) {
        if (step != "staging-created") return;
        PSECURITY_DESCRIPTOR sd = nullptr;
        // The call allocates the descriptor and hands it over, so it needs an owner as soon as the
        // call succeeds.
        if (::GetNamedSecurityInfoW(win::wide(staged).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &sd) == ERROR_SUCCESS) {
            win::LocalMemory owner(sd);
            owner_seen = sddl_of(sd, OWNER_SECURITY_INFORMATION);
        }
    });
    done = stage_and_swap(test::make_zip(PAYLOAD), dir);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(owner_seen, "O:" + *win::current_user_sid());
    EXPECT_EQ(read_text(dir + "\\Zelvar.exe"), "new app");
    // This folder lies outside scratch_, so the test has to remove it itself.
    test::remove_tree(outside);
}

TEST_F(StageSwap, StagingInsideTheProfileIsMadeWithItsParents) {
    // The scratch folder lies in the profile's temporary folder.
    std::string dir = scratch_ / "not\\yet\\Zelvar";
    auto done = stage_and_swap(test::make_zip(PAYLOAD), dir);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(read_text(dir + "\\Zelvar.exe"), "new app");
}

}  // namespace
}  // namespace zelvar

#endif  // ZELVAR_DEV_BUILD
