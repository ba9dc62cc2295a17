#include "drav_native/services/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace drav_native {

namespace {

constexpr std::size_t kMaxPathBytes = 4095;

// Folders named by the text before each "/" after the first byte; one that already exists is
// fine. A backslash is an ordinary file-name byte here.
bool create_parent_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename is durable only once the folder that holds the name is on disk too.
bool sync_parent_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

bool write_file_atomically(const char* path, std::string_view content) noexcept {
    if (path == nullptr) return false;
    const std::size_t length = ::strnlen(path, kMaxPathBytes + 1);
    if (length == 0 || length > kMaxPathBytes) return false;
    try {
        const std::string target(path, length);
        if (!create_parent_folders(target)) return false;
        const std::string temporary = target + ".tmp." + std::to_string(::getpid());
        if (temporary.size() > kMaxPathBytes) return false;

        // Exclusive, so that whatever already sits on the name (and a link above all) is never
        // written through or removed.
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        const bool written = write_all(fd, content) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        return sync_parent_folder(target);
    } catch (...) {
        return false;  // no memory for a path
    }
}

}  // namespace drav_native
