// Our converters against glibc's iconv, in one process, on the same inputs: for each family of
// shipped sets, 32 MiB of realistic text and of ASCII job records, both directions, in one call
// and line by line (60 to 100 bytes a line). Outputs are checked byte for byte before timing;
// the ratios (iconv time / our time) are printed at the end. With --first, the cost of the
// first conversion in a fresh process (open the default, read its table, convert one line)
// against glibc's first iconv_open and conversion of one line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codeset.h"

namespace {

constexpr size_t TEXT_SIZE = 32u << 20;

struct family {
    const char* name;
    const char* table;  // our table file
    const char* iconv;  // iconv's name
    const char* sample; // realistic UTF-8 text, every character mappable
};

const family families[] = {
    {"single-1252", "1252", "CP1252",
     "Le travail PAYROLL s'est terminé à 12:05 ; état : réussi, coût 15 €, durée 3 min. "},
    {"ebcdic-1047", "1047", "IBM1047",
     "Job PAYROLL ended at 12:05; état réussi, résumé: coût 15 ¢, Größe 42 µs. "},
    {"double-932", "932", "CP932",
     "ジョブPAYROLLは正常に終了しました。開始 12:05、終了 12:09、状態：完了。ｶﾅ "},
    {"multi-eucjp", "EUCJP", "EUC-JP",
     "ジョブPAYROLLは正常に終了しました。開始 12:05、終了 12:09、状態：完了。 "},
    {"mixed-939", "939", "IBM939",
     "ジョブPAYROLLは正常に終了しました。開始 12:05、終了 12:09、状態：完了。 "},
    {"gb18030", "GB18030", "GB18030",
     "作业 PAYROLL 已成功完成。开始时间 12:05，结束时间 12:09，状态：完成。€ "},
};

const char* records = "JOB=PAYROLL42 WS=WS1 CLASS=A PRTY=07 STATUS=EXEC ID=J0012345 USER=OPER01 ";

std::string ucv_dir() { return UCV_DIR; }

// Output areas are sized once (outside the timing) and reused: only the conversion is timed.
void room_for(const std::string& in, std::string& out)
{
    if (out.size() < in.size() * 4 + 16) out.resize(in.size() * 4 + 16);
}

// Returns the output length, or -1.
int iconv_all(iconv_t cd, const std::string& in, std::string& out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    room_for(in, out);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    int r = iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 ? -1 : 0;
    iconv(cd, nullptr, nullptr, &op, &ol);
    return r < 0 ? r : (int)(op - out.data());
}

// One workload: a family's text in UTF-8 and in the local set, whole and as lines.
struct workload {
    std::string utf8, local;
    std::vector<std::string> utf8_lines, local_lines;
    iconv_t to = (iconv_t)-1, from = (iconv_t)-1; // to UTF-8, from UTF-8
    cs_converter* cv = nullptr;
    bool ok = false;
};

// Splits UTF-8 text at character boundaries into lines of 60 to 100 bytes.
std::vector<std::string> lines_of(const std::string& u)
{
    std::vector<std::string> lines;
    unsigned seed = 1;
    size_t i = 0;
    while (i < u.size()) {
        seed = seed * 1103515245u + 12345u;
        size_t end = std::min(u.size(), i + 60 + (seed >> 16) % 41);
        while (end < u.size() && ((uint8_t)u[end] & 0xC0) == 0x80) --end;
        lines.push_back(u.substr(i, end - i));
        i = end;
    }
    return lines;
}

workload* get(const family& f, bool ascii)
{
    static std::map<std::string, std::unique_ptr<workload>> cache;
    std::string key = std::string(f.name) + (ascii ? "/records" : "/text");
    auto& w = cache[key];
    if (w) return w.get();
    w = std::make_unique<workload>();
    std::string unit = ascii ? records : f.sample;
    w->utf8.reserve(TEXT_SIZE + unit.size());
    while (w->utf8.size() < TEXT_SIZE) w->utf8 += unit;
    w->utf8_lines = lines_of(w->utf8);
    w->to = iconv_open("UTF-8", f.iconv);
    w->from = iconv_open(f.iconv, "UTF-8");
    w->cv = cs_open((ucv_dir() + "/" + f.table).c_str());
    if (!w->cv || w->to == (iconv_t)-1 || w->from == (iconv_t)-1) {
        std::fprintf(stderr, "%s: cannot open converters\n", key.c_str());
        return w.get();
    }
    int n = iconv_all(w->from, w->utf8, w->local);
    w->local.resize(n > 0 ? (size_t)n : 0);
    if (n < 0) {
        std::fprintf(stderr, "%s: iconv cannot convert the sample\n", key.c_str());
        return w.get();
    }
    for (const std::string& l : w->utf8_lines) {
        std::string out;
        int k = iconv_all(w->from, l, out);
        out.resize(k > 0 ? (size_t)k : 0);
        w->local_lines.push_back(out);
    }
    w->ok = true;
    return w.get();
}

// Ours, one call through the stream form (plus the closing reset).
int ours_whole(const cs_converter* cv, bool to_utf8, const std::string& in, std::string& out)
{
    cs_converter c = *cv;
    room_for(in, out);
    const char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    if (to_utf8) {
        cs_to_utf8(&c, &ip, &il, &op, &ol);
    } else {
        cs_from_utf8(&c, &ip, &il, &op, &ol);
        cs_from_utf8(&c, nullptr, nullptr, &op, &ol);
    }
    return (int)(op - out.data());
}

// Line by line: ours through the string forms, iconv with its reset after each line.
size_t ours_lines(const cs_converter* cv, bool to_utf8, const std::vector<std::string>& in,
                  std::string& out)
{
    out.clear();
    char buf[512];
    size_t total = 0;
    for (const std::string& l : in) {
        int n = to_utf8 ? cs_str_to_utf8(cv, l.data(), (int)l.size(), buf, sizeof buf)
                        : cs_str_from_utf8(cv, l.data(), (int)l.size(), buf, sizeof buf);
        out.append(buf, (size_t)n);
        total += l.size();
    }
    return total;
}

size_t iconv_lines(iconv_t cd, const std::vector<std::string>& in, std::string& out)
{
    out.clear();
    char buf[512];
    size_t total = 0;
    for (const std::string& l : in) {
        char* ip = const_cast<char*>(l.data());
        size_t il = l.size();
        char* op = buf;
        size_t ol = sizeof buf;
        iconv(cd, &ip, &il, &op, &ol);
        iconv(cd, nullptr, nullptr, &op, &ol);
        out.append(buf, sizeof buf - ol);
        total += l.size();
    }
    return total;
}

std::map<std::string, bool> identical; // per workload and direction and mode

void run_case(benchmark::State& st, const family& f, bool ascii, bool to_utf8, bool lines,
              bool ours)
{
    workload* w = get(f, ascii);
    if (!w->ok) {
        st.SkipWithError("no workload");
        return;
    }
    const std::string& in = to_utf8 ? w->local : w->utf8;
    const auto& in_lines = to_utf8 ? w->local_lines : w->utf8_lines;
    iconv_t cd = to_utf8 ? w->to : w->from;
    std::string out, other;
    std::string key = std::string(f.name) + (ascii ? "/records" : "/text") +
                      (to_utf8 ? "/to-utf8" : "/from-utf8") + (lines ? "/lines" : "/whole");
    if (!identical.count(key)) { // check the two agree byte for byte, once
        if (lines) {
            ours_lines(w->cv, to_utf8, in_lines, out);
            iconv_lines(cd, in_lines, other);
        } else {
            out.resize((size_t)ours_whole(w->cv, to_utf8, in, out));
            other.resize((size_t)std::max(0, iconv_all(cd, in, other)));
        }
        identical[key] = out == other;
        if (out != other) std::fprintf(stderr, "%s: outputs differ\n", key.c_str());
    }
    room_for(in, out); // sized before the timing
    size_t bytes = 0;
    for (auto _ : st) {
        if (lines) {
            bytes +=
                ours ? ours_lines(w->cv, to_utf8, in_lines, out) : iconv_lines(cd, in_lines, out);
        } else {
            if (ours)
                ours_whole(w->cv, to_utf8, in, out);
            else
                iconv_all(cd, in, out);
            bytes += in.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed((int64_t)bytes);
}

// Collects the times to print iconv time / our time per case. With repetitions (the machine
// is shared: run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true),
// the ratio is taken between the medians, and between the fastest runs as a check on noise.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::vector<double>> ours, theirs;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            std::string n = r.benchmark_name();
            size_t it = n.find("/iterations:");
            if (it != std::string::npos) n.resize(it);
            size_t cut = n.rfind('/');
            std::string base = n.substr(0, cut), impl = n.substr(cut + 1);
            (impl == "ours" ? ours : theirs)[base].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The first conversion in this (fresh) process, in microseconds.
int first_conversion(const char* who, const char* set)
{
    const char* line = "EQK91000021I Le travail PAYROLL est terminé à 12:05, état réussi.";
    char out[256];
    // What a run has done before its first conversion (formatting, a file read, the heap) is
    // done here first, so that both sides pay only for the conversion's own first use.
    std::snprintf(out, sizeof out, "%s %d", who, 1);
    if (FILE* f = std::fopen("/proc/self/stat", "rb")) {
        std::fread(out, 1, sizeof out, f);
        std::fclose(f);
    }
    std::free(std::malloc(4096));
    auto t0 = std::chrono::steady_clock::now();
    if (std::strcmp(who, "ours") == 0) {
        cs_str_from_utf8(nullptr, line, -1, out, sizeof out);
    } else {
        iconv_t cd = iconv_open(set, "UTF-8");
        char* ip = const_cast<char*>(line);
        size_t il = std::strlen(line), ol = sizeof out;
        char* op = out;
        iconv(cd, &ip, &il, &op, &ol);
    }
    auto t1 = std::chrono::steady_clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(t1 - t0).count());
    return 0;
}

// The medians of 31 runs of each side, taking turns, so that the machine's noise falls on both.
void medians_of_runs(const char* self, const char* table, const char* set, double* ours,
                     double* theirs)
{
    std::vector<double> v[2];
    std::string nlx = ucv_dir().substr(0, ucv_dir().rfind('/'));
    for (int i = 0; i < 31; ++i)
        for (int side = 0; side < 2; ++side) {
            std::string cmd = "NLXDIR='" + nlx + "' NLX_CODESET=" + table + " '" + self +
                              "' --first-child " + (side ? "iconv" : "ours") + " " + set;
            FILE* p = popen(cmd.c_str(), "r");
            double us = 0;
            if (p && std::fscanf(p, "%lf", &us) == 1) v[side].push_back(us);
            if (p) pclose(p);
        }
    for (auto& x : v) std::sort(x.begin(), x.end());
    *ours = v[0].empty() ? 0 : v[0][v[0].size() / 2];
    *theirs = v[1].empty() ? 0 : v[1][v[1].size() / 2];
}

int first_report(const char* self)
{
    std::printf("first conversion in a fresh process (median of 31 runs each, taking turns, "
                "microseconds)\n");
    std::printf("%-10s %10s %10s %8s  goal <= 0.30\n", "set", "ours", "iconv", "ratio");
    for (const auto& [table, set] :
         {std::pair{"1252", "CP1252"}, {"932", "CP932"}, {"EUCJP", "EUC-JP"}, {"939", "IBM939"}}) {
        double a = 0, b = 0;
        medians_of_runs(self, table, set, &a, &b);
        std::printf("%-10s %10.1f %10.1f %8.2f  %s\n", table, a, b, b > 0 ? a / b : 0,
                    b > 0 && a / b <= 0.30 ? "met" : "not met");
    }
    return 0;
}

// Goals by family: iconv time / our time at least this.
double goal_of(const std::string& name)
{
    if (name.rfind("single", 0) == 0 || name.rfind("ebcdic", 0) == 0) return 2.0;
    if (name.rfind("multi-eucjp", 0) == 0 && name.find("from-utf8") != std::string::npos)
        return 4.0;
    return 1.5;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--first-child") == 0)
        return first_conversion(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "--first") == 0) return first_report(argv[0]);
    for (const family& f : families)
        for (bool ascii : {false, true})
            for (bool to_utf8 : {true, false})
                for (bool lines : {false, true})
                    for (bool ours : {true, false}) {
                        std::string n = std::string(f.name) + (ascii ? "/records" : "/text") +
                                        (to_utf8 ? "/to-utf8" : "/from-utf8") +
                                        (lines ? "/lines" : "/whole") + (ours ? "/ours" : "/iconv");
                        benchmark::RegisterBenchmark(n.c_str(),
                                                     [=, &f](benchmark::State& st) {
                                                         run_case(st, f, ascii, to_utf8, lines,
                                                                  ours);
                                                     })
                            ->Unit(benchmark::kMillisecond)
                            ->Iterations(3);
                    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\n%-45s %8s %8s %6s %s\n", "case", "median", "fastest", "goal", "outputs");
    for (const auto& [name, times] : rep.ours) {
        auto it = rep.theirs.find(name);
        double t = median(times), f = fastest(times);
        if (it == rep.theirs.end() || t <= 0 || f <= 0) continue;
        double r = median(it->second) / t, rf = fastest(it->second) / f, g = goal_of(name);
        std::printf("%-45s %8.2f %8.2f %6.1f %s %s\n", name.c_str(), r, rf, g,
                    r >= g ? "met    " : "NOT MET", identical[name] ? "identical" : "DIFFER");
    }
    return 0;
}
