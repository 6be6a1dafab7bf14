// Drive letters over the Linux mounts, shaped after the Windows drive calls.
//
// The root file system is drive C:, then every other mounted file system in
// the order of the mount table takes the next letter, up to Z:. A file system
// mounted several times (bind mounts) counts once, at its first mount on a
// folder. Disk file systems (ext2/3/4, xfs, btrfs, f2fs, vfat, exfat, ntfs,
// zfs, overlay, ...) are fixed drives, iso9660 and udf CD-ROM drives, network
// file systems remote drives; pseudo file systems (proc, tmpfs, cgroup, ...)
// are no drives. Free space comes from statvfs.
//
// A facts file (win_machine.h, section [Drives]) replaces the whole table.
//
// A path "X:\rest" names rest under the folder that is drive X's root; such
// paths are resolved with Win_ResolveDrivePath.
#pragma once
#include <cstdint>

constexpr uint32_t WIN_DRIVE_UNKNOWN = 0;
constexpr uint32_t WIN_DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t WIN_DRIVE_REMOVABLE = 2;
constexpr uint32_t WIN_DRIVE_FIXED = 3;
constexpr uint32_t WIN_DRIVE_REMOTE = 4;
constexpr uint32_t WIN_DRIVE_CDROM = 5;
constexpr uint32_t WIN_DRIVE_RAMDISK = 6;

// The type of the drive whose root is given ("C:\" or "C:"); WIN_DRIVE_NO_ROOT_DIR
// for a letter without a drive or a text that is no drive root.
uint32_t Win_GetDriveType(const char* root);
// Free bytes for the caller, total bytes and total free bytes of a drive; false without one.
bool Win_GetDiskFreeSpaceEx(const char* root, uint64_t* freeToCaller, uint64_t* totalBytes,
                            uint64_t* totalFree);
// The older query in clusters; counts beyond 32 bits are capped as Windows caps them.
bool Win_GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                          uint32_t* freeClusters, uint32_t* totalClusters);
// The OS path of a path that may start with a drive ("X:\..." or "X:"): the
// drive's root folder, then the rest resolved as Win_ResolvePath resolves it.
// False when the drive has no root folder or the result does not fit.
bool Win_ResolveDrivePath(const char* path, char* out, uint32_t capacity);
// The drive letter of the drive that holds an OS path; 0 when none does.
char Win_GetDriveOfPath(const char* osPath);
