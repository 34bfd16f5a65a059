// Prints each figure as a multiple of its floor, measured in the same run: after the usual console
// table, one line per (figure, floor) pair, "figure / floor = N x" of real time per iteration.
// With --benchmark_repetitions the medians are compared; otherwise the single runs. A pair whose
// figure or floor did not run (filtered out, skipped) is reported as missing, not left out.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dhbench {

class FloorReporter : public benchmark::ConsoleReporter {
public:
    // Figure and floor are benchmark names as printed without an aggregate suffix ("BM_X/2").
    void AddPair(std::string figure, std::string floor) {
        m_pairs.emplace_back(std::move(figure), std::move(floor));
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            const double seconds = run.GetAdjustedRealTime() / Multiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_median[name] = seconds;
            } else {
                m_single[name] = seconds;  // the last repetition, used only without aggregates
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (m_pairs.empty()) return;
        std::printf("\nFigure as a multiple of its floor (real time, %s):\n",
                    m_median.empty() ? "single run" : "medians of the repetitions");
        for (const auto& [figure, floor] : m_pairs) {
            const double f = Lookup(figure), g = Lookup(floor);
            if (f <= 0 || g <= 0) {
                std::printf("  %-32s / %-32s : not measured in this run\n", figure.c_str(), floor.c_str());
                continue;
            }
            std::printf("  %-32s / %-32s = %6.2f x  (%.4g us / %.4g us)\n", figure.c_str(), floor.c_str(),
                        f / g, f * 1e6, g * 1e6);
        }
        std::fflush(stdout);
    }

private:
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
    double Lookup(const std::string& name) const {
        const auto& table = m_median.empty() ? m_single : m_median;
        auto it = table.find(name);
        return it == table.end() ? 0 : it->second;
    }

    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

// main() of a benchmark program that reports the given pairs after its runs.
inline int RunWithFloors(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FloorReporter reporter;
    for (const auto& [figure, floor] : pairs) reporter.AddPair(figure, floor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace dhbench
