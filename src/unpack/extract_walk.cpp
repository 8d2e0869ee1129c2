#include "unpack/extract_walk.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/win_path.h"
#include "unpack/extract_plan.h"
#include "unpack/zip_reader.h"

namespace zelvar {
namespace {

// Each worker's copy buffer: fixed, so memory does not grow with an entry's size.
constexpr std::size_t COPY_BUFFER_BYTES = 256 * 1024;
constexpr unsigned MAX_WORKERS = 16;
constexpr std::size_t NO_END = std::numeric_limits<std::size_t>::max();
// Room left on the volume beyond the declared sizes before entries are written side by side
// (folders, the file system's own records, and the copy buffers in flight).
constexpr std::uint64_t FREE_SPACE_MARGIN = 64ull << 20;

Error total_exceeded() {
    return Error::message("payload decompressed total exceeded MAX_TOTAL_BYTES (" + std::to_string(MAX_TOTAL_BYTES) +
                          " bytes); aborting");
}

// How one attempt at a file entry ended.
struct Attempt {
    enum class Kind {
        done,         // every byte written
        archive,      // the archive's own fault (reading, the size limit): the same on every attempt
        system,       // the system refused a folder, the file or a write: it may pass once nothing runs ahead
        taken_back,   // an earlier entry needed the room; the file is gone and the entry waits its turn
        stopped,      // an earlier entry ends the walk
    };
    Kind kind = Kind::done;
    std::optional<Error> error{};
    std::uint64_t bytes = 0;
};

// Writes the planned entries with one or more workers, each with a reader of its own over the
// payload, and gives the result of the walk entry after entry: the first entry (by index) that
// fails names the error, and the limits count the bytes in entry order.
//
// Side by side (`parallel`) only while that cannot write more than the walk would: a worker
// whose entry is not the lowest unfinished one writes no more than the central directory
// declares for it, and otherwise waits for its turn. When the lowest entry goes past its own
// declared size, or the system refuses it something, every entry after it is taken back (its
// file removed, to be written again later) and the rest runs one entry at a time, on the room
// the walk alone would have used. So no more than MAX_TOTAL_BYTES plus one file are ever on
// disk, and a full disk fails the same entry with the same error as the walk.
class Unpacker {
public:
    Unpacker(const ExtractPlan& plan, ExtractTarget& target, bool parallel)
        : plan_(plan), target_(target), entries_(plan.entries.size()), parallel_(parallel) {}

    void work(zip* archive, std::span<char> buffer) {
        while (auto i = claim()) {
            try {
                run_entry(archive, *i, buffer);
            } catch (const std::bad_alloc&) {
                finish(*i, {Attempt::Kind::archive, Error::message("out of memory")});
            }
        }
    }

    // The walk's result; removes what entries past the failing one left behind.
    Status result(const std::vector<NeededFolder>& folders) {
        if (end_ != NO_END) {
            remove_past(end_, folders);
            return fail(*entries_[end_].error);
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].phase != Phase::done)
                return fail("unpacking stopped before entry " + std::to_string(i));
        if (plan_.refusal) return fail(*plan_.refusal);
        return {};
    }

private:
    enum class Phase { pending, active, taken_back, done, failed, stopped };
    struct Entry {
        Phase phase = Phase::pending;
        bool file_created = false;
        std::uint64_t bytes = 0;
        std::optional<Error> error;
    };
    enum class Turn { write, taken_back, stopped };

    // The next entry in order, if this worker may take it: one at a time only on the lowest.
    std::optional<std::size_t> claim() {
        std::lock_guard lock(mutex_);
        if (next_ >= entries_.size() || next_ > end_ || (!parallel_ && next_ != lowest_)) return std::nullopt;
        entries_[next_].phase = Phase::active;
        return next_++;
    }

    void run_entry(zip* archive, std::size_t i, std::span<char> buffer) {
        const PlannedEntry& e = plan_.entries[i];
        if (e.kind == PlannedEntry::Kind::skipped) return finish(i, {});
        if (e.kind == PlannedEntry::Kind::folder) {
            (void)target_.make_folders(e.target_path);
            return finish(i, {});
        }
        for (;;) {
            Attempt attempt = copy_file(archive, i, buffer);
            if (attempt.kind == Attempt::Kind::system) {
                // Entries written ahead may have taken the room: try again once they are gone.
                const Turn turn = wait_for_turn(i, [] { return false; });
                if (turn == Turn::write && take_back_after(i)) continue;
                if (turn == Turn::taken_back) attempt = {Attempt::Kind::taken_back};
                if (turn == Turn::stopped) attempt = {Attempt::Kind::stopped};
            }
            return finish(i, std::move(attempt));
        }
    }

