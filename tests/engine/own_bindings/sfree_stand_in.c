/* A stand-in for the engine's sfree, loaded first (LD_PRELOAD): it notes which object each call
   came from in the file VX_SFREE_LOG names, and passes the call on to the engine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void sfree(void* p) {
    void* caller = __builtin_return_address(0);
    const char* log = getenv("VX_SFREE_LOG");
    Dl_info info;
    if (log != NULL && dladdr(caller, &info) != 0 && info.dli_fname != NULL) {
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[4096];
            int n = snprintf(line, sizeof line, "%s\n", info.dli_fname);
            if (n > 0 && write(fd, line, (size_t)n) != n) n = -1;
            close(fd);
        }
    }
    void (*engine)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "sfree");
    if (engine != NULL) engine(p);
}
