// Report slots: one lock file per slot in the site's directory.
//
// The files are opened without following links and must be regular files,
// so a link planted in the directory cannot make the program create or lock
// a file elsewhere. The descriptor of the slot taken is left open on
// purpose: the lock lives as long as the process.
#include "intake/report_slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/settings.h"

int ReportSlotCount(const ReportSettings& settings) {
    long count = settings.MaxReports;
    if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0) count = 1;
    return count > MAX_REPORT_SLOTS ? MAX_REPORT_SLOTS : static_cast<int>(count);
}

int TakeReportSlot(const ReportSettings& settings) {
    if (!settings.ReportSlots[0]) return 1;
    const int dir = open(settings.ReportSlots, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int count = ReportSlotCount(settings);
    int taken = 0;
    for (int i = 0; i < count && !taken; ++i) {
        char name[32];
        snprintf(name, sizeof name, "slot.%d", i);
        const int fd =
            openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            taken = 1;  // fd stays open: the slot is held until the process ends
        } else {
            close(fd);
        }
    }
    close(dir);
    return taken;
}
