/*
 * Copies a directory tree into a directory it creates, and compares each file with its source
 * right after copying it. The source is listed completely first; the list is then worked through
 * in order, with a directory ahead of its contents. The first failure ends the copy with -1 and a
 * sentence in `problem`, and what was already written stays in place. Messages built from errno
 * must be made before another call can change it.
 */
#include "install/inst_copy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vrx::install {
namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;

struct Entry {
    fs::path rel;  // relative to the tree's top
    bool dir;
    // The mode as stat gives it, file type included. copy_file keeps the permission bits and adds
    // owner write, so a 0444 source asks for 0644 before the umask applies.
    mode_t mode;
};

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd >= 0) ::close(fd); }
    // Closing reports write errors the kernel kept back, so it is checked.
    int close()
    {
        int r = ::close(fd);
        // Marks the descriptor as gone, so the destructor does not close it again.
        fd = -1;
        return r;
    }
};

std::string why(const std::string& what, const fs::path& p)
{
    return what + " " + p.string() + ": " + std::strerror(errno);
}

// The whole tree, listed before anything is written: a target placed inside
// the source then cannot be copied into itself.
int list_tree(const fs::path& top, const fs::path& rel, std::vector<std::pair<dev_t, ino_t>>& up,
              std::vector<Entry>& out, std::string& problem)
{
    const fs::path dir = rel.empty() ? top : top / rel;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        problem = why("cannot read directory", dir);
        return -1;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the work in between may set it.
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    // Saved because closedir may change errno; it is put back below for the message.
    int read_errno = errno;
    closedir(d);
    if (read_errno != 0) {
        errno = read_errno;
        problem = why("cannot read directory", dir);
        return -1;
    }
    // Directory order depends on the file system; sorting makes the order of copying repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const fs::path r = rel / n;
        const fs::path p = top / r;
        struct stat st;
        // stat follows symbolic links, so a linked file or directory is copied as its contents,
        // not as a link.
        if (stat(p.c_str(), &st) != 0) {
            problem = why("cannot read", p);
            return -1;
        }
        if (S_ISDIR(st.st_mode)) {
            // Device and inode together identify a directory under whatever name it is reached.
            // `up` holds only the chain from the top to here, so a directory linked twice side by
            // side is copied twice, while a link to one of its own ancestors is refused instead of
            // recursing without end.
            auto id = std::make_pair(st.st_dev, st.st_ino);
            if (std::find(up.begin(), up.end(), id) != up.end()) {
                problem = "cannot copy " + p.string() + ": it links back to a directory above it";
                return -1;
            }
            // Entered before its contents are listed, so that copy_tree creates the directory
            // before anything inside it.
            out.push_back({r, true, st.st_mode});
            up.push_back(id);
            int rc = list_tree(top, r, up, out, problem);
            up.pop_back();
            if (rc != 0) return rc;
        } else if (S_ISREG(st.st_mode)) {
            out.push_back({r, false, st.st_mode});
        } else {
            problem = "cannot copy " + p.string() + ": not a file or a directory";
            return -1;
        }
    }
    return 0;
}

// Reads until `buf` is full or the file ends; -1 on a read error.
ssize_t read_full(int fd, char* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // A count below `len` therefore means the end of the file, not just a short read.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

int write_full(int fd, const char* buf, size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, buf, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int copy_file(const fs::path& src, const fs::path& dst, mode_t mode, std::string& problem)
{
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        problem = why("cannot read", src);
        return -1;
    }
    // Like XCOPY, the copy is writable whatever the source's read-only state.
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  (mode & 0777) | S_IWUSR));
    // O_EXCL makes the open fail if the target already exists, so nothing is overwritten.
    if (out.fd < 0) {
        problem = why("cannot create", dst);
        return -1;
    }
    std::vector<char> buf(kChunk);
    for (;;) {
        ssize_t n = read_full(in.fd, buf.data(), buf.size());
        if (n < 0) {
            problem = why("cannot read", src);
            return -1;
        }
        // A file of 100000 bytes arrives as 65536, then 34464, then 0, which ends the loop. An
        // empty file is created and left empty.
        if (n == 0) break;
        if (write_full(out.fd, buf.data(), static_cast<size_t>(n)) != 0) {
            problem = why("cannot write", dst);
            return -1;
        }
    }
    if (out.close() != 0) {
        problem = why("cannot write", dst);
        return -1;
    }
    return 0;
}

int verify_file(const fs::path& src, const fs::path& dst, std::string& problem)
{
    Fd a(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (a.fd < 0) {
        problem = why("cannot read", src);
        return -1;
    }
    Fd b(::open(dst.c_str(), O_RDONLY | O_CLOEXEC));
    if (b.fd < 0) {
        problem = why("cannot read back", dst);
        return -1;
    }
    std::vector<char> x(kChunk), y(kChunk);
    for (;;) {
        ssize_t n = read_full(a.fd, x.data(), x.size());
        if (n < 0) {
            problem = why("cannot read", src);
            return -1;
        }
        ssize_t m = read_full(b.fd, y.data(), y.size());
        if (m < 0) {
            problem = why("cannot read back", dst);
            return -1;
        }
        // The counts are compared first, so a copy of another length is caught and memcmp looks
        // only at bytes read from both files.
        if (n != m || std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) {
            problem = "verify failed: " + dst.string() + " differs from " + src.string();
            return -1;
        }
        // Both counts are 0 here, so the files ended together with no difference found.
        if (n == 0) return 0;
    }
}

}  // namespace

int copy_tree(const fs::path& from, const fs::path& to, std::string& problem)
{
    struct stat st;
    if (stat(from.c_str(), &st) != 0) {
        problem = why("cannot read", from);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = "cannot copy " + from.string() + ": not a directory";
        return -1;
    }
    std::vector<Entry> entries;
    // Starts with the top directory itself, so a link back to it is caught as well.
    std::vector<std::pair<dev_t, ino_t>> up{{st.st_dev, st.st_ino}};
    if (list_tree(from, {}, up, entries, problem) != 0) return -1;

    // Fails if the target exists or its parent does not, so a tree is never merged into an older
    // one. Directory modes come from 0777 and the umask, not from the source.
    if (mkdir(to.c_str(), 0777) != 0) {
        problem = why("cannot create", to);
        return -1;
    }
    for (const Entry& e : entries) {
        const fs::path dst = to / e.rel;
        if (e.dir) {
            if (mkdir(dst.c_str(), 0777) != 0) {
                problem = why("cannot create", dst);
                return -1;
            }
        } else {
            const fs::path src = from / e.rel;
            if (copy_file(src, dst, e.mode, problem) != 0) return -1;
            // copy_file has closed the target by now, so it is opened afresh and read back.
            if (verify_file(src, dst, problem) != 0) return -1;
        }
    }
    return 0;
}

}  // namespace vrx::install
