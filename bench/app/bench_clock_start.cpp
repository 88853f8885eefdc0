// From start to the clock window on screen, and what the clock then holds in memory: our
// tnvclock beside the bare Qt clock (bareclock.cpp), both started afresh under one real X
// server (an Xvfb of the benchmark's own) in the same run.
//
// Each iteration starts the program and times, from just before the start:
//   mapped  the X server mapping the window (a MapNotify on the root window);
//   drawn   the first frame on the screen (a pixel of the window's white area turning
//           from the black root to white).
// Once the program has gone quiet (no CPU time for 150 ms), it reads
//   private memory  Private_Clean + Private_Dirty from /proc/PID/smaps_rollup;
//   heap            the bytes malloc has handed out (mallinfo2, through heapprobe.cpp);
// then ends the program. Without options of its own it runs 5 rounds of each program,
// interleaved at random, and closes with the medians side by side, the ratio and the
// spread. Without Xvfb it says so and measures nothing; a program that cannot be started
// or shows no window fails it.
//   bench_clock_start --benchmark_repetitions=11   for more rounds
//   bench_clock_start --ours=OTHER/tnvclock        another build of ours (--bare= likewise)
#include "../BenchMain.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Finds an executable on PATH.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The environment a program is started in: ours, with these variables set or replaced.
class Environment
{
public:
    explicit Environment(const std::map<std::string, std::string>& set)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!set.count(entry.substr(0, entry.find('='))))
                m_entries.push_back(entry);
        }
        for (const auto& [name, value] : set)
            m_entries.push_back(name + "=" + value);
        for (std::string& entry : m_entries)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// Starts argv with stdout and stderr to /dev/null, keeping open only the descriptors
// that are not close-on-exec.
pid_t spawn(std::vector<std::string> argv, char** env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The benchmark's own X server, with a black root window, and a connection to it that
// hears of every window mapped on its root.
class XServer
{
public:
    ~XServer()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
        if (m_pid)
            stop(m_pid);
    }

    // Empty when the server runs, else why not.
    std::string start()
    {
        const std::string xvfb = onPath("Xvfb");
        if (xvfb.empty())
            return "no Xvfb on PATH (Debian package xvfb)";
        int fds[2];
        if (pipe2(fds, 0) != 0)
            return "no pipe for Xvfb";
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        Environment env({});
        // -displayfd: Xvfb takes the first free display and writes its number there.
        m_pid = spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten",
                       "tcp", "-br", "-noreset"},
                      env.get());
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (m_pid && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!m_pid || number.empty())
            return "Xvfb did not start";
        m_display = ":" + number;
        m_conn = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return "cannot connect to Xvfb on " + m_display;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (xcb_generic_error_t* error = xcb_request_check(
                m_conn, xcb_change_window_attributes_checked(m_conn, m_root, XCB_CW_EVENT_MASK, &mask))) {
            free(error);
            return "cannot watch the windows of Xvfb";
        }
        return {};
    }

    const std::string& display() const { return m_display; }

    // Waits for a top-level window to be mapped; 0 if none is by the deadline or pid ends.
    xcb_window_t waitForMap(pid_t pid, Clock::time_point deadline)
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
                xcb_window_t mapped = 0;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (!map->override_redirect)
                        mapped = map->window;
                }
                free(event);
                if (mapped)
                    return mapped;
            }
            if (xcb_connection_has_error(m_conn) || waitpid(pid, nullptr, WNOHANG) == pid ||
                Clock::now() > deadline)
                return 0;
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            poll(&p, 1, 5);
        }
    }

    // The pixel at (x, y) of window, or -1 when it cannot be read.
    long pixel(xcb_window_t window, int16_t x, int16_t y)
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
        if (!reply)
            return -1;
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), std::min<int>(4, xcb_get_image_data_length(reply)));
        free(reply);
        return value & 0xffffff;
    }

    // The window's height.
    int height(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
        if (!g)
            return 0;
        const int h = g->height;
        free(g);
        return h;
    }

    // Reads and drops the events of windows that have gone.
    void drain()
    {
        xcb_flush(m_conn);
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn))
            free(event);
    }

