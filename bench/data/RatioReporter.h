#pragma once
// A console reporter that closes with our figure beside its reference: for each pair of
// benchmarks (ours, the reference) run with the same arguments, the median time of each
// over the repetitions, the ratio of the medians, its goal, and the spread (the range of
// the repetitions as a share of their median).
//
// Without options of its own a program runs 5 repetitions; whatever the repetitions, they
// are interleaved at random, so that a busy machine slows ours and the reference alike.
// Any case that reports an error makes failed() true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tnv::bench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Pair
    {
        std::string ours;      // a benchmark's name without its arguments
        std::string reference; // the same work done bare
        double goal;           // the ratio ours / reference to stay at or below; 0: none
    };

    explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            m_failed = m_failed || run.error_occurred;
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            if (const auto cut = name.find("/repeats:"); cut != std::string::npos)
                name.erase(cut);
            m_samples[name].push_back(run.GetAdjustedRealTime());
            m_units[name] = benchmark::GetTimeUnitString(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-60s %12s %12s %7s %6s %8s %8s\n", "ours / reference", "ours", "reference", "ratio",
                    "goal", "spread", "");
        for (const auto& [name, samples] : m_samples) {
            for (const Pair& pair : m_pairs) {
                if (name.compare(0, pair.ours.size(), pair.ours) != 0 ||
                    (name.size() > pair.ours.size() && name[pair.ours.size()] != '/'))
                    continue;
                const std::string args = name.substr(pair.ours.size());
                const auto ref = m_samples.find(pair.reference + args);
                if (ref == m_samples.end())
                    continue;
                const double ours = median(samples), bare = median(ref->second);
                const double spread = std::max(range(samples) / ours, range(ref->second) / bare);
                const char* unit = m_units[name];
                const std::string shown = name + " / " + pair.reference;
                if (pair.goal <= 0) { // a pair shown side by side, with no goal of its own
                    std::printf("%-60s %10.2f%s %10.2f%s %6.2fx %6s %7.0f%%\n", shown.c_str(), ours, unit,
                                bare, unit, ours / bare, "-", 100 * spread);
                    continue;
                }
                std::printf("%-60s %10.2f%s %10.2f%s %6.2fx %5.2fx %7.0f%% %8s\n", shown.c_str(), ours, unit,
                            bare, unit, ours / bare, pair.goal, 100 * spread,
                            ours / bare <= pair.goal ? "met" : "ABOVE");
            }
        }
        std::fflush(stdout);
    }

    // argv with 5 repetitions added unless the command line chose its own, and random
    // interleaving unless it turned that off itself.
    static std::vector<char*> withRepetitions(int argc, char** argv)
    {
        static char repetitions[] = "--benchmark_repetitions=5";
        static char interleave[] = "--benchmark_enable_random_interleaving=true";
        std::vector<char*> args(argv, argv + argc);
        const auto given = [&args](const char* option) {
            return std::any_of(args.begin(), args.end(),
                               [option](const char* a) { return std::string(a).rfind(option, 0) == 0; });
        };
        if (!given("--benchmark_repetitions") && !given("--benchmark_min_time"))
            args.push_back(repetitions);
        if (!given("--benchmark_enable_random_interleaving"))
            args.push_back(interleave);
        args.push_back(nullptr);
        return args;
    }

    bool failed() const { return m_failed; }

protected:
    // The middle of the samples, and how far apart their ends are.
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static double range(const std::vector<double>& v)
    {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi - *lo;
    }

private:
    std::vector<Pair> m_pairs;
    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, const char*> m_units;
    bool m_failed = false;
};

} // namespace tnv::bench
