// CPU accounting for the stream benchmark: whole-machine time from /proc/stat against an idle baseline,
// each process's own time, and pinning threads to cores.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ktfilter::bench {

/// One reading of /proc/stat, in clock ticks: per core the busy time (user,
/// nice, system, irq, softirq, steal) and the interrupt part of it (irq, softirq).
struct ProcStat {
    std::vector<uint64_t> busy, interrupt;
    uint64_t totalBusy = 0;

    static ProcStat read() {
        ProcStat s;
        std::ifstream in("/proc/stat");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
            std::istringstream f(line.substr(3));
            size_t cpu;
            uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
            f >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
            if (s.busy.size() <= cpu) {
                s.busy.resize(cpu + 1);
                s.interrupt.resize(cpu + 1);
            }
            s.busy[cpu] = user + nice + system + irq + softirq + steal;
            s.interrupt[cpu] = irq + softirq;
            s.totalBusy += s.busy[cpu];
        }
        return s;
    }
};

inline double ticksToSeconds(double ticks) {
    return ticks / double(sysconf(_SC_CLK_TCK));
}

/// CPU seconds a process used so far, all its threads (0 when it is gone).
inline double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return 0;
    const size_t at = text.rfind(')');  // fields after the command name
    unsigned long long user = 0, system = 0;
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return 0;
    return ticksToSeconds(double(user + system));
}

/// Pins the calling thread (and the threads and processes it starts later) to `cpus`.
inline bool pinTo(const std::vector<int> &cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

inline std::string cpuList(const std::vector<int> &cpus) {
    std::string s;
    for (int c : cpus)
        s += (s.empty() ? "" : ",") + std::to_string(c);
    return s;
}

/// CPU over one measured window: the machine's busy time minus what it was
/// busy with before the stream ran (the same window length of idle baseline,
/// taken just before), each listed process's own time, and the time on the
/// listed cores that no process is charged for (interrupts and softirqs).
class CpuWindow {
public:
    /// Measures the idle baseline: call while nothing streams.
    void baseline(double seconds) {
        const ProcStat a = ProcStat::read();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const ProcStat b = ProcStat::read();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        idleBusyPerSecond_ = ticksToSeconds(double(b.totalBusy - a.totalBusy)) / elapsed;
    }
    void start(std::vector<pid_t> processes, std::vector<int> cores) {
        processes_ = std::move(processes);
        cores_ = std::move(cores);
        start_ = ProcStat::read();
        t0_ = std::chrono::steady_clock::now();
        process0_.clear();
        for (pid_t p : processes_)
            process0_.push_back(processCpuSeconds(p));
    }
    struct Result {
        double seconds = 0;
        double machine = 0;             // all cores, less the idle baseline
        std::vector<double> processes;  // in the order given to start()
        double coreInterrupts = 0;      // irq and softirq on the listed cores
        double attributed() const {     // the processes plus the interrupt work on their cores
            double s = coreInterrupts;
            for (double p : processes)
                s += p;
            return s;
        }
    };
    Result stop() const {
        const ProcStat end = ProcStat::read();
        Result r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        r.machine = ticksToSeconds(double(end.totalBusy - start_.totalBusy)) - idleBusyPerSecond_ * r.seconds;
        for (size_t i = 0; i < processes_.size(); ++i)
            r.processes.push_back(processCpuSeconds(processes_[i]) - process0_[i]);
        for (int c : cores_)
            if (size_t(c) < end.interrupt.size())
                r.coreInterrupts +=
                    ticksToSeconds(double(end.interrupt[size_t(c)] - start_.interrupt[size_t(c)]));
        return r;
    }

private:
    double idleBusyPerSecond_ = 0;
    std::vector<pid_t> processes_;
    std::vector<int> cores_;
    ProcStat start_;
    std::vector<double> process0_;
    std::chrono::steady_clock::time_point t0_;
};

}  // namespace ktfilter::bench
