#include "unpack/extract_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/zip_entry_name.h"
#include "unpack/zip_reader.h"

namespace zelvar {
namespace {

// The components of a relative path when each is plain (see independent_layout); none otherwise.
std::optional<std::vector<std::string_view>> plain_components(std::string_view relative, bool folder) {
    if (folder) relative.remove_suffix(1);
    auto plain = [](std::string_view p) {
        if (p.empty() || p == "." || p == ".." || p.back() == '.' || p.back() == ' ') return false;
        for (char c : p) {
            auto u = static_cast<unsigned char>(c);
            if (u >= 0x80 || u < 0x20 || c == '~' || c == ':') return false;
        }
        return true;
    };
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && !is_path_separator(relative[i])) continue;
        std::string_view part = relative.substr(start, i - start);
        if (!plain(part)) return std::nullopt;
        parts.push_back(part);
        start = i + 1;
    }
    return parts;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

Result<ExtractPlan> plan_extraction(zip* archive, std::span<const std::uint8_t> payload, std::string_view dest) {
    const std::uint64_t count = zip_entry_count(archive);
    if (count > MAX_ENTRIES)
        return fail("payload archive has " + std::to_string(count) + " entries, exceeds MAX_ENTRIES (" +
                    std::to_string(MAX_ENTRIES) + "); refusing to extract");

    // The records as stored, for the names and the NUL rule.
    auto records = stored_entries(archive, payload);
    if (!records) return fail(std::move(records.error()));

    ExtractPlan plan;
    plan.entries.reserve(static_cast<std::size_t>(count));
    auto refuse = [&](Error e) {
        plan.refusal = std::move(e);
        return std::move(plan);
    };
    for (std::uint64_t index = 0; index < count; ++index) {
        if (auto entry = open_zip_entry(archive, index); !entry) return refuse(std::move(entry.error()));
        const CentralRecord& stored = (*records)[index];
        const ZipEntryFacts facts = zip_entry_facts(archive, index, stored);
        // Only the two methods the payload is made with are read, whatever the reader knows.
        if (facts.method && !is_payload_method(*facts.method)) return refuse(unsupported_method());
        if (!facts.matches_stored) return refuse(entry_record_mismatch());
        const std::string name = entry_name_text(stored);
        if (facts.unix_symlink) return refuse(Error::message("payload entry " + name + " is a symlink; refusing to extract"));
        // NTFS would write a stream of another file (a.txt:x, or a.txt::$DATA, which is a.txt
        // itself under a second spelling): refused before anything is written, whether or not
        // the name would be skipped; the colon of a drive prefix is not one of these.
        if (has_stream_colon(name))
            return fail("payload entry " + name + " names a file stream (a colon); refusing to extract");

        PlannedEntry planned;
        auto relative = safe_relative_path(name);
        if (relative && stored.name.find('\0') == std::string_view::npos) {
            // The system would open a device in place of the file: refused before anything is written.
            if (has_reserved_device_component(*relative))
                return fail("payload entry " + name + " has a name Windows reserves for a device; refusing to extract");
            planned.kind = is_folder_entry(*relative) ? PlannedEntry::Kind::folder : PlannedEntry::Kind::file;
            planned.relative = std::string(*relative);
            planned.target_path = path_join(dest, *relative);
            planned.declared_size = facts.declared_size.value_or(0);
        }
        plan.entries.push_back(std::move(planned));
    }
    return plan;
}

std::optional<std::vector<NeededFolder>> independent_layout(const ExtractPlan& plan, std::string_view dest) {
    std::set<std::string> files;
    std::map<std::string, NeededFolder> folders;  // by lower-cased relative path
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& e = plan.entries[i];
        if (e.kind == PlannedEntry::Kind::skipped) continue;
        const bool folder = e.kind == PlannedEntry::Kind::folder;
        auto parts = plain_components(e.relative, folder);
        if (!parts) return std::nullopt;
        const std::size_t folder_parts = folder ? parts->size() : parts->size() - 1;
        std::string key, path(dest);
        for (std::size_t p = 0; p < folder_parts; ++p) {
            key += (p ? "\\" : "") + ascii_lowercase((*parts)[p]);
            path = path_join(path, (*parts)[p]);
            folders.try_emplace(key, NeededFolder{path, i});
        }
        if (!folder && !files.insert(key + (key.empty() ? "" : "\\") + ascii_lowercase(parts->back())).second)
            return std::nullopt;
    }
    std::vector<NeededFolder> needed;
    for (auto& [key, folder] : folders) {
        if (files.contains(key)) return std::nullopt;
        needed.push_back(std::move(folder));
    }
    // In entry order; a folder's parents sort before it (a key sorts before its extensions).
    std::stable_sort(needed.begin(), needed.end(),
                     [](const NeededFolder& a, const NeededFolder& b) { return a.first_entry < b.first_entry; });
    return needed;
}

}  // namespace zelvar
