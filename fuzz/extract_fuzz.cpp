// ZIP archives through the extraction's walk into a scratch folder. The target stands in
// for Windows: it resolves each path it is given the way the system does ("\" and "/"
// separate, "." and ".." fold away lexically) and aborts when a path lands outside the
// destination or names a file stream (a colon below it). Files keep their first bytes on disk and only count the rest, so the
// 400 MiB and 1 GiB limits are walked for real without filling the disk.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/constants.h"
#include "unpack/extract_walk.h"

namespace {

using namespace zelvar;

constexpr std::string_view DEST = "C:\\Users\\Fuzz\\AppData\\Local\\Zelvar.new-4242";
constexpr std::size_t BYTES_KEPT = 64 * 1024;

std::string g_root;     // host folder standing in for DEST
std::string g_outside;  // a sibling that nothing may touch

[[noreturn]] void escaped(const std::string& path) {
    std::fprintf(stderr, "extraction reached outside the destination: %s\n", path.c_str());
    std::abort();
}

// The components below DEST of a Windows path text, folded as the system folds them.
std::vector<std::string> below_dest(const std::string& path) {
    if (path.compare(0, DEST.size(), DEST) != 0) escaped(path);
    std::vector<std::string> parts;
    std::size_t i = DEST.size();
    while (i <= path.size()) {
        std::size_t end = path.find_first_of("\\/", i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        if (part == "..") {
            if (parts.empty()) escaped(path);
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (i == DEST.size()) escaped(path);  // "Zelvar.new-4242x" is a sibling, not a child
            if (part.find(':') != std::string::npos) {
                std::fprintf(stderr, "extraction named a file stream: %s\n", path.c_str());
                std::abort();
            }
            parts.push_back(part);
        }
        i = end + 1;
    }
    return parts;
}

std::string host_path(const std::string& path) {
    std::string out = g_root;
    for (const auto& p : below_dest(path)) out += "/" + p;
    return out;
}

Error errno_error() { return Error::message(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")"); }

class HostFile final : public ExtractFile {
public:
    HostFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~HostFile() override {
        ::close(fd_);
        if (delete_) ::unlink(path_.c_str());
    }
    Status write(const char* data, std::size_t size) override {
        written_ += size;
        if (kept_ < BYTES_KEPT) {
            std::size_t n = std::min(size, BYTES_KEPT - kept_);
            if (::write(fd_, data, n) != static_cast<ssize_t>(n)) return fail(errno_error());
            kept_ += n;
        }
        if (written_ > MAX_FILE_BYTES + 1) {
            std::fprintf(stderr, "more than MAX_FILE_BYTES + 1 bytes written to %s\n", path_.c_str());
            std::abort();
        }
        return {};
    }
    void delete_on_close() override { delete_ = true; }

private:
    int fd_;
    std::string path_;
    std::size_t kept_ = 0;
    std::uint64_t written_ = 0;
    bool delete_ = false;
};

// A folder that DEST lies in: it exists (the staging folder's parent was just listed), so
// asking for it changes nothing. An entry with an empty name does this: its target is DEST
// itself, whose parent the walk makes before the file create fails on the folder.
bool is_ancestor_of_dest(const std::string& path) {
    std::string p = path;
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    return DEST.starts_with(p) && (p.size() == DEST.size() || DEST[p.size()] == '\\');
}

class HostTarget final : public ExtractTarget {
public:
    Status make_folders(const std::string& path) override {
        if (is_ancestor_of_dest(path)) return {};
        std::string at = g_root;
        for (const auto& p : below_dest(path)) {
            at += "/" + p;
            if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error());
        }
        return {};
    }
    Result<std::unique_ptr<ExtractFile>> create_file(const std::string& path) override {
        std::string host = host_path(path);
        if (host == g_root) { errno = EISDIR; return fail(errno_error()); }
        int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (fd < 0) return fail(errno_error());
        return std::make_unique<HostFile>(fd, host);
    }
    void remove_file(const std::string& path) override { ::unlink(host_path(path).c_str()); }
    void remove_empty_folder(const std::string& path) override {
        if (!is_ancestor_of_dest(path)) ::rmdir(host_path(path).c_str());
    }
    // Files keep only their first bytes, so the volume never runs short.
    std::optional<std::uint64_t> free_bytes(const std::string&) override { return UINT64_MAX; }
};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void empty_root() {
    ::nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    ::mkdir(g_root.c_str(), 0700);
}

bool outside_untouched() {
    struct stat st;
    if (::stat(g_outside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* d = ::opendir(g_outside.c_str());
    if (!d) return false;
    int seen = 0;
    while (auto* e = ::readdir(d)) seen += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
    return seen == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char templ[] = "/tmp/zelvar-extract-fuzz.XXXXXX";
    const char* base = ::mkdtemp(templ);
    if (!base) std::abort();
    g_root = std::string(base) + "/dest";
    g_outside = std::string(base) + "/outside";
    ::mkdir(g_root.c_str(), 0700);
    ::mkdir(g_outside.c_str(), 0700);
    // Removed at exit; a crash leaves it for inspection.
    static std::string keep_base = base;
    std::atexit([] {
        ::nftw(keep_base.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HostTarget target;
    (void)unpack_archive({data, size}, DEST, target);
    if (!outside_untouched()) {
        std::fprintf(stderr, "something appeared beside the destination\n");
        std::abort();
    }
    empty_root();
    return 0;
}
