// Host-independent helpers: error chains, text, progress JSON, the command line, path text.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/command_line.h"
#include "core/error.h"
#include "core/float_text.h"
#include "core/progress.h"
#include "core/swap_folder_names.h"
#include "core/text.h"
#include "core/win_path.h"
#include "support/test_support.h"

namespace zelvar {
namespace {

// Each context() call wraps what is already there, so text() runs from the last context added down
// to the first message. Built as message, "create install dir ...", "install", the chain prints in
// the reverse order, joined with ": ". outermost() and root_cause() give its two ends without the
// joining text.
TEST(ErrorChain, JoinsOutermostFirst) {
    Error e = Error::message("Access is denied. (os error 5)")
                  .context("create install dir D:\\Apps\\Zelvar")
                  .context("install");
    EXPECT_EQ(e.text(), "install: create install dir D:\\Apps\\Zelvar: Access is denied. (os error 5)");
    EXPECT_EQ(e.outermost(), "install");
    EXPECT_EQ(e.root_cause(), "Access is denied. (os error 5)");
}

// A success passes through with its value, 7 here, and the context text is dropped. A failure
// gains one outer layer, so "short read" becomes "read payload: short read".
TEST(ErrorChain, WithContextLeavesSuccessAlone) {
    Result<int> ok = 7;
    EXPECT_EQ(with_context(ok, "read payload").value(), 7);
    Result<int> bad = fail("short read");
    EXPECT_EQ(with_context(bad, "read payload").error().text(), "read payload: short read");
}

// Trimming works on code points, not bytes: U+00A0 takes two UTF-8 bytes and U+3000 three, so a
// byte-wise space test would miss them or cut one in half. White space between words stays, and
// text made of nothing else becomes empty.
TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"  D:\\Games\\Zelvar  ", "D:\\Games\\Zelvar"},
        {"\t\r\n x \u00A0", "x"},
        {"\u3000\u2028Zelvar\u205F\u0085", "Zelvar"},
        {"a b", "a b"},
        {"  ", ""},
        {"", ""},
        {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
        {"\u00A0\u00A0", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

// U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8, and it survives both directions.
// Half a pair has no UTF-8 form: to_utf8 writes U+FFFD (EF BF BD) in its place and keeps the text
// around it, while to_utf8_strict returns no value. A round trip therefore holds for well-formed
// text but not for a lone surrogate.
TEST(Text, Utf16RoundTripAndUnpairedSurrogates) {
    std::u16string emoji = u"Bj\u00f6rn \U0001F600";
    EXPECT_EQ(to_utf8(emoji), "Bj\xC3\xB6rn \xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf16(to_utf8(emoji)), emoji);
    std::u16string lone = u"a";
    lone += static_cast<char16_t>(0xD800);
    lone += u'b';
    // The literal is split before the b, which the \xBD escape would otherwise take as a further
    // hex digit.
    EXPECT_EQ(to_utf8(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(to_utf8_strict(lone).has_value());
    // The opposite half, at the very end: a low surrogate with no high one before it is replaced
    // as well.
    std::u16string trailing_low = u"x";
    trailing_low += static_cast<char16_t>(0xDC00);
    EXPECT_EQ(to_utf8(trailing_low), "x\xEF\xBF\xBD");
    EXPECT_EQ(to_utf8_strict(emoji).value(), to_utf8(emoji));
}

// Every occurrence is filled in a single pass. In "{{version}}" the placeholder starts at the
// second brace, so the outer pair is left over and version 2 gives "{2}". An empty version removes
// the placeholder, and a misspelt one stays as it is.
TEST(Text, FillVersion) {
    struct Case { const char* tmpl; const char* version; const char* out; };
    const Case cases[] = {
        {"/downloads/zelvar-payload-{version}-x86_64.zip", "0.7.55", "/downloads/zelvar-payload-0.7.55-x86_64.zip"},
        {"{version}/{version}", "1", "1/1"},
        {"/no/placeholder", "1.0.0", "/no/placeholder"},
        {"{version}", "{version}", "{version}"},  // no re-scan of inserted text
        {"{{version}}", "2", "{2}"},
        {"{versio}", "2", "{versio}"},
        {"x{version}", "", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_version(c.tmpl, c.version), c.out) << c.tmpl;
}

TEST(ProgressJson, ShortestSinglePrecisionText) {
    const float third = 0.05f + 0.75f * (1.0f / 3.0f);
    std::string json = to_json({"Downloading Zelvar", third});
    // "progress": with its quotes and colon is 11 characters long, so the substring starts at the
    // number. The object's closing brace is still attached, as progress is the last member, and
    // pop_back() takes it off before the text is parsed.
    std::string number = json.substr(json.find("\"progress\":") + 11);
    number.pop_back();
    float back = 0;
    std::from_chars(number.data(), number.data() + number.size(), back);
    EXPECT_EQ(back, third);
    EXPECT_EQ(number, "0.3");  // the shortest text that reads back to 0.05f + 0.75f/3
    EXPECT_EQ(to_json({"Getting ready", 0.02f}), R"({"stage":"Getting ready","progress":0.02})");
    EXPECT_EQ(to_json({"Done", 1.0f}), R"({"stage":"Done","progress":1})");
    // Unknown progress is written as null, so the member is present in either case.
    EXPECT_EQ(to_json({"Downloading Zelvar", std::nullopt}), R"({"stage":"Downloading Zelvar","progress":null})");
    // The expected text is a raw string: the quotes and the line break must come out as backslash
    // escapes, keeping the JSON on one line.
    EXPECT_EQ(to_json({"say \"hi\"\n", 0.4f}), R"({"stage":"say \"hi\"\n","progress":0.4})");
}

// The program's own shortest text against the standard library's, which it stands in for.
TEST(ShortestFloatText, MatchesToCharsAcrossTheRange) {
    // std::to_chars without a format or precision gives the shortest text that reads back to the
    // same float, which makes it the reference. The ASSERT leaves just this lambda, so the loops
    // below go on after a mismatch, and the bit pattern in the message identifies the value
    // exactly.
    auto expect_same = [](float value) {
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        ASSERT_EQ(shortest_float_text(value), std::string(buf, end)) << "bits 0x" << std::hex
                                                                      << std::bit_cast<std::uint32_t>(value);
    };
    // A spread of every binade, both signs.
    for (std::uint32_t bits = 0; bits < 0x7f80'0000u; bits += 16411) {
        // The patterns stop below 0x7f800000, which is infinity, so no NaN gets in. The odd step
        // gives roughly 500 values per binade with changing low mantissa bits; setting the top bit
        // makes the same value negative.
        expect_same(std::bit_cast<float>(bits));
        expect_same(std::bit_cast<float>(bits | 0x8000'0000u));
    }
    // Powers of two and their neighbours: the gap below is half the gap above.
    for (std::uint32_t exponent = 1; exponent < 255; ++exponent) {
        // The exponent field lies above 23 mantissa bits, so this pattern has a zero mantissa and
        // is an exact power of two. power - 1 is the largest float of the binade below; for
        // exponent 1 that is the largest subnormal. Exponent 255 is left out because it encodes
        // infinity and NaN.
        const std::uint32_t power = exponent << 23;
        for (std::uint32_t bits : {power - 1, power, power + 1}) expect_same(std::bit_cast<float>(bits));
    }
    // The progress fractions, finely.
    for (int i = 0; i <= 100'000; ++i) expect_same(static_cast<float>(i) / 100'000.0f);
    // Edge values: both zeros, where the sign must show, numbers near the switch between plain and
    // exponent notation, the largest and smallest positive floats, and the infinities.
    for (float value : {0.0f, -0.0f, 1e-5f, 1e-4f, 123456.0f, 1e10f, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
        expect_same(value);
}

using test::EventLines;

// With a window the progress goes out as one event, its name followed by the JSON, and the log
// must stay empty so that a step is not reported twice.
TEST(EmitInstallProgress, WindowGetsEventAndNoLine) {
    test::LogLines log;
    EventLines sink;
    emit_install_progress(&sink, "Unpacking", 0.85f);
    ASSERT_EQ(sink.sent().size(), 1u);
    EXPECT_EQ(sink.sent()[0], R"(install-progress {"stage":"Unpacking","progress":0.85})");
    EXPECT_TRUE(log.lines().empty());
}

// A null sink is a valid argument and selects the log. The line carries the stage alone: the
// fraction 0.85 does not appear in it.
TEST(EmitInstallProgress, WithoutWindowWritesOneLine) {
    test::LogLines log;
    emit_install_progress(nullptr, "Unpacking", 0.85f);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[installer] Unpacking\n"});
}

// A failed send does not stop the caller, since progress is just information. The log gets the
// reason and nothing else: the "[installer] Done" line of the windowless case is not written as a
// substitute.
TEST(EmitInstallProgress, FailedSendIsLoggedAndReturns) {
    test::LogLines log;
    EventLines sink;
    sink.fail_with = "window closed";
    emit_install_progress(&sink, "Done", 1.0f);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"install-progress emit failed: window closed\n"});
}

// CommandLine takes the whole argument list, program path first, so the tables below can list just
// what follows the program.
CommandLine cmd(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "C:\\Downloads\\zelvar-setup.exe");
    return CommandLine(std::move(rest));
}

// The order of precedence is --update, then --silent, then --uninstall, wherever they stand in the
// list. Flags match whole and case-sensitively, so "--silent=1" changes nothing. The payload is
// simply the argument after --payload: in {"--payload", "--update"} the second one counts both as
// the flag and as the payload. Self-update stays on just for a window install without
// --no-self-update.
TEST(CommandLine, ModeDecisionTable) {
    struct Case {
        std::vector<std::string> args;
        RunMode run;
        InstallMode mode;
        bool self_update;
        std::optional<std::string> payload;
    };
    const Case cases[] = {
        {{}, RunMode::window, InstallMode::install, true, {}},
        {{"--update"}, RunMode::update, InstallMode::install, false, {}},
        {{"--silent", "--update"}, RunMode::update, InstallMode::install, false, {}},
        {{"--update", "--payload", "C:\\p.zip"}, RunMode::update, InstallMode::install, false, "C:\\p.zip"},
        {{"--payload", "--update"}, RunMode::update, InstallMode::install, false, "--update"},
        {{"--update", "--payload"}, RunMode::update, InstallMode::install, false, {}},
        {{"--silent", "--uninstall"}, RunMode::silent, InstallMode::install, false, {}},
        {{"--uninstall", "--no-self-update"}, RunMode::window, InstallMode::uninstall, false, {}},
        {{"--uninstall"}, RunMode::window, InstallMode::uninstall, false, {}},
        {{"--no-self-update"}, RunMode::window, InstallMode::install, false, {}},
        {{"--no-self-update", "--no-self-update"}, RunMode::window, InstallMode::install, false, {}},
        {{"--Silent"}, RunMode::window, InstallMode::install, true, {}},
        {{"--UPDATE"}, RunMode::window, InstallMode::install, true, {}},
        {{"--silent=1"}, RunMode::window, InstallMode::install, true, {}},
        {{"--uninstall=yes"}, RunMode::window, InstallMode::install, true, {}},
        {{"-silent", "/silent"}, RunMode::window, InstallMode::install, true, {}},
        {{"--payload", "C:\\p.zip"}, RunMode::window, InstallMode::install, true, {}},
        {{"whatever", "--silent"}, RunMode::silent, InstallMode::install, false, {}},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        ModeDecision d = decide_mode(cmd(c.args));
        EXPECT_EQ(d.run, c.run) << label;
        // Install mode and self-update are compared for window runs alone; in the update and
        // silent rows those two columns are fillers.
        if (d.run == RunMode::window) {
            EXPECT_EQ(d.install_mode, c.mode) << label;
            EXPECT_EQ(d.self_update, c.self_update) << label;
        }
        EXPECT_EQ(d.payload, c.payload) << label;
    }
}

// The folder is the argument after the first --dir, trimmed, and nothing left after trimming
// counts as no folder. The next argument is taken even when it looks like a flag, so {"--dir",
// "--silent"} gives "--silent". The "--dir=" form is not recognised.
TEST(CommandLine, DirArgument) {
    struct Case { std::vector<std::string> args; std::optional<std::string> dir; };
    const Case cases[] = {
        {{"--dir", "D:\\Games"}, "D:\\Games"},
        {{"--dir", "  D:\\Games\u3000"}, "D:\\Games"},
        {{"--dir"}, std::nullopt},
        {{"--silent", "--dir"}, std::nullopt},
        {{"--dir", "   "}, std::nullopt},
        {{"--dir", ""}, std::nullopt},
        {{"--dir", "D:\\A", "--dir", "D:\\B"}, "D:\\A"},
        {{"--dir", "--silent"}, "--silent"},
        {{"--dir=D:\\Games"}, std::nullopt},
        {{"--DIR", "D:\\Games"}, std::nullopt},
    };
    // The label is the second argument, or the first when there is one alone; no row is empty, so
    // index 0 exists.
    for (const auto& c : cases) EXPECT_EQ(cmd(c.args).dir_argument(), c.dir) << (c.args.size() > 1 ? c.args[1] : c.args[0]);
}

// Built without cmd(), so "--dir" stands at index 0, the program path's place, and is still found.
// "--di" shows that a prefix of an argument is no match.
TEST(CommandLine, ArgumentAfterSearchesProgramPathToo) {
    CommandLine c({"--dir", "x"});
    EXPECT_EQ(c.argument_after("--dir"), "x");
    EXPECT_TRUE(c.has_flag("--dir"));
    EXPECT_FALSE(c.has_flag("--di"));
}

// Absolute means a drive letter, colon and separator, or two separators with something after them.
// "C:Apps" depends on that drive's current folder and "\Apps" on the current drive, so both are
// relative.
TEST(WinPath, AbsoluteRule) {
    struct Case { const char* path; bool absolute; };
    const Case cases[] = {
        {"C:\\Apps", true}, {"c:/Apps", true}, {"D:\\", true}, {"\\\\server\\share\\x", true},
        {"\\\\?\\C:\\x", true}, {"\\\\.\\pipe\\x", true}, {"//server/share", true},
        {"C:Apps", false}, {"\\Apps", false}, {"/Apps", false}, {"Apps", false}, {"Zelvar", false},
        {"C:", false}, {"", false}, {"\\\\", false}, {"1:\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
}

// A drive or share root has neither name nor parent. Trailing and doubled separators are skipped,
// and so is a last ".", which makes "D:\Apps\." read as "D:\Apps". A last ".." yields no name but
// still has a parent. A parent that is itself a root keeps its separator.
TEST(WinPath, FileNameAndParent) {
    struct Case { const char* path; std::optional<std::string> name; std::optional<std::string> parent; };
    const Case cases[] = {
        {"D:\\Apps", "Apps", "D:\\"},
        {"D:\\Apps\\zelvar\\", "zelvar", "D:\\Apps"},
        {"D:\\Apps\\\\Zelvar", "Zelvar", "D:\\Apps"},
        {"D:\\", std::nullopt, std::nullopt},
        {"D:\\Apps\\..", std::nullopt, "D:\\Apps"},
        {"D:\\Apps\\.", "Apps", "D:\\"},
        {"\\\\server\\share", std::nullopt, std::nullopt},
        {"\\\\server\\share\\Games", "Games", "\\\\server\\share\\"},
        {"\\\\?\\C:\\Games\\Zelvar", "Zelvar", "\\\\?\\C:\\Games"},
        {"C:/Games/Zelvar/", "Zelvar", "C:/Games"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
        EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
    }
}

// A backslash is added when the folder does not already end in a separator; an existing forward
// slash is kept as it is.
TEST(WinPath, Join) {
    EXPECT_EQ(path_join("D:\\Apps", "Zelvar"), "D:\\Apps\\Zelvar");
    EXPECT_EQ(path_join("D:\\", "Zelvar"), "D:\\Zelvar");
    EXPECT_EQ(path_join("D:\\Apps\\", "Zelvar"), "D:\\Apps\\Zelvar");
    EXPECT_EQ(path_join("D:/Apps/", "Zelvar"), "D:/Apps/Zelvar");
}

// The match must end at a folder boundary: "ZelvarOld" starts with "Zelvar", but the next
// character is a letter, not a separator. A folder of separators alone is empty once they are
// stripped and would be a prefix of every path, so it matches nothing.
TEST(WinPath, AtOrUnder) {
    struct Case { const char* path; const char* folder; bool at_or_under; };
    const Case cases[] = {
        {"C:\\Apps\\Zelvar", "C:\\Apps\\Zelvar", true},          // the folder itself
        {"c:/apps/zelvar/", "C:\\Apps\\Zelvar\\", true},           // slashes, case, trailing separators
        {"C:\\Apps\\Zelvar\\bin\\a.exe", "C:\\Apps\\Zelvar", true},
        {"C:\\Apps\\ZelvarOld", "C:\\Apps\\Zelvar", false},        // shares the prefix only
        {"C:\\Apps", "C:\\Apps\\Zelvar", false},
        {"C:\\x\\\xC3\x84", "c:\\X\\\xC3\xA4", true},           // full Unicode lower-casing
        {"C:\\x", "\\\\", false},                                  // nothing left of the folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_text_is_at_or_under(c.path, c.folder), c.at_or_under) << c.path << " under " << c.folder;
}

// The kind picks ".new-" or ".old-", then comes the run's number, 0 included. A fourth argument
// adds a second number for when the plain name is taken.
TEST(SwapFolderNames, NamesForTheRunAndNumberedOnesWhenTaken) {
    EXPECT_EQ(swap_folder_name("Zelvar", SwapFolderKind::staging, 4812), "Zelvar.new-4812");
    EXPECT_EQ(swap_folder_name("Zelvar", SwapFolderKind::backup, 4812), "Zelvar.old-4812");
    EXPECT_EQ(swap_folder_name("Zelvar", SwapFolderKind::backup, 4812, 3), "Zelvar.old-4812-3");
    EXPECT_EQ(swap_folder_name("Apps", SwapFolderKind::staging, 0, 1), "Apps.new-0-1");
}

// The numbers must be spelled as the naming function writes them: plain decimal without sign,
// space or leading zeros, which is why "007" is refused while "0" passes. There may be one further
// number, counting from 1, so "5-0" and "5-1-2" fail. The folder name in front is compared
// case-sensitively.
TEST(SwapFolderNames, OnlyTheSwapsOwnNamesCountAsLeftovers) {
    using K = std::optional<SwapFolderKind>;
    struct Case { const char* entry; K kind; };
    const Case cases[] = {
        {"Zelvar.new-4812", SwapFolderKind::staging},
        {"Zelvar.old-4812", SwapFolderKind::backup},
        {"Zelvar.old-4812-1", SwapFolderKind::backup},
        {"Zelvar.new-36-12", SwapFolderKind::staging},
        {"Zelvar.old-0", SwapFolderKind::backup},
        {"Zelvar.old-4294967295", SwapFolderKind::backup},
        // A user's own folders with look-alike names.
        {"Zelvar.old-0.7.50", std::nullopt},
        {"Zelvar.old-backup", std::nullopt},
        {"Zelvar.new-", std::nullopt},
        {"Zelvar.old-", std::nullopt},
        {"Zelvar.old-12a", std::nullopt},
        {"Zelvar.old-007", std::nullopt},
        {"Zelvar.old--5", std::nullopt},
        {"Zelvar.old-5-", std::nullopt},
        {"Zelvar.old-5-0", std::nullopt},
        {"Zelvar.old-5-1-2", std::nullopt},
        {"Zelvar.old-+5", std::nullopt},
        {"Zelvar.old- 5", std::nullopt},
        {"zelvar.old-5", std::nullopt},
        {"Zelvar.older-5", std::nullopt},
        {"Zelvar", std::nullopt},
        {"Other.old-5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(swap_folder_kind(c.entry, "Zelvar"), c.kind) << c.entry;
    EXPECT_EQ(swap_folder_kind("Apps.old-5", "Apps"), K(SwapFolderKind::backup));
}

// The mode is shared by the whole process and the first call fixes it. The first check holds only
// while no earlier test in the same process has set it, and every test that runs afterwards sees
// uninstall.
TEST(InstallModeCell, FirstSetWins) {
    EXPECT_EQ(current_install_mode(), InstallMode::install);  // never set
    set_install_mode(InstallMode::uninstall);
    set_install_mode(InstallMode::install);
    EXPECT_EQ(current_install_mode(), InstallMode::uninstall);
}

}  // namespace
}  // namespace zelvar
