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
inline constexpr std::string_view DEFAULT_THEME = "zelvarv3";
// The setup window's web view keeps its data in this folder under the local application data.
inline constexpr std::string_view SETUP_WEB_DATA_FOLDER = "zz.zelvar.installer";

inline constexpr std::uint64_t MAX_TOTAL_BYTES = 1ull << 30;   // 1 GiB
inline constexpr std::uint64_t MAX_FILE_BYTES = 400ull << 20;   // 400 MiB
inline constexpr std::uint64_t MAX_ENTRIES = 10'000;

}  // namespace zelvar
