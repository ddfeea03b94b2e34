/* vorn-floor: the floor that Orvane's conversion is measured against.
 *
 *   vorn-floor FILE.mprt...
 *
 * A conforming converter with nothing more than the work itself: for each
 * file it reads the whole input into memory, checks it (magic, every entry
 * present, every name UTF-8), sizes the records from the names, then creates
 * NAME_map.vorn beside it and streams the same bytes as Orvane through one
 * 8192-byte buffer, filled to its last byte before each write, on one thread.
 * It builds no tree: each record is written as its entry is reached. The
 * rotations come from Orvane's own code (floor_rotation.h), so that the
 * output is Orvane's byte for byte. Plain open, read, write and close; the
 * output is created only once the input is known to be good. The durable work
 * is Orvane's for new outputs: writeback of each output is started every
 * 8 MiB and once more before it is closed, and at the end of the batch each
 * file system that received an output is synced once (syncfs), which puts
 * the contents and the folders' new names on the disk. Exits with 1 if any
 * file failed, after trying every file. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_rotation.h"

enum { kBufferSize = 8192, kEntryTail = 28 };
static const uint64_t kWritebackStep = (uint64_t)8 << 20;

static const uint64_t kFirstHash = 0x534F54414B4C4546ull; /* "FELKATOS" */

/* Whether s[0..n) is UTF-8: no overlong forms, surrogates or code points
 * beyond U+10FFFF, no cut sequence. */
static int valid_utf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return 0;
    }
    if (n - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    i += len;
  }
  return 1;
}

static uint32_t load_u32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static float load_f32(const unsigned char* p) {
  const uint32_t bits = load_u32(p);
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

/* The output: one buffer in front of one file descriptor. */
struct Out {
  int fd;
  int failed;
  size_t used;
  uint64_t written;      /* bytes handed to the file */
  uint64_t written_back; /* of which writeback has been started */
  unsigned char buffer[kBufferSize];
};

/* Starts writeback of what was written since the last start. */
static void start_writeback(struct Out* out) {
  (void)sync_file_range(out->fd, (off_t)out->written_back, (off_t)(out->written - out->written_back),
                        SYNC_FILE_RANGE_WRITE);
  out->written_back = out->written;
}

static void write_buffer(struct Out* out) {
  size_t done = 0;
  while (done < out->used && !out->failed) {
    const ssize_t n = write(out->fd, out->buffer + done, out->used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out->failed = 1;
    } else {
      done += (size_t)n;
      out->written += (uint64_t)n;
      if (out->written - out->written_back >= kWritebackStep) start_writeback(out);
    }
  }
  out->used = 0;
}

static void put_slow(struct Out* out, const unsigned char* p, size_t n) {
  while (n > 0) {
    size_t room = kBufferSize - out->used;
    if (room > n) room = n;
    memcpy(out->buffer + out->used, p, room);
    out->used += room;
    p += room;
    n -= room;
    if (out->used == kBufferSize) write_buffer(out);
  }
}

static inline void put(struct Out* out, const void* bytes, size_t n) {
  if (n < kBufferSize - out->used) {
    memcpy(out->buffer + out->used, bytes, n);
    out->used += n;
  } else {
    put_slow(out, bytes, n);
  }
}

/* Little-endian stores into a record being assembled. */
static unsigned char* store_u16(unsigned char* p, uint16_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  return p + 2;
}

static unsigned char* store_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
  return p + 4;
}

static unsigned char* store_u64(unsigned char* p, uint64_t v) {
  return store_u32(store_u32(p, (uint32_t)v), (uint32_t)(v >> 32));
}

static unsigned char* store_f32s(unsigned char* p, const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    memcpy(&bits, &v[i], sizeof bits);
    p = store_u32(p, bits);
  }
  return p;
}

static unsigned char* store_node(unsigned char* p, const char id[4], uint32_t size, uint64_t hash,
                                 uint32_t properties, uint32_t children) {
  memcpy(p, id, 4);
  return store_u32(store_u32(store_u64(store_u32(p + 4, size), hash), properties), children);
}

