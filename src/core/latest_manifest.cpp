/*
 * Reads the version and the signature out of the manifest's JSON text. While the parser runs, a
 * callback records repeated keys by path, because the finished document holds one value per key
 * and no longer shows a repeat. Afterwards the required paths are checked for repeats, then each
 * level is looked up and type-checked from the top down, and the first problem found becomes the
 * error.
 */
#include "core/latest_manifest.h"

#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace zelvar {
namespace {

using json = nlohmann::json;

// Finds keys given twice in the same object, by their path from the top.
class DuplicateKeyFinder {
public:
    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                // One set of keys per open object, so the same key in two different objects is not
                // a repeat.
                seen_.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!seen_.empty()) seen_.pop_back();
                break;
            case json::parse_event_t::key: {
                const std::string key = parsed.get<std::string>();
                // Cuts the path back to the parents of this key: "signature" under platforms and
                // windows-x86_64 arrives at depth 3, so two entries stay. An array level has depth
                // but no key and is filled with an empty entry.
                path_.resize(depth > 0 ? static_cast<std::size_t>(depth - 1) : 0);
                path_.push_back(key);
                if (!seen_.empty() && !seen_.back().insert(key).second) duplicates_.push_back(path_);
                break;
            }
            default:
                break;
        }
        // True tells the parser to keep the value; the callback only watches.
        return true;
    }
    // True when a key at this path (from the top) was given twice.
    bool duplicated(const std::vector<std::string>& path) const {
        for (const auto& d : duplicates_)
            if (d == path) return true;
        return false;
    }

private:
    std::vector<std::set<std::string>> seen_;
    std::vector<std::string> path_;  // keys leading to the current one; a key at depth d sits at path_[d-1]
    std::vector<std::vector<std::string>> duplicates_;
};

// Types must match exactly, so a null or a number in place of a string fails. The returned pointer
// refers into the given object and is valid only while that lives.
Result<const json*> member(const json& object, const char* key, json::value_t type, const char* what) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing field `") + key + "`");
    if (it->type() != type) return fail(std::string("invalid type for `") + key + "`, expected " + what);
    return &*it;
}

Result<LatestManifest> parse(std::string_view json_text) {
    // Shared because the parser's callback may be copied; all copies then write to the finder that
    // is queried below.
    auto finder = std::make_shared<DuplicateKeyFinder>();
    json doc;
    try {
        doc = json::parse(json_text.begin(), json_text.end(), [finder](int depth, json::parse_event_t e, json& j) { return (*finder)(depth, e, j); });
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail("invalid type: expected a JSON object");
    // Repeats of any other key are accepted.
    for (const std::vector<std::string>& required :
         {std::vector<std::string>{"version"}, {"platforms"}, {"platforms", "windows-x86_64"},
          {"platforms", "windows-x86_64", "signature"}}) {
        if (finder->duplicated(required)) return fail("duplicate field `" + required.back() + "`");
    }
    auto version = member(doc, "version", json::value_t::string, "a string");
    if (!version) return fail(version.error());
    auto platforms = member(doc, "platforms", json::value_t::object, "an object");
    if (!platforms) return fail(platforms.error());
    auto windows = member(**platforms, "windows-x86_64", json::value_t::object, "an object");
    if (!windows) return fail(windows.error());
    auto signature = member(**windows, "signature", json::value_t::string, "a string");
    if (!signature) return fail(signature.error());
    // Copies both strings out, since the pointers end with doc.
    return LatestManifest{(*version)->get<std::string>(), (*signature)->get<std::string>()};
}

}  // namespace

Result<LatestManifest> parse_latest_manifest(std::string_view json_text) {
    // The parsed document may need several times the text's memory.
    try {
        // Running out of memory is not a json::exception, so it passes the handler inside parse
        // and is caught here.
        return parse(json_text);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace zelvar
