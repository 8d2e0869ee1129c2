// Program-wide constants.
#pragma once
#include <cstdint>
#include <string_view>

namespace zelvar {

inline constexpr std::string_view SETUP_VERSION = "0.7.55";
inline constexpr std::string_view USER_AGENT = "zelvar-installer/0.7.55";
inline constexpr std::string_view PRODUCT_NAME = "Zelvar Setup";
inline constexpr std::string_view APP_EXE = "Zelvar.exe";
inline constexpr std::string_view DAEMON_EXE = "zelvard.exe";
inline constexpr std::string_view UNINSTALLER_EXE = "Zelvar-Uninstall.exe";
inline constexpr std::string_view ROAMING_DATA_FOLDER = "zelvar";
inline constexpr std::string_view SELF_UPDATE_TEMP_PREFIX = "zelvar-setup";
inline constexpr std::string_view WEBVIEW2_TEMP_PREFIX = "zelvar-webview2";
// The elevated copy's web view data: a per-run folder only administrators can write.
inline constexpr std::string_view WEBVIEW2_ELEVATED_DATA_PREFIX = "zelvar-webview2-data";
inline constexpr std::string_view DEFAULT_THEME = "zelvarv3";
// The setup window's web view keeps its data in this folder under the local application data.
inline constexpr std::string_view SETUP_WEB_DATA_FOLDER = "zz.zelvar.installer";

inline constexpr std::uint64_t MAX_TOTAL_BYTES = 1ull << 30;   // 1 GiB
inline constexpr std::uint64_t MAX_FILE_BYTES = 400ull << 20;   // 400 MiB
inline constexpr std::uint64_t MAX_ENTRIES = 10'000;

// The other bodies the program takes from the server: each far above any real one, so that
// a server that never stops sending is cut off long before memory runs out.
inline constexpr std::uint64_t MAX_SIGNATURE_BYTES = 64ull << 10;       // a .sig file, 64 KiB
inline constexpr std::uint64_t MAX_LATEST_JSON_BYTES = 1ull << 20;      // latest.json, 1 MiB
inline constexpr std::uint64_t MAX_SETUP_PROGRAM_BYTES = 256ull << 20;  // a newer setup program, 256 MiB

}  // namespace zelvar
