#include "install/extract_walk.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/zip_entry_name.h"
#include "install/extract_plan.h"

namespace zelvar {
namespace {

// Each worker's copy buffer: fixed, so memory does not grow with an entry's size.
constexpr std::size_t COPY_BUFFER_BYTES = 256 * 1024;
constexpr unsigned MAX_WORKERS = 16;
constexpr std::size_t NO_STOP = std::numeric_limits<std::size_t>::max();

// What became of one planned entry. `written` is read by other workers while it grows;
// the rest only after every worker has finished.
struct EntryOutcome {
    enum class State { pending, done, failed, stopped };
    std::atomic<std::uint64_t> written{0};
    State state = State::pending;
    std::optional<Error> error;
    bool file_created = false;
};

// Writes the planned entries with one or more workers, each with a reader of its own over the
// payload. The result is the one the walk entry after entry gives: the first entry (by index)
// that fails names the error, and the limits count the bytes written in entry order. Workers
// claim entries in index order and stop an entry only once an earlier one is known to end the
// walk; the files and folders of entries past that point are removed again.
class Unpacker {
public:
    Unpacker(const ExtractPlan& plan, ExtractTarget& target) : plan_(plan), target_(target), outcomes_(plan.entries.size()) {}

    void work(zip* archive, std::span<char> buffer) {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= plan_.entries.size() || past_the_end(i)) return;
            EntryOutcome& outcome = outcomes_[i];
            try {
                write_entry(archive, i, buffer, outcome);
            } catch (const std::bad_alloc&) {
                outcome.error = Error::message("out of memory");
                outcome.state = EntryOutcome::State::failed;
            }
            if (outcome.state == EntryOutcome::State::failed) end_at(i);
        }
    }

    // The walk's result; removes what entries past a failing one wrote when any was started.
    Status result(bool ran_ahead) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            EntryOutcome& o = outcomes_[i];
            const PlannedEntry& e = plan_.entries[i];
            if (o.state != EntryOutcome::State::done && o.state != EntryOutcome::State::failed)
                return ended_at(i, ran_ahead, Error::message("unpacking stopped before entry " + std::to_string(i)));
            if (o.state == EntryOutcome::State::failed) return ended_at(i, ran_ahead, std::move(*o.error));
            if (e.kind != PlannedEntry::Kind::file) continue;
            total = saturating_add(total, o.written.load());
            if (total > MAX_TOTAL_BYTES)
                return ended_at(i, ran_ahead,
                                Error::message("payload decompressed total exceeded MAX_TOTAL_BYTES (" +
                                               std::to_string(MAX_TOTAL_BYTES) + " bytes); aborting"));
        }
        if (plan_.refusal) return fail(*plan_.refusal);
        return {};
    }

    std::vector<NeededFolder> folders;  // for the clean-up past a failing entry

