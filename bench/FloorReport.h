// Prints each figure as a multiple of its floor, measured in the same run: after the usual console
// table, one line per (figure, floor) pair. A time pair compares real time per iteration ("figure /
// floor = N x"); a counter pair compares one counter of each (a rate such as requests per second,
// or a latency percentile), for figures whose floor is measured by an outside tool in a single
// timed iteration. With --benchmark_repetitions the medians are compared; otherwise the single
// runs. A pair whose figure or floor did not run (filtered out, skipped) is reported as missing,
// not left out.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dhbench {

// One comparison by counter: figure's figureCounter over floor's floorCounter, printed under
// label (the two names when empty).
struct CounterPair {
    std::string figure, figureCounter, floor, floorCounter;
    std::string label;
};

class FloorReporter : public benchmark::ConsoleReporter {
public:
    // Figure and floor are benchmark names as printed without an aggregate suffix ("BM_X/2").
    void AddPair(std::string figure, std::string floor) {
        m_pairs.emplace_back(std::move(figure), std::move(floor));
    }
    void AddCounterPair(CounterPair pair) { m_counterPairs.push_back(std::move(pair)); }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            const double seconds = run.GetAdjustedRealTime() / Multiplier(run.time_unit);
            Measured measured{seconds, {}};
            for (const auto& [counter, value] : run.counters) measured.counters[counter] = value.value;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_median[name] = measured;
            } else {
                m_single[name] = measured;  // the last repetition, used only without aggregates
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (m_pairs.empty() && m_counterPairs.empty()) return;
        std::printf("\nFigure as a multiple of its floor (%s):\n",
                    m_median.empty() ? "single run" : "medians of the repetitions");
        for (const auto& [figure, floor] : m_pairs) {
            const double f = LookupTime(figure), g = LookupTime(floor);
            if (f <= 0 || g <= 0) {
                std::printf("  %-32s / %-32s : not measured in this run\n", figure.c_str(), floor.c_str());
                continue;
            }
            std::printf("  %-32s / %-32s = %6.2f x  (%.4g us / %.4g us real time)\n", figure.c_str(),
                        floor.c_str(), f / g, f * 1e6, g * 1e6);
        }
        for (const CounterPair& p : m_counterPairs) {
            const std::string label =
                !p.label.empty() ? p.label
                                 : p.figure + " " + p.figureCounter + " / " + p.floor + " " + p.floorCounter;
            const double f = LookupCounter(p.figure, p.figureCounter),
                         g = LookupCounter(p.floor, p.floorCounter);
            if (f <= 0 || g <= 0) {
                std::printf("  %-56s : not measured in this run\n", label.c_str());
                continue;
            }
            std::printf("  %-56s = %6.2f x  (%.4g / %.4g)\n", label.c_str(), f / g, f, g);
        }
        std::fflush(stdout);
    }

private:
    struct Measured {
        double seconds = 0;
        std::map<std::string, double> counters;
    };

    static double Multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1e9;
            case benchmark::kMicrosecond:
                return 1e6;
            case benchmark::kMillisecond:
                return 1e3;
            default:
                return 1;
        }
    }
    const Measured* Find(const std::string& name) const {
        const auto& table = m_median.empty() ? m_single : m_median;
        auto it = table.find(name);
        return it == table.end() ? nullptr : &it->second;
    }
    double LookupTime(const std::string& name) const {
        const Measured* m = Find(name);
        return m ? m->seconds : 0;
    }
    double LookupCounter(const std::string& name, const std::string& counter) const {
        const Measured* m = Find(name);
        if (!m) return 0;
        auto it = m->counters.find(counter);
        return it == m->counters.end() ? 0 : it->second;
    }

    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::vector<CounterPair> m_counterPairs;
    std::map<std::string, Measured> m_median;
    std::map<std::string, Measured> m_single;
};

// main() of a benchmark program that reports the given pairs after its runs.
inline int RunWithFloors(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::vector<CounterPair>& counterPairs = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FloorReporter reporter;
    for (const auto& [figure, floor] : pairs) reporter.AddPair(figure, floor);
    for (const CounterPair& pair : counterPairs) reporter.AddCounterPair(pair);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace dhbench
