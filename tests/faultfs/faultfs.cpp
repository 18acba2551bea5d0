// faultfs: a FUSE file system holding one file, a read-only view of a disk image, whose reads
// fail with EIO wherever they touch one of the byte ranges named on the command line. It stands
// for a damaged disk in end-to-end tests of quillfern-cli, which reads the file as any image.
//
//   qf-faultfs IMAGE RANGES MOUNTPOINT [FUSE OPTIONS...]
//
// RANGES is "none" or a comma-separated list of OFFSET+LENGTH in bytes ("1048576+512,4096+8192");
// the file appears as MOUNTPOINT/NAME, NAME being the image's own file name. Mount it with
// -f to keep it in the foreground; fusermount3 -u MOUNTPOINT ends it.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct range {
  uint64_t start, length;
};

int image_fd = -1;
off_t image_size;
std::string file_name;
std::vector<range> ranges;

bool parse_ranges(const char* text) {
  if (std::strcmp(text, "none") == 0) return true;
  for (const char* p = text; *p;) {
    char* end;
    const uint64_t start = std::strtoull(p, &end, 0);
    if (*end != '+') return false;
    const uint64_t length = std::strtoull(end + 1, &end, 0);
    if (*end != ',' && *end != '\0') return false;
    ranges.push_back({start, length});
    p = *end ? end + 1 : end;
  }
  return true;
}

// Whether [offset, offset + length) touches a failing range.
bool touches_fault(uint64_t offset, uint64_t length) {
  for (const range& r : ranges)
    if (length > 0 && r.length > 0 && offset < r.start + r.length && r.start < offset + length)
      return true;
  return false;
}

bool is_file(const char* path) {
  return path[0] == '/' && file_name == path + 1;
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  *st = {};
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (!is_file(path)) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = image_size;
  return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
               struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, file_name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int fs_open(const char* path, struct fuse_file_info* fi) {
  if (!is_file(path)) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  // Every read must reach us, so that a failing range fails every time it is read.
  fi->direct_io = 1;
  return 0;
}

int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)fi;
  if (!is_file(path)) return -ENOENT;
  if (offset >= image_size) return 0;
  if (static_cast<off_t>(size) > image_size - offset)
    size = static_cast<size_t>(image_size - offset);
  if (touches_fault(static_cast<uint64_t>(offset), size)) return -EIO;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(image_fd, buf + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

fuse_operations Operations() {
  fuse_operations o{};
  o.getattr = fs_getattr;
  o.readdir = fs_readdir;
  o.open = fs_open;
  o.read = fs_read;
  return o;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IMAGE RANGES MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
    return 2;
  }
  image_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (image_fd < 0 || fstat(image_fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  image_size = st.st_size;
  const char* slash = std::strrchr(argv[1], '/');
  file_name = slash ? slash + 1 : argv[1];
  if (!parse_ranges(argv[2])) {
    std::fprintf(stderr, "%s: RANGES is none or OFFSET+LENGTH[,OFFSET+LENGTH...], not %s\n",
                 argv[0], argv[2]);
    return 2;
  }
  // FUSE sees the program name, the mount point and its own options.
  std::vector<char*> fuse_argv{argv[0]};
  for (int i = 3; i < argc; ++i) fuse_argv.push_back(argv[i]);
  const fuse_operations operations = Operations();
  const int status =
      fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &operations, nullptr);
  close(image_fd);
  return status;
}
