#pragma once

// Root passes every file permission check, so a test of a file or folder the program may not read
// or write would test nothing there. For its lifetime this takes from the calling thread the two
// capabilities that bypass those checks (Linux keeps capabilities per thread; the permitted set
// stays, so they come back afterwards). For anybody but root it does nothing.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class FilePermissionsApply {
public:
    FilePermissionsApply() {
        if (::geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_ok = false;
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FilePermissionsApply() {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

    // False when root's bypass could not be given up (the test cannot run here).
    bool Ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = true;
    bool m_changed = false;
};
