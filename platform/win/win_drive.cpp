/*
 * Maps drive letters to Linux folders and answers questions about type, free space and paths. The
 * drives come from the facts file when it has any drive entry, otherwise from the mount table; the
 * two are not mixed. The list is rebuilt for each lookup instead of being cached. Most queries go
 * from a letter to its drive and folder, while Win_GetDriveOfPath goes from an OS path back to a
 * letter.
 */
#include "platform/win/win_drive.h"

#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win_file.h"
#include "platform/win/win_machine.h"
#include "platform/win/win_profile.h"

namespace {

struct Drive {
    char m_letter = 0;
    uint32_t m_type = WIN_DRIVE_UNKNOWN;
    std::string m_folder;         // the folder its root is; empty when none
    bool m_hasFreeFact = false;   // a facts drive with a stated free size
    uint64_t m_freeBytes = 0;     // free to the user
    uint64_t m_totalFreeBytes = 0;  // free on the disk, blocks kept for the administrator included
    // Stays 0 for facts drives, so Win_GetDriveOfPath can match those by folder only.
    dev_t m_device = 0;           // real drives
};

bool InList(const char* type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(type, n) == 0) return true;
    return false;
}

// Names must match exactly. A type not listed, such as tmpfs, gets no drive letter.
uint32_t TypeOfFileSystem(const char* type) {
    if (InList(type, {"iso9660", "udf"})) return WIN_DRIVE_CDROM;
    if (InList(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "vfat", "msdos", "exfat",
                      "ntfs", "ntfs3", "fuseblk", "zfs", "bcachefs", "overlay", "nilfs2", "hfsplus"}))
        return WIN_DRIVE_FIXED;
    if (InList(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "ceph", "glusterfs"}))
        return WIN_DRIVE_REMOTE;
    return WIN_DRIVE_UNKNOWN;  // pseudo file systems: no drive
}

