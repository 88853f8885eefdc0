#pragma once
// A program run to its end as a child of the benchmark, as a user runs it from a shell.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace tnv::bench {

struct ChildRun
{
    int status = -1; // the exit status; -1 when it could not start or did not exit
    long peakKb = 0; // its own peak resident memory, when asked for
};

struct ChildFiles
{
    std::string in = "/dev/null";
    std::string out = "/dev/null";
    // Where the peak is kept (empty: not measured). The program is then started from
    // peakrss.c, a process of its own: exec keeps the peak of the memory it replaces, so a
    // child started straight from the benchmark would report the benchmark's own peak.
    std::string peakFile;
};

// Runs args[0], looked up on the PATH, with standard input from files.in, standard
// output to files.out and standard error to /dev/null.
inline ChildRun runChild(std::vector<std::string> args, const ChildFiles& files = {})
{
    if (!files.peakFile.empty())
        args.insert(args.begin(), {PEAK_RSS_PATH, files.peakFile});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return run;
    run.status = WEXITSTATUS(status);
    if (!files.peakFile.empty())
        std::ifstream(files.peakFile) >> run.peakKb;
    return run;
}

} // namespace tnv::bench
