// The console build maps the clock and SDRAM registers from the memory device at their physical
// addresses. Its tests must never reach the real device: before any test runs, the windows are
// pointed at a sparse file of this test process, as large as the highest window's end, which
// keeps what was written across closing and opening, and across a fork, as the registers do.
// Other builds back the windows with process memory and need nothing here.
#include "host/register_window.h"

#ifdef HANDCPC_CONSOLE
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

class RegisterMemoryFile {
  public:
    RegisterMemoryFile() {
        char path[] = "/tmp/handcpc-registers-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0 || ftruncate(fd, off_t(SDRAM_WINDOW_PHYSICAL + SDRAM_WINDOW_BYTES)) != 0) {
            std::fprintf(stderr, "Cannot make the register memory file %s.\n", path);
            std::abort();
        }
        close(fd);
        path_ = path;
        register_windows.memory_device_path = path_.c_str();
    }
    ~RegisterMemoryFile() {
        // A forked child ends with _exit and leaves the file to its parent.
        if (getpid() == owner_) unlink(path_.c_str());
    }

  private:
    std::string path_;
    pid_t owner_ = getpid();
};

const RegisterMemoryFile register_memory_file;

}  // namespace
#endif