/* A property's header and its name of one or two letters. */
static unsigned char* store_property(unsigned char* p, uint16_t type, const char* name, uint32_t count) {
  const size_t length = strlen(name);
  p = store_u32(store_u16(store_u16(p, type), (uint16_t)length), count);
  for (size_t i = 0; i < length; ++i) *p++ = (unsigned char)name[i];
  return p;
}

/* The bytes of an inst record beyond its file child: its header and its
 * p (v3), r (v4), s (v3) and rf (l) properties. */
enum { kInstOwnSize = 24 + (8 + 1 + 12) + (8 + 1 + 16) + (8 + 1 + 12) + (8 + 2 + 8) };
static const char kSuffix[] = "_LOD0.vorn";

/* The size of the file record of a name of n bytes: header, then property p
 * holding name/name_LOD0.vorn and its 0x00. */
static uint64_t file_record_size(size_t n) { return 24 + 8 + 1 + (2 * (uint64_t)n + 1 + strlen(kSuffix)) + 1; }

static int fail(const char* path, const char* what) {
  fprintf(stderr, "vorn-floor: %s: %s\n", path, what);
  return 1;
}

static int read_whole(const char* path, unsigned char** data, size_t* size) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return fail(path, strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail(path, strerror(errno));
  }
  /* One byte more than the file holds, so that the end shows without a
   * second buffer; a file that grows meanwhile is read whole all the same. */
  size_t capacity = (size_t)st.st_size + 1;
  unsigned char* bytes = malloc(capacity);
  size_t used = 0;
  for (;;) {
    if (!bytes) {
      close(fd);
      return fail(path, "out of memory");
    }
    if (used == capacity) {
      unsigned char* bigger = realloc(bytes, capacity * 2);
      if (!bigger) free(bytes);
      bytes = bigger;
      capacity *= 2;
      continue;
    }
    const ssize_t n = read(fd, bytes + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      free(bytes);
      return fail(path, strerror(saved));
    }
    if (n == 0) break;
    used += (size_t)n;
  }
  close(fd);
  *data = bytes;
  *size = used;
  return 0;
}

static int convert(const char* path) {
  unsigned char* data;
  size_t size;
  if (read_whole(path, &data, &size) != 0) return 1;

  /* Check every entry and size the root's record. */
  int bad = size < 12 || memcmp(data, "mprt", 4) != 0;
  const uint32_t count = bad ? 0 : load_u32(data + 8);
  uint64_t root_size = 24;
  size_t at = 12;
  for (uint32_t i = 0; i < count && !bad; ++i) {
    const unsigned char* zero = memchr(data + at, 0, size - at);
    if (!zero) {
      bad = 1;
      break;
    }
    const size_t n = (size_t)(zero - (data + at));
    if (!valid_utf8(data + at, n) || size - at - n - 1 < kEntryTail) {
      bad = 1;
      break;
    }
    root_size += kInstOwnSize + file_record_size(n);
    at += n + 1 + kEntryTail;
  }
  if (bad) {
    free(data);
    return fail(path, "not a valid MPRT file");
  }

  /* NAME.mprt -> NAME_map.vorn */
  const size_t path_length = strlen(path);
  const size_t stem = path_length >= 5 && strcmp(path + path_length - 5, ".mprt") == 0 ? path_length - 5 : path_length;
  char* output = malloc(stem + sizeof "_map.vorn");
  if (!output) {
    free(data);
    return fail(path, "out of memory");
  }
  memcpy(output, path, stem);
  memcpy(output + stem, "_map.vorn", sizeof "_map.vorn");

  static struct Out out;
  out.used = 0;
  out.failed = 0;
  out.written = 0;
  out.written_back = 0;
  out.fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out.fd < 0) {
    free(data);
    const int result = fail(output, strerror(errno));
    free(output);
    return result;
  }

  unsigned char record[200];
  unsigned char* p = record;
  memcpy(p, "vorn", 4);
  p = store_u32(store_u32(store_u32(p + 4, 1), 1), 0);
  p = store_node(p, "root", (uint32_t)root_size, kFirstHash, 0, count);
  put(&out, record, (size_t)(p - record));
  at = 12;
  for (uint32_t i = 0; i < count && !out.failed; ++i) {
    const unsigned char* name = data + at;
    const size_t n = strlen((const char*)name);
    const unsigned char* tail = name + n + 1;
    at += n + 1 + kEntryTail;
    const uint64_t inst_hash = kFirstHash + 1 + 2 * (uint64_t)i;
    const uint64_t file_size = file_record_size(n);

    float position[3], scale[3], rotation[4];
    for (size_t k = 0; k < 3; ++k) position[k] = load_f32(tail + 4 * k);
    floor_rotation(load_f32(tail + 12), load_f32(tail + 16), load_f32(tail + 20), rotation);
    scale[0] = scale[1] = scale[2] = load_f32(tail + 24);

    /* Everything up to the model path in one piece, then the path. */
    p = store_node(record, "inst", (uint32_t)(kInstOwnSize + file_size), inst_hash, 4, 1);
    p = store_f32s(store_property(p, 0x7633, "p", 1), position, 3);
    p = store_f32s(store_property(p, 0x7634, "r", 1), rotation, 4);
    p = store_f32s(store_property(p, 0x7633, "s", 1), scale, 3);
    p = store_u64(store_property(p, 0x6C, "rf", 1), inst_hash + 1);
    p = store_node(p, "file", (uint32_t)file_size, inst_hash + 1, 1, 0);
    p = store_property(p, 0x73, "p", 1);
    put(&out, record, (size_t)(p - record));
    put(&out, name, n);
    put(&out, "/", 1);
    put(&out, name, n);
    put(&out, kSuffix, sizeof kSuffix); /* with its 0x00 */
  }
  write_buffer(&out);
  if (!out.failed) start_writeback(&out);
  const int close_failed = close(out.fd) != 0;
  free(data);
  const int result = out.failed || close_failed ? fail(output, "write failed") : 0;
  free(output);
  return result;
}

