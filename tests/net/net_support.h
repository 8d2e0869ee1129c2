// Shared by the tests that talk to the loopback download server (see with_server.sh).
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/progress.h"
#include "win/unicode.h"

namespace zelvar::test {

// An unset variable reads as an empty string, because building std::string from a null pointer is
// undefined. Every port below passes through here.
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string server_port() { return env("ZELVAR_TEST_PORT"); }
inline std::string mirror_port() { return env("ZELVAR_TEST_MIRROR_PORT"); }
inline std::string untrusted_port() { return env("ZELVAR_TEST_UNTRUSTED_PORT"); }
inline std::string other_host_port() { return env("ZELVAR_TEST_OTHER_HOST_PORT"); }
inline std::string cn_only_port() { return env("ZELVAR_TEST_CN_ONLY_PORT"); }
inline std::string tls13_port() { return env("ZELVAR_TEST_TLS13_PORT"); }
inline std::string tls12_port() { return env("ZELVAR_TEST_TLS12_PORT"); }
inline std::string tls12_rsa_port() { return env("ZELVAR_TEST_TLS12_RSA_PORT"); }
inline std::string silent_port() { return env("ZELVAR_TEST_SILENT_PORT"); }
inline std::string proxy_port() { return env("ZELVAR_TEST_PROXY_PORT"); }
inline std::string close_notify_port() { return env("ZELVAR_TEST_CLOSE_NOTIFY_PORT"); }
inline std::string server() { return "https://localhost:" + server_port(); }

// nullopt removes the variable, since SetEnvironmentVariableW deletes on a null value. The
// temporary wide string lives until the call returns.
inline void set_env(const std::wstring& name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(name.c_str(), value ? win::wide(*value).c_str() : nullptr);
}

// Points the program's download base at `base` while it lives.
class DownloadBase {
public:
    explicit DownloadBase(const std::string& base) { set_env(L"ZELVAR_DOWNLOAD_BASE", base); }
    // Goes back to server() rather than to the value found at construction, so nested instances
    // would not return to the outer base.
    ~DownloadBase() { set_env(L"ZELVAR_DOWNLOAD_BASE", server()); }
};

// Starts with a slash because it is appended to a base: "/f/stall=0" becomes
// "/f/stall=0/downloads/...".
inline const std::string PAYLOAD_PATH = "/downloads/zelvar-payload-0.7.55-x86_64.zip";

// Records progress events as the page would receive them.
class RecordingSink : public EventSink {
public:
    struct Event {
        std::chrono::steady_clock::time_point at;
        std::string name;
        std::string stage;
        std::optional<float> progress;
    };
    // Parsing happens before the lock, so a malformed payload throws with nothing recorded and the
    // lock covers only the append.
    Status emit(const std::string& event, const std::string& json_payload) override {
        auto j = nlohmann::json::parse(json_payload);
        Event e{std::chrono::steady_clock::now(), event, j.at("stage").get<std::string>(), std::nullopt};
        // at() needs the key even when there is no number: a null progress leaves the field empty,
        // a missing one throws.
        if (!j.at("progress").is_null()) e.progress = j.at("progress").get<float>();
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        return {};
    }
    // Returns a copy taken under the lock, so a test can walk it while other threads still emit.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace zelvar::test
