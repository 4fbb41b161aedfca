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
                m_times[run.benchmark_name()] = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime() };
            }
        }
    }

    // Wall time is what a user waits for; on a machine shared with other work the
    // process's CPU time is the steadier figure, so both ratios are shown.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %-18s %9s %9s %7s %7s  %s\n", "figure", "reference", "wall ms", "ref ms",
            "wall x", "cpu x", "target");
        for (const Ratio& r : m_ratios) {
            const Times* f = find(r.figure);
            const Times* ref = find(r.reference);
            if (!f || !ref || ref->wall <= 0 || ref->cpu <= 0) {
                continue;
            }
            const double wall = f->wall / ref->wall;
            const double cpu = f->cpu / ref->cpu;
            std::string target;
            if (r.target > 0) {
                target = "<= " + fmt(r.target) + (wall <= r.target ? " met" : " not met") + " (wall), "
                    + (cpu <= r.target ? "met" : "not met") + " (cpu)";
            }
            std::printf("%-22s %-18s %9.1f %9.1f %7.2f %7.2f  %s\n", r.figure.c_str(), r.reference.c_str(),
                f->wall, ref->wall, wall, cpu, target.c_str());
        }
    }

private:
    static std::string fmt(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2g", v);
        return text;
    }
    struct Times
    {
        double wall = 0;
        double cpu = 0;
    };

    const Times* find(const std::string& prefix) const
    {
        for (const auto& [name, times] : m_times) {
            if (name.rfind(prefix, 0) == 0) {
                return &times;
            }
        }
        return nullptr;
    }

    std::vector<Ratio> m_ratios;
    std::map<std::string, Times> m_times;
};

/// A figure that is no time (memory, a count): printed beside its reference
/// measured in the same run, with the ratio and, when `limit` > 0, whether the
/// figure stays under the limit. Returns whether it does (true without a limit).
inline bool PrintMeasure(const char* figure, const char* reference, double value, double referenceValue,
    const char* unit, double limit = 0)
{
    const double ratio = referenceValue > 0 ? value / referenceValue : 0;
    const bool met = limit <= 0 || value < limit;
    std::printf("%-30s %-24s %10.1f %s %10.1f %s %7.2f  ", figure, reference, value, unit, referenceValue,
        unit, ratio);
    if (limit > 0) {
        std::printf("< %.0f %s %s\n", limit, unit, met ? "met" : "not met");
    } else {
        std::printf("(for comparison)\n");
    }
    return met;
}

} // namespace kavrel::bench