// Letters run from C to Z in list order, so at most 24 mounts become drives. An unreadable mount
// table gives an empty list.
std::vector<Drive> RealDrives() {
    struct Mount {
        std::string m_folder;
        uint32_t m_type;
    };
    std::vector<Mount> mounts;
    if (FILE* table = setmntent("/proc/self/mounts", "r")) {
        while (mntent* entry = getmntent(table)) {
            uint32_t type = TypeOfFileSystem(entry->mnt_type);
            if (type == WIN_DRIVE_UNKNOWN) continue;
            Mount m{entry->mnt_dir, type};
            if (m.m_folder == "/")
                mounts.insert(mounts.begin(), m);  // the root file system is always C:
            else
                mounts.push_back(m);
        }
        endmntent(table);
    }
    std::vector<Drive> drives;
    char letter = 'C';
    for (const Mount& m : mounts) {
        if (letter > 'Z') break;
        struct stat st;
        if (stat(m.m_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // files bound in, gone mounts
        bool seen = false;
        // One device gets one letter, so a folder bind-mounted elsewhere does not show up as a
        // second drive. The earliest folder in the list keeps it.
        for (const Drive& d : drives) seen = seen || d.m_device == st.st_dev;
        if (seen) continue;
        Drive d;
        // The letter advances only for accepted mounts, so skipped ones leave no gaps.
        d.m_letter = letter++;
        d.m_type = m.m_type;
        d.m_folder = m.m_folder;
        d.m_device = st.st_dev;
        drives.push_back(d);
    }
    return drives;
}

uint32_t TypeByName(const std::string& name) {
    static const struct {
        const char* m_name;
        uint32_t m_type;
    } kTypes[] = {{"fixed", WIN_DRIVE_FIXED},   {"cdrom", WIN_DRIVE_CDROM},         {"remote", WIN_DRIVE_REMOTE},
                  {"removable", WIN_DRIVE_REMOVABLE}, {"ramdisk", WIN_DRIVE_RAMDISK}};
    for (const auto& t : kTypes)
        if (name == t.m_name) return t.m_type;
    return WIN_DRIVE_UNKNOWN;
}

// The [Drives] table of the facts file; false when it states no drive.
bool FactDrives(std::vector<Drive>* drives) {
    std::string file = Win_MachineFactsFile();
    if (file.empty()) return false;
    bool any = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char key[2] = {letter, 0};
        char text[1024];
        Win_GetPrivateProfileString("Drives", key, "", text, sizeof(text), file.c_str());
        if (text[0] == '\0') continue;
        // Set before the type is checked: an entry with an unknown type adds no drive but still
        // keeps the real mounts from being used.
        any = true;
        std::string line = text;
        // The line reads type, free space, folder. "fixed,500/600,/mnt/game" gives 500 MB free to
        // the user, 600 MB free on the disk and the folder /mnt/game. In "cdrom,,/media/disc" the
        // size is empty, so no free fact is recorded. The folder is everything after the second
        // comma, further commas included.
        size_t comma = line.find(',');
        Drive d;
        d.m_letter = letter;
        d.m_type = TypeByName(line.substr(0, comma));
        if (comma != std::string::npos) {
            size_t second = line.find(',', comma + 1);
            std::string free = line.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1);
            // "<free to the user>[/<free on the disk>]" in MB.
            auto megabytes = [](const std::string& text, bool* given) {
                // strtoull leaves end at the start when there are no digits, which tells a missing
                // number from a stated 0.
                char* end = nullptr;
                unsigned long long mb = std::strtoull(text.c_str(), &end, 10);
                *given = end != text.c_str();
                // Shifting by 20 turns MB into bytes, so 100 becomes 104857600; a value too large
                // for 64 bits is capped instead of wrapping.
                return mb > (UINT64_MAX >> 20) ? UINT64_MAX : uint64_t(mb) << 20;
            };
            const size_t slash = free.find('/');
            d.m_freeBytes = megabytes(free.substr(0, slash), &d.m_hasFreeFact);
            bool totalGiven = false;
            if (slash != std::string::npos) d.m_totalFreeBytes = megabytes(free.substr(slash + 1), &totalGiven);
            // Keeps free on disk at least as large as free to the user: "500" and "500/300" both
            // end up with 500 MB for each.
            if (!totalGiven || d.m_totalFreeBytes < d.m_freeBytes) d.m_totalFreeBytes = d.m_freeBytes;
            if (second != std::string::npos) d.m_folder = line.substr(second + 1);
        }
        if (d.m_type != WIN_DRIVE_UNKNOWN) drives->push_back(d);
    }
    return any;
}

std::vector<Drive> Drives() {
    std::vector<Drive> drives;
    if (FactDrives(&drives)) return drives;
    return RealDrives();
}

// The letter of a drive root text: "X:" optionally followed by one separator.
char LetterOfRoot(const char* root) {
    // The tests run left to right, so no character past the terminator is read. "c:" and "c:\"
    // give 'C', while "c:\games" gives 0.
    if (root == nullptr || root[0] == '\0' || root[1] != ':') return 0;
    char c = root[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return 0;
    if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0')) return 0;
    return c;
}

bool FindDrive(char letter, Drive* out) {
    if (letter == 0) return false;
    for (const Drive& d : Drives()) {
        if (d.m_letter == letter) {
            *out = d;
            return true;
        }
    }
    return false;
}

bool FreeSpace(const Drive& d, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
    // A stated size wins over the real folder, and the total is then set equal to the free space
    // on the disk. A drive with neither size nor folder fails.
    if (d.m_hasFreeFact || d.m_folder.empty()) {
        *freeToCaller = d.m_freeBytes;
        *totalFree = *total = d.m_totalFreeBytes;
        return d.m_hasFreeFact;
    }
    struct statvfs st;
    // f_bavail leaves out the blocks reserved for the superuser and f_bfree includes them. Both
    // count units of f_frsize, not f_bsize.
    if (statvfs(d.m_folder.c_str(), &st) != 0) return false;
    *freeToCaller = uint64_t(st.f_bavail) * st.f_frsize;
    *totalFree = uint64_t(st.f_bfree) * st.f_frsize;
    *total = uint64_t(st.f_blocks) * st.f_frsize;
    return true;
}

}  // namespace

