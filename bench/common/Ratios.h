#pragma once

// Prints each figure beside its reference measured in the same run, and the
// ratio, so that a figure holds on a loaded machine where absolute times drift.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kavrel::bench {

struct Ratio
{
    std::string figure;
    std::string reference;
    double target = 0; // 0: no target, shown for comparison only
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Ratio> ratios)
        : m_ratios(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                m_ms[run.benchmark_name()] = run.GetAdjustedRealTime() * 1.0; // in the run's unit (ms)
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf(
            "\n%-34s %10s   %-30s %10s %7s %s\n", "figure", "ms", "reference", "ms", "ratio", "target");
        for (const Ratio& r : m_ratios) {
            const auto f = find(r.figure);
            const auto ref = find(r.reference);
            if (f < 0 || ref <= 0) {
                continue;
            }
            std::printf("%-34s %10.1f   %-30s %10.1f %7.2f %s\n", r.figure.c_str(), f, r.reference.c_str(),
                ref, f / ref,
                r.target > 0 ? (f / ref <= r.target ? ("<= " + fmt(r.target) + " met").c_str()
                                                    : ("<= " + fmt(r.target) + " NOT met").c_str())
                             : "");
        }
    }

private:
    static std::string fmt(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2g", v);
        return text;
    }
    double find(const std::string& prefix) const
    {
        for (const auto& [name, ms] : m_ms) {
            if (name.rfind(prefix, 0) == 0) {
                return ms;
            }
        }
        return -1;
    }

    std::vector<Ratio> m_ratios;
    std::map<std::string, double> m_ms;
};

} // namespace kavrel::bench