/* The folder part of `path`: everything before its last slash, "." for a
 * bare name, "/" for a file in the root. */
static char* folder_of(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return strdup(".");
  const size_t n = slash == path ? 1 : (size_t)(slash - path);
  char* folder = malloc(n + 1);
  if (folder) {
    memcpy(folder, path, n);
    folder[n] = 0;
  }
  return folder;
}

static int compare_text(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

/* Syncs, once each, the file systems of the distinct folders of `folders`;
 * frees them. */
static int sync_file_systems(char** folders, size_t count) {
  int status = 0;
  dev_t* synced = malloc(sizeof *synced * (count ? count : 1));
  size_t devices = 0;
  qsort(folders, count, sizeof *folders, compare_text);
  for (size_t i = 0; i < count && synced; ++i) {
    if (i > 0 && strcmp(folders[i], folders[i - 1]) == 0) continue;
    const int fd = open(folders[i], O_RDONLY | O_DIRECTORY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      status |= fail(folders[i], strerror(errno));
    } else {
      size_t k = 0;
      while (k < devices && synced[k] != st.st_dev) ++k;
      if (k == devices) {
        if (syncfs(fd) != 0) status |= fail(folders[i], strerror(errno));
        else synced[devices++] = st.st_dev;
      }
    }
    if (fd >= 0) close(fd);
  }
  if (!synced) status |= fail("vorn-floor", "out of memory");
  free(synced);
  for (size_t i = 0; i < count; ++i) free(folders[i]);
  return status;
}

int main(int argc, char** argv) {
  int status = 0;
  char** folders = malloc(sizeof *folders * (size_t)(argc > 1 ? argc - 1 : 1));
  if (!folders) return fail("vorn-floor", "out of memory");
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const int failed = convert(argv[i]);
    status |= failed;
    if (failed) continue;
    char* folder = folder_of(argv[i]);
    if (!folder) {
      // The folders taken so far are still synced and given back.
      status |= fail(argv[i], "out of memory");
      break;
    }
    folders[count++] = folder;
  }
  status |= sync_file_systems(folders, count);
  free(folders);
  return status;
}
