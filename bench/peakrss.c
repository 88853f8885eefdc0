/* Runs a program and writes its peak resident memory in kB to a file: the program is
 * started from this small process, so that its peak is its own and not that of the
 * benchmark that started it (exec keeps the peak of the memory it replaces).
 *   peakrss KB_FILE PROGRAM [ARGUMENT...] ; exits as the program did */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 125;
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return 126;
    FILE* out = fopen(argv[1], "w");
    if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0)
        return 125;
    return WEXITSTATUS(status);
}
