// An instruction's source line, through addr2line run as a child process on the module that
// holds it.
#include "platform/gpu_runtime/host_stand_in/engine/source_line.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace host_stand_in {

SourceLine SourceLineOf(const void* instruction) {
    SourceLine line;
    Dl_info module{};
    if (instruction == nullptr || ::dladdr(instruction, &module) == 0 || module.dli_fname == nullptr ||
        module.dli_fbase == nullptr) {
        return line;
    }
    // addr2line takes the address as the file has it: from the module's start, unless the
    // module is an executable loaded where it was linked.
    const auto* header = static_cast<const ElfW(Ehdr)*>(module.dli_fbase);
    auto address = reinterpret_cast<std::uintptr_t>(instruction);
    if (header->e_type != ET_EXEC) address -= reinterpret_cast<std::uintptr_t>(module.dli_fbase);
    // The faulting instruction itself, not a return address: no step back to the call.
    char addressText[32];
    std::snprintf(addressText, sizeof addressText, "0x%jx", static_cast<std::uintmax_t>(address));
    const char* file = module.dli_fname[0] != '\0' ? module.dli_fname : "/proc/self/exe";

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return line;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* arguments[] = {const_cast<char*>("addr2line"), const_cast<char*>("-e"), const_cast<char*>(file), addressText,
                         nullptr};
    pid_t child = 0;
    const bool spawned = posix_spawnp(&child, "addr2line", &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::size_t length = 0;
    if (spawned) {
        ssize_t got = 0;
        while (length + 1 < line.text.size() &&
               (got = ::read(output[0], line.text.data() + length, line.text.size() - 1 - length)) > 0) {
            length += static_cast<std::size_t>(got);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(output[0]);
    line.text[length] = '\0';
    // "file:line", maybe followed by " (discriminator N)"; "??:0" or "file:?" without debug
    // information.
    line.text[std::strcspn(line.text.data(), " \n")] = '\0';
    const char* colon = std::strrchr(line.text.data(), ':');
    line.found = colon != nullptr && colon[1] >= '1' && colon[1] <= '9' && std::strncmp(line.text.data(), "??", 2) != 0;
    return line;
}

}  // namespace host_stand_in