    Attempt copy_file(zip* archive, std::size_t i, std::span<char> buffer) {
        const PlannedEntry& e = plan_.entries[i];
        auto entry = open_zip_entry(archive, i);
        if (!entry) return {Attempt::Kind::archive, std::move(entry.error())};
        if (auto parent = path_parent(e.target_path); parent && !parent->empty()) {
            if (auto made = target_.make_folders(*parent); !made)
                return {Attempt::Kind::system, std::move(made.error()).context("mkdir -p " + *parent)};
        }
        auto file = target_.create_file(e.target_path);
        if (!file) return {Attempt::Kind::system, std::move(file.error()).context("create " + e.target_path)};
        {
            std::lock_guard lock(mutex_);
            entries_[i].file_created = true;
        }

        // At most MAX_FILE_BYTES + 1 bytes: one more than a file may hold shows it is too big.
        constexpr std::uint64_t limit = MAX_FILE_BYTES + 1;
        std::uint64_t copied = 0;
        while (copied < limit) {
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
            auto n = read_zip_entry(entry->get(), buffer.first(want));
            if (!n) return {Attempt::Kind::archive, std::move(n.error()).context("copy zip entry to disk")};
            if (*n == 0) break;
            const std::uint64_t after = copied + *n;
            const Turn turn = wait_for_turn(i, [&] { return after <= e.declared_size; });
            if (turn == Turn::taken_back) {
                (*file)->delete_on_close();
                return {Attempt::Kind::taken_back};
            }
            if (turn == Turn::stopped) return {Attempt::Kind::stopped};
            if (after > e.declared_size) take_back_after(i);  // the lowest entry runs past its claim
            if (auto w = (*file)->write(buffer.data(), *n); !w)
                return {Attempt::Kind::system, std::move(w.error()).context("copy zip entry to disk")};
            copied = after;
        }
        if (copied > MAX_FILE_BYTES) {
            (*file)->delete_on_close();
            return {Attempt::Kind::archive,
                    Error::message("payload entry " + e.target_path + " exceeds MAX_FILE_BYTES (" +
                                   std::to_string(MAX_FILE_BYTES) + " bytes); refusing to extract")};
        }
        return {Attempt::Kind::done, std::nullopt, copied};
    }

