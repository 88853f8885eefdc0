#pragma once
// What every benchmark program's main does after making its application object: the
// command line read (5 repetitions unless it chose, interleaved at random whatever the
// repetitions), the shared files made, every case run through the reporter, and an exit
// status of 1 when the set-up threw or a case reported an error, so that CI sees it.
#include "data/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tnv::bench {

// prepare gets the arguments Google Benchmark left (the program's own options first);
// it throws to say the set-up failed.
inline int runBenchmarks(int argc, char** argv, RatioReporter& reporter,
                         const std::function<void(const std::vector<std::string>&)>& prepare = {})
{
    std::vector<char*> args = RatioReporter::withRepetitions(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    try {
        if (prepare)
            prepare(std::vector<std::string>(args.begin() + 1, args.begin() + count));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the set-up failed: %s\n", argv[0], e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

} // namespace tnv::bench