private:
    bool past_the_end(std::size_t i) const { return i > stop_after_.load(); }

    // Entries after i no longer matter: the walk ends at i or before.
    void end_at(std::size_t i) {
        std::size_t current = stop_after_.load();
        while (i < current && !stop_after_.compare_exchange_weak(current, i)) {
        }
    }

    // Past the total limit: the walk ends at the first entry where the bytes written so far,
    // in entry order, pass the limit (they only grow, so the true end lies there or before).
    void total_passed() {
        std::uint64_t sum = 0;
        for (std::size_t j = 0; j < outcomes_.size(); ++j) {
            sum = saturating_add(sum, outcomes_[j].written.load());
            if (sum > MAX_TOTAL_BYTES) return end_at(j);
        }
    }

    void write_entry(zip* archive, std::size_t i, std::span<char> buffer, EntryOutcome& outcome) {
        const PlannedEntry& e = plan_.entries[i];
        auto failed = [&](Error error) {
            outcome.error = std::move(error);
            outcome.state = EntryOutcome::State::failed;
        };
        outcome.state = EntryOutcome::State::done;
        if (e.kind == PlannedEntry::Kind::skipped) return;
        if (e.kind == PlannedEntry::Kind::folder) {
            (void)target_.make_folders(e.target_path);
            return;
        }
        auto entry = open_zip_entry(archive, i);
        if (!entry) return failed(std::move(entry.error()));
        if (auto parent = path_parent(e.target_path); parent && !parent->empty()) {
            if (auto made = target_.make_folders(*parent); !made)
                return failed(std::move(made.error()).context("mkdir -p " + *parent));
        }
        auto file = target_.create_file(e.target_path);
        if (!file) return failed(std::move(file.error()).context("create " + e.target_path));
        outcome.file_created = true;

        // At most MAX_FILE_BYTES + 1 bytes: one more than a file may hold shows it is too big.
        constexpr std::uint64_t limit = MAX_FILE_BYTES + 1;
        std::uint64_t copied = 0;
        while (copied < limit) {
            if (past_the_end(i)) {
                outcome.state = EntryOutcome::State::stopped;
                return;
            }
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
            auto n = read_zip_entry(entry->get(), buffer.first(want));
            if (!n) return failed(std::move(n.error()).context("copy zip entry to disk"));
            if (*n == 0) break;
            if (auto w = (*file)->write(buffer.data(), *n); !w)
                return failed(std::move(w.error()).context("copy zip entry to disk"));
            copied += *n;
            outcome.written.store(copied);
            if (total_written_.fetch_add(*n) + *n > MAX_TOTAL_BYTES) total_passed();
        }
        if (copied > MAX_FILE_BYTES) {
            (*file)->delete_on_close();
            return failed(Error::message("payload entry " + e.target_path + " exceeds MAX_FILE_BYTES (" +
                                         std::to_string(MAX_FILE_BYTES) + " bytes); refusing to extract"));
        }
    }

    Status ended_at(std::size_t end, bool ran_ahead, Error error) {
        if (ran_ahead) remove_past(end);
        return fail(std::move(error));
    }

    // The files and folders that only entries after `end` asked for; deepest folders first.
    void remove_past(std::size_t end) {
        for (std::size_t i = end + 1; i < outcomes_.size(); ++i)
            if (outcomes_[i].file_created) target_.remove_file(plan_.entries[i].target_path);
        std::vector<const NeededFolder*> later;
        for (const auto& f : folders)
            if (f.first_entry > end) later.push_back(&f);
        std::sort(later.begin(), later.end(), [](auto* a, auto* b) { return a->path.size() > b->path.size(); });
        for (const auto* f : later) target_.remove_empty_folder(f->path);
    }

    const ExtractPlan& plan_;
    ExtractTarget& target_;
    std::vector<EntryOutcome> outcomes_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> stop_after_{NO_STOP};
    std::atomic<std::uint64_t> total_written_{0};
};

// Threads that are joined when this goes out of scope, on every path.
class JoinedThreads {
public:
    ~JoinedThreads() {
        for (auto& t : threads_) t.join();
    }
    // False when the system gives no more threads.
    template <class F>
    bool start(F&& f) {
        try {
            threads_.emplace_back(std::forward<F>(f));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

private:
    std::vector<std::thread> threads_;
};

unsigned workers_for(const ExtractPlan& plan, unsigned asked) {
    std::size_t files = std::count_if(plan.entries.begin(), plan.entries.end(),
                                      [](const PlannedEntry& e) { return e.kind == PlannedEntry::Kind::file; });
    unsigned most = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(files, 1, std::min(most, MAX_WORKERS)));
}

Status unpack(std::span<const std::uint8_t> payload, std::string_view dest, ExtractTarget& target, unsigned asked) {
    auto archive = open_zip_archive(payload);
    if (!archive) return fail(std::move(archive.error()));
    auto plan = plan_extraction(archive->get(), payload, dest);
    if (!plan) return fail(std::move(plan.error()));

    Unpacker unpacker(*plan, target);
    // Entries that could reach one another's paths go one at a time, in order.
    auto folders = independent_layout(*plan, dest);
    unsigned wanted = folders ? workers_for(*plan, asked) : 1;
    if (folders) unpacker.folders = std::move(*folders);

    struct Worker {
        ZipArchive archive;
        std::vector<char> buffer;
    };
    std::vector<Worker> helpers;
    for (unsigned w = 1; w < wanted; ++w) {
        auto reader = open_zip_archive(payload);
        if (!reader) break;
        helpers.push_back({std::move(*reader), std::vector<char>(COPY_BUFFER_BYTES)});
    }
    std::vector<char> buffer(COPY_BUFFER_BYTES);
    {
        JoinedThreads threads;
        for (auto& h : helpers)
            if (!threads.start([&unpacker, &h] { unpacker.work(h.archive.get(), h.buffer); })) break;
        unpacker.work(archive->get(), buffer);
    }
    return unpacker.result(!helpers.empty());
}

}  // namespace

Status unpack_archive(std::span<const std::uint8_t> payload, std::string_view dest, ExtractTarget& target,
                      unsigned workers) {
    try {
        return unpack(payload, dest, target, workers);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace zelvar
