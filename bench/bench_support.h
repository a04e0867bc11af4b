// Shared by the benchmarks: a console reporter that keeps every run's time (and counters) so
// that the ratios against the baselines of the same run can be printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class tqRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
            for (const auto& c : r.counters) m_times[r.benchmark_name() + "/" + c.first] = c.second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The adjusted real time of a run (or "<run>/<counter>"), 0 when it did not run.
    double Get(const std::string& strName) const {
        auto it = m_times.find(strName);
        return it == m_times.end() ? 0.0 : it->second;
    }
    const std::map<std::string, double>& Times() const { return m_times; }
    // One line "<what>  <a / b> x<target>"; nothing when the baseline did not run.
    void PrintRatio(const char* pstrWhat, double a, double b, const char* pstrTarget) const {
        if (b <= 0.0) return;
        printf("%-52s %7.2f x%s\n", pstrWhat, a / b, pstrTarget);
    }
    void PrintRatioOf(const char* pstrWhat, const char* pstrRun, const char* pstrBase, const char* pstrTarget) const {
        PrintRatio(pstrWhat, Get(pstrRun), Get(pstrBase), pstrTarget);
    }

  private:
    std::map<std::string, double> m_times;
};