private:
    pid_t m_pid = 0;
    std::string m_display;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
};

XServer* g_server = nullptr;
// The programs measured: this build's, unless the command line names others.
std::string g_ours = TNV_CLOCK_PROGRAM;
std::string g_bare = TNV_BARE_CLOCK_PROGRAM;

// Nanoseconds on the CPU of every thread of pid.
uint64_t cpuNs(pid_t pid)
{
    uint64_t sum = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            uint64_t ns = 0;
            if (in >> ns)
                sum += ns;
        }
        closedir(dir);
    }
    return sum;
}

// Private_Clean + Private_Dirty of pid, in kB.
long privateKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long kb = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
            kb += std::atol(line.c_str() + line.find(':') + 1);
    }
    return kb;
}

struct Start
{
    std::string error;
    double mappedMs = 0;
    double drawnMs = 0;
    double privateMB = 0;
    double heapMB = 0;
};

Start startOnce(const std::string& program)
{
    Start result;
    int probe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, probe) != 0) {
        result.error = "no socket for the heap probe";
        return result;
    }
    fcntl(probe[1], F_SETFD, 0); // the program's end stays open across the start
    Environment env({{"DISPLAY", g_server->display()},
                     {"QT_QPA_PLATFORM", "xcb"},
                     {"LD_PRELOAD", TNV_HEAP_PROBE},
                     {"TNV_HEAP_PROBE_FD", std::to_string(probe[1])}});

    g_server->drain();
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = spawn({program}, env.get());
    close(probe[1]);
    if (!pid) {
        close(probe[0]);
        result.error = "cannot start " + program;
        return result;
    }
    const xcb_window_t window = g_server->waitForMap(pid, t0 + std::chrono::seconds(20));
    result.mappedMs = msSince(t0);
    if (!window) {
        result.error = program + " showed no window";
    } else {
        // The first frame: a pixel near the bottom left corner, white on both clocks,
        // black until the program has drawn it.
        const int h = g_server->height(window);
        while (g_server->pixel(window, 5, int16_t(h - 5)) <= 0 && msSince(t0) < 20000)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        result.drawnMs = msSince(t0);

        // Quiet: no CPU time for 150 ms (between two ticks of the clock).
        uint64_t before = cpuNs(pid);
        for (int quiet = 0, i = 0; quiet < 5 && i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const uint64_t now = cpuNs(pid);
            quiet = now - before < 200000 ? quiet + 1 : 0;
            before = now;
        }
        result.privateMB = privateKb(pid) / 1024.0;
        uint64_t heap = 0;
        pollfd p{probe[0], POLLIN, 0};
        if (write(probe[0], "?", 1) == 1 && poll(&p, 1, 5000) == 1 &&
            read(probe[0], &heap, sizeof heap) == sizeof heap)
            result.heapMB = heap / (1024.0 * 1024.0);
        else
            result.error = "no answer from the heap probe in " + program;
    }
    close(probe[0]);
    stop(pid);
    return result;
}

void measureStart(benchmark::State& state, const std::string& program)
{
    double drawn = 0, priv = 0, heap = 0;
    for (auto _ : state) {
        const Start s = startOnce(program);
        if (!s.error.empty()) {
            state.SkipWithError(s.error.c_str());
            return;
        }
        state.SetIterationTime(s.mappedMs / 1000);
        drawn += s.drawnMs;
        priv += s.privateMB;
        heap += s.heapMB;
    }
    const double n = double(state.iterations());
    state.counters["drawn_ms"] = drawn / n;
    state.counters["private_MB"] = priv / n;
    state.counters["heap_MB"] = heap / n;
}