    // Waits until entry i may go on: at once while `ahead_allowed` holds, otherwise once it is
    // the lowest unfinished entry. The lowest never waits, so the walk always moves.
    template <class Allowed>
    Turn wait_for_turn(std::size_t i, Allowed ahead_allowed) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_[i].phase == Phase::taken_back) return Turn::taken_back;
            if (i > end_) return Turn::stopped;
            if (i == lowest_ || (parallel_ && ahead_allowed())) return Turn::write;
            changed_.wait(lock);
        }
    }

    // From here on one entry at a time, after entry i: the files of every later entry are
    // removed and those entries start again in their turn. Waits until the workers on them have
    // let go. True when anything was taken back.
    bool take_back_after(std::size_t i) {
        std::unique_lock lock(mutex_);
        if (!parallel_ && next_ == i + 1) return false;  // nothing runs ahead
        parallel_ = false;
        end_ = NO_END;  // the failures found ahead are found again in their turn
        bool any = false;
        for (std::size_t j = i + 1; j < next_; ++j) {
            Entry& later = entries_[j];
            any = true;
            if (later.phase == Phase::active) {
                later.phase = Phase::taken_back;
                continue;
            }
            if (later.file_created) target_.remove_file(plan_.entries[j].target_path);
            later = Entry{};
        }
        next_ = i + 1;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return std::none_of(entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries_.end(),
                                [](const Entry& e) { return e.phase == Phase::taken_back; });
        });
        return any;
    }

    void finish(std::size_t i, Attempt attempt) {
        std::lock_guard lock(mutex_);
        Entry& entry = entries_[i];
        if (entry.phase == Phase::taken_back || attempt.kind == Attempt::Kind::taken_back) {
            // Closed already; a file that was finished before it was taken back goes now.
            if (entry.file_created) target_.remove_file(plan_.entries[i].target_path);
            entry = Entry{};
        } else if (attempt.kind == Attempt::Kind::stopped) {
            entry.phase = Phase::stopped;
        } else if (attempt.kind == Attempt::Kind::done) {
            entry.phase = Phase::done;
            entry.bytes = attempt.bytes;
        } else {
            entry.phase = Phase::failed;
            entry.error = std::move(attempt.error);
            end_at(i);
        }
        advance_lowest();
        changed_.notify_all();
    }

    // The lowest unfinished entry moves past finished ones, adding their bytes in entry order.
    void advance_lowest() {
        while (lowest_ < entries_.size() && lowest_ <= end_ && entries_[lowest_].phase == Phase::done) {
            total_ = saturating_add(total_, entries_[lowest_].bytes);
            if (total_ > MAX_TOTAL_BYTES) {
                entries_[lowest_].phase = Phase::failed;
                entries_[lowest_].error = total_exceeded();
                end_at(lowest_);
                return;
            }
            ++lowest_;
        }
    }

    void end_at(std::size_t i) { end_ = std::min(end_, i); }

    // The files and folders that only entries after `end` asked for; deepest folders first.
    void remove_past(std::size_t end, const std::vector<NeededFolder>& folders) {
        for (std::size_t i = end + 1; i < entries_.size(); ++i)
            if (entries_[i].file_created) target_.remove_file(plan_.entries[i].target_path);
        std::vector<const NeededFolder*> later;
        for (const auto& f : folders)
            if (f.first_entry > end) later.push_back(&f);
        std::sort(later.begin(), later.end(), [](auto* a, auto* b) { return a->path.size() > b->path.size(); });
        for (const auto* f : later) target_.remove_empty_folder(f->path);
    }

    const ExtractPlan& plan_;
    ExtractTarget& target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    bool parallel_;
    std::size_t next_ = 0;       // the next entry to claim
    std::size_t lowest_ = 0;     // the lowest entry not yet finished
    std::size_t end_ = NO_END;   // the walk ends at this entry (it failed, or the total passed there)
    std::uint64_t total_ = 0;    // bytes of the entries before lowest_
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

// Entries may be written side by side when what the central directory declares stays inside
// the limits and fits on the volume; otherwise one at a time, as the limits are met.
bool declared_sizes_allow_parallel(const ExtractPlan& plan, ExtractTarget& target, std::string_view dest) {
    std::uint64_t total = 0;
    for (const auto& e : plan.entries) {
        if (e.kind != PlannedEntry::Kind::file) continue;
        if (e.declared_size > MAX_FILE_BYTES) return false;
        total = saturating_add(total, e.declared_size);
    }
    if (total > MAX_TOTAL_BYTES) return false;
    auto free = target.free_bytes(std::string(dest));
    return free && *free >= total + FREE_SPACE_MARGIN;
}

Status unpack(std::span<const std::uint8_t> payload, std::string_view dest, ExtractTarget& target, unsigned asked) {
    auto archive = open_zip_archive(payload);
    if (!archive) return fail(std::move(archive.error()));
    auto plan = plan_extraction(archive->get(), payload, dest);
    if (!plan) return fail(std::move(plan.error()));

    // Entries that could reach one another's paths go one at a time, in order.
    auto folders = independent_layout(*plan, dest);
    unsigned wanted = folders ? workers_for(*plan, asked) : 1;
    if (wanted > 1 && !declared_sizes_allow_parallel(*plan, target, dest)) wanted = 1;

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
    std::vector<NeededFolder> made;
    if (!helpers.empty()) {
        // Every folder first, in entry order and spelled as the first entry that needs it, so
        // that no two workers race to create one folder under two spellings.
        made = std::move(*folders);
        for (const auto& f : made) (void)target.make_folders(f.path);
    }
    Unpacker unpacker(*plan, target, !helpers.empty());
    std::vector<char> buffer(COPY_BUFFER_BYTES);
    {
        JoinedThreads threads;
        for (auto& h : helpers)
            if (!threads.start([&unpacker, &h] { unpacker.work(h.archive.get(), h.buffer); })) break;
        unpacker.work(archive->get(), buffer);
    }
    return unpacker.result(made);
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
