// The file systems mounted on the host, and the drive letters the DOS view
// gives the external ones.
//
// The mount table is read with libmount, a volume's label and UUID come from
// udev's /dev/disk/by-label and by-uuid links, else from libblkid probing the
// device where it is readable. Tests put a table of their own in place of the
// host's (kvr::test::MountTableOverride, platform/test_support.h).
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kvr::volumes {

struct MountedVolume {
  std::string mountPoint;  // host directory
  std::string device;      // the device mounted (or the mount's source), may be empty
  std::string label;       // the file system's label, UTF-8; empty when it has none
  std::string uuid;        // the file system's UUID; empty when unknown
  bool removable = false;  // on a block device the kernel calls removable
};

// The mounted file systems other than pseudo ones (proc, tmpfs, cgroup, ...),
// in the order of the mount table; a later mount on a directory hides an
// earlier one there. Label and UUID are not looked up here.
std::vector<MountedVolume> MountTable();

// What a desktop shows under Devices: a mount below /media, /run/media or
// /mnt, or one of a removable device (never the root).
bool IsExternal(const MountedVolume& volume);

// The external volumes mounted now, with their labels and UUIDs.
std::vector<MountedVolume> ExternalVolumes();

// The file system mounted exactly at directory (symbolic links resolved),
// with its label and UUID; nullopt when none is.
std::optional<MountedVolume> VolumeAt(const std::string& directory);

// Gives the external volumes now mounted the free letters from D: on, in
// drives (host directory per letter, "" for a free one). A volume keeps its
// letter while it stays mounted, and gets it back when it returns (known by
// its UUID, else its label) while the process runs; a volume whose mount
// point a letter maps already gets no second one. New volumes take the lowest
// free letters in the order of their mount points, so the same volumes give
// the same letters in every run.
void AddVolumeDrives(std::array<std::string, 26>& drives);

// True when no file system is mounted at path (absolute, "." and ".."
// resolved) or at a directory on the way to it other than the root, so that
// no volume's directory holds it: the kernel is asked about each directory
// (statx), which costs a call each where the mount table costs loading
// libmount. False when that cannot be told: a test's table is in force, the
// kernel does not say, a directory cannot be looked into.
bool NoVolumeCanHold(const std::string& path);

// Forgets the letters given so far (a test's table starts afresh).
void ForgetVolumeLetters();

// A number that changes whenever AddVolumeDrives may give other letters: the
// kernel signalled a mount or an unmount, or the letters were forgotten. Costs
// one poll. Nullopt when no such signal exists (a test's table), so that a
// caller keeping letters asks afresh every time.
std::optional<unsigned long long> TableGeneration();

}  // namespace kvr::volumes