void BM_ClockStart(benchmark::State& state)
{
    measureStart(state, g_ours);
}
void BM_BareClockStart(benchmark::State& state)
{
    measureStart(state, g_bare);
}
// One start per round: the rounds are the repetitions, interleaved with the bare clock's.
BENCHMARK(BM_ClockStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareClockStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The table of start-up times, then the first frame and the memory side by side.
class StartReporter : public tnv::bench::RatioReporter
{
public:
    StartReporter() : RatioReporter({{"BM_ClockStart", "BM_BareClockStart", 1.1}}) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const bool ours = run.benchmark_name().rfind("BM_ClockStart", 0) == 0;
            for (const auto& [name, counter] : run.counters)
                m_counters[name][ours].push_back(counter.value);
            m_mapped[ours].push_back(run.GetAdjustedRealTime());
        }
        RatioReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        RatioReporter::Finalize();
        struct Row
        {
            const char* counter;
            const char* label;
            bool difference; // the goal is a difference, not a ratio
            double goal;
        };
        const Row rows[] = {{"drawn_ms", "start to the first frame (ms)", false, 1.3},
                            {"private_MB", "private memory (MB)", true, 1.0},
                            {"heap_MB", "malloc heap in use (MB)", true, 1.0}};
        std::printf("\n%-44s %12s %12s %7s %8s %8s %8s\n", "ours / bare clock", "ours", "bare", "ratio",
                    "ours-bare", "goal", "spread");
        for (const Row& row : rows) {
            const auto found = m_counters.find(row.counter);
            if (found == m_counters.end() || found->second[0].empty() || found->second[1].empty())
                continue;
            const std::vector<double>& ours = found->second[1];
            const std::vector<double>& bare = found->second[0];
            const double o = median(ours), b = median(bare);
            const double spread = std::max(range(ours) / o, range(bare) / b);
            const bool met = row.difference ? o - b <= row.goal : o / b <= row.goal;
            char goal[32];
            std::snprintf(goal, sizeof goal, row.difference ? "+%.2f" : "%.2fx", row.goal);
            std::printf("%-44s %12.2f %12.2f %6.2fx %+8.2f %8s %7.0f%% %s\n", row.label, o, b, o / b, o - b,
                        goal, 100 * spread, met ? "met" : "ABOVE");
        }
        // Load from elsewhere only ever adds to a start, and on a busy machine it moves the
        // medians by more than the programs differ: the fastest rounds, shown beside them.
        const auto fastest = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        if (!m_mapped[0].empty() && !m_mapped[1].empty()) {
            const double o = fastest(m_mapped[1]), b = fastest(m_mapped[0]);
            std::printf("%-44s %12.2f %12.2f %6.2fx %+8.2f\n", "fastest round, start to mapped (ms)", o, b,
                        o / b, o - b);
        }
        if (const auto drawn = m_counters.find("drawn_ms");
            drawn != m_counters.end() && !drawn->second[0].empty() && !drawn->second[1].empty()) {
            const double o = fastest(drawn->second[1]), b = fastest(drawn->second[0]);
            std::printf("%-44s %12.2f %12.2f %6.2fx %+8.2f\n", "fastest round, start to first frame (ms)", o,
                        b, o / b, o - b);
        }
        std::printf("(%zu rounds of each, interleaved at random)\n", m_mapped[1].size());
        std::fflush(stdout);
    }

private:
    // counter -> {bare's values, ours}
    std::map<std::string, std::vector<double>[2]> m_counters;
    // Start to the window mapped, in ms: {bare's, ours}.
    std::vector<double> m_mapped[2];
};

} // namespace

int main(int argc, char** argv)
{
    XServer server;
    if (const std::string why = server.start(); !why.empty()) {
        std::printf("bench_clock_start: skipped, measures nothing: %s\n", why.c_str());
        return 0;
    }
    g_server = &server;
    StartReporter reporter;
    return tnv::bench::runBenchmarks(argc, argv, reporter, [](const std::vector<std::string>& options) {
        for (const std::string& arg : options) {
            if (arg.rfind("--ours=", 0) == 0)
                g_ours = arg.substr(7);
            else if (arg.rfind("--bare=", 0) == 0)
                g_bare = arg.substr(7);
            else
                throw std::invalid_argument("unknown option " + arg);
        }
    });
}