uint32_t Win_GetDriveType(const char* root) {
    Drive d;
    return FindDrive(LetterOfRoot(root), &d) ? d.m_type : WIN_DRIVE_NO_ROOT_DIR;
}

bool Win_GetDiskFreeSpaceEx(const char* root, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree) {
    Drive d;
    uint64_t a = 0, b = 0, c = 0;
    // The results go through locals, so the caller's variables stay untouched on failure, and each
    // output pointer may be null.
    if (!FindDrive(LetterOfRoot(root), &d) || !FreeSpace(d, &a, &b, &c)) return false;
    if (freeToCaller != nullptr) *freeToCaller = a;
    if (totalBytes != nullptr) *totalBytes = b;
    if (totalFree != nullptr) *totalFree = c;
    return true;
}

bool Win_GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                          uint32_t* freeClusters, uint32_t* totalClusters) {
    uint64_t free = 0, total = 0, totalFree = 0;
    if (!Win_GetDiskFreeSpaceEx(root, &free, &total, &totalFree)) return false;
    // The geometry is fixed at 8 sectors of 512 bytes, whatever the file system uses. 10000 bytes
    // make 2 clusters of 4096, the remainder being dropped, and counts beyond 32 bits are capped
    // at 0xFFFFFFFF.
    constexpr uint64_t kCluster = 8 * 512;
    auto clusters = [](uint64_t bytes) { return bytes / kCluster > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes / kCluster); };
    if (sectorsPerCluster != nullptr) *sectorsPerCluster = 8;
    if (bytesPerSector != nullptr) *bytesPerSector = 512;
    if (freeClusters != nullptr) *freeClusters = clusters(free);
    if (totalClusters != nullptr) *totalClusters = clusters(total);
    return true;
}

// Replaces a leading "X:" with the drive's folder and hands the result to Win_ResolvePath; a path
// without a letter goes there unchanged. Separators after the colon are skipped, so "d:saves" and
// "d:\saves" both start at the drive's root. An unknown drive or one without a folder fails and
// leaves out empty.
bool Win_ResolveDrivePath(const char* path, char* out, uint32_t capacity) {
    if (path == nullptr || out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    char letter = path[0] != '\0' && path[1] == ':' ? path[0] : 0;
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return Win_ResolvePath(path, out, capacity);
    Drive d;
    if (!FindDrive(letter, &d) || d.m_folder.empty()) return false;
    std::string full = d.m_folder;
    const char* rest = path + 2;
    while (*rest == '\\' || *rest == '/') ++rest;
    if (*rest != '\0') {
        // The root file system's folder is "/", which already ends in a separator.
        if (full.back() != '/') full += '/';
        full += rest;
    }
    return Win_ResolvePath(full.c_str(), out, capacity);
}

char Win_GetDriveOfPath(const char* osPath) {
    if (osPath == nullptr || osPath[0] == '\0') return 0;
    std::vector<Drive> drives = Drives();
    struct stat st;
    // A path that does not exist yet has no device, but can still be placed by its folder prefix
    // below.
    bool hasDevice = stat(osPath, &st) == 0;
    size_t bestLength = 0;
    char best = 0;
    for (const Drive& d : drives) {
        // A device match settles it at once, even when the path lies outside the drive's listed
        // folder, as with a bind mount.
        if (d.m_device != 0 && hasDevice && d.m_device == st.st_dev) return d.m_letter;
        if (d.m_folder.empty()) continue;
        size_t n = d.m_folder.size();
        // The prefix must end at a path boundary: "/mnt/a" covers "/mnt/a/x" but not "/mnt/ab". A
        // folder ending in '/', such as the root, already ends at one.
        bool under = std::strncmp(osPath, d.m_folder.c_str(), n) == 0 &&
                     (osPath[n] == '\0' || osPath[n] == '/' || d.m_folder.back() == '/');
        // The longest folder wins, so a nested mount beats "/"; on equal length the later drive
        // wins.
        if (under && n >= bestLength) {
            bestLength = n;
            best = d.m_letter;
        }
    }
    return best;
}
