"""A small, independent reader of FAT12/16/32 images for the recovery workloads.

The workload maker asks it, before every deletion and before a quick format, which clusters each
live file occupies, so that the score can tell afterwards whether all of a lost file's data is
still on the volume. It is written from the on-disk layout alone and shares nothing with the
program it measures, so that the two cannot be wrong in the same way.
"""

import hashlib
import struct


class Volume:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        b = self.data
        self.bytes_per_sector = struct.unpack_from("<H", b, 11)[0]
        self.sectors_per_cluster = b[13]
        reserved = struct.unpack_from("<H", b, 14)[0]
        self.fats = b[16]
        self.root_entries = struct.unpack_from("<H", b, 17)[0]
        total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
        fat_sectors = struct.unpack_from("<H", b, 22)[0] or struct.unpack_from("<I", b, 36)[0]
        root_sectors = (self.root_entries * 32 + self.bytes_per_sector - 1) // self.bytes_per_sector
        self.fat_offset = reserved * self.bytes_per_sector
        self.root_offset = (reserved + self.fats * fat_sectors) * self.bytes_per_sector
        self.root_size = root_sectors * self.bytes_per_sector
        first_data = reserved + self.fats * fat_sectors + root_sectors
        self.data_offset = first_data * self.bytes_per_sector
        self.cluster_size = self.sectors_per_cluster * self.bytes_per_sector
        self.clusters = (total - first_data) // self.sectors_per_cluster
        if self.clusters < 4085:
            self.type = 12
        elif self.clusters < 65525:
            self.type = 16
        else:
            self.type = 32
        self.root_cluster = struct.unpack_from("<I", b, 44)[0] if self.type == 32 else 0

    def geometry(self):
        """What mkfs.fat needs to lay out the same volume again over the same image."""
        return {
            "fat": self.type,
            "sectors_per_cluster": self.sectors_per_cluster,
            "reserved": self.fat_offset // self.bytes_per_sector,
            "fats": self.fats,
            "root_entries": self.root_entries,
        }

    def entry(self, n):
        if self.type == 12:
            at = self.fat_offset + n + n // 2
            v = struct.unpack_from("<H", self.data, at)[0]
            return v >> 4 if n & 1 else v & 0xFFF
        if self.type == 16:
            return struct.unpack_from("<H", self.data, self.fat_offset + 2 * n)[0]
        return struct.unpack_from("<I", self.data, self.fat_offset + 4 * n)[0] & 0x0FFFFFFF

    def end_of_chain(self, v):
        return v >= {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.type]

    def chain(self, start):
        out = []
        c = start
        # Bounded by the cluster count: a looping chain ends the walk instead of hanging it.
        while 2 <= c < self.clusters + 2 and len(out) <= self.clusters:
            out.append(c)
            nxt = self.entry(c)
            if self.end_of_chain(nxt) or nxt < 2:
                break
            c = nxt
        return out

    def cluster_bytes(self, c):
        at = self.data_offset + (c - 2) * self.cluster_size
        return self.data[at : at + self.cluster_size]

    def content(self, clusters, size):
        return b"".join(self.cluster_bytes(c) for c in clusters)[:size]

    def _records(self, start):
        if start == 0 and self.type != 32:
            raw = self.data[self.root_offset : self.root_offset + self.root_size]
        else:
            raw = b"".join(self.cluster_bytes(c) for c in self.chain(start or self.root_cluster))
        for i in range(0, len(raw) - 31, 32):
            yield raw[i : i + 32]

    def files(self):
        """Every live file of the tree: (path, start cluster, size, clusters)."""
        out = []
        seen = set()

        def walk(start, prefix):
            if start in seen:
                return
            seen.add(start)
            long_parts = []
            for r in self._records(start):
                if r[0] == 0:
                    break
                if r[0] == 0xE5:
                    long_parts = []
                    continue
                attr = r[11]
                if attr == 0x0F:
                    if r[0] & 0x40:
                        long_parts = []
                    text = r[1:11] + r[14:26] + r[28:32]
                    long_parts.insert(0, text.decode("utf-16-le", "replace"))
                    continue
                name = "".join(long_parts).split("\0")[0]
                long_parts = []
                if not name:
                    base = r[0:8].decode("cp437").rstrip()
                    ext = r[8:11].decode("cp437").rstrip()
                    name = base + ("." + ext if ext else "")
                if attr & 0x08 or name in (".", ".."):
                    continue
                first = struct.unpack_from("<H", r, 26)[0]
                if self.type == 32:
                    first |= struct.unpack_from("<H", r, 20)[0] << 16
                size = struct.unpack_from("<I", r, 28)[0]
                path = prefix + "/" + name
                if attr & 0x10:
                    walk(first, path)
                else:
                    clusters = self.chain(first) if first else []
                    out.append((path, first, size, clusters))

        walk(0, "")
        return out


def md5(data):
    return hashlib.md5(data).hexdigest()
