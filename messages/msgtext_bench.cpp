// Catalog lookups and the first message of a process, beside the C library's catopen/catgets,
// on one message source compiled by mkcat's code and by the system's gencat.
#include <benchmark/benchmark.h>
#include <nl_types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalog.h"
#include "message.h"
#include "msgsrc.h"

namespace {

// The source gets SETS * MESSAGES = 5 * 200 = 1000 messages, in sets numbered 10 to 50 by tens,
// and each compiled catalog is written COPIES times under its own name.
constexpr int SETS = 5, MESSAGES = 200, COPIES = 16; // more copies than cache entries
const char* const DIR = "catalog_bench_files";

// Builds one message source, compiles it once through catalog_bytes and once with the system's
// gencat, and writes 16 copies of each result; keys lists every (set, message) pair the source
// defines.
struct fixture {
    std::vector<std::string> ours, theirs; // COPIES paths each
    std::vector<std::pair<int, int>> keys; // (set, message) in random order
    size_t ours_size = 0;

    fixture()
    {
        std::string source;
        for (int s = 1; s <= SETS; ++s) {
            source += "$set " + std::to_string(s * 10) + "\n";
            for (int m = 1; m <= MESSAGES; ++m) {
                // Each line reads "<m> Message <m> of set <s>: cannot reach host !1, error !2.",
                // so every text takes two arguments.
                source += std::to_string(m) + " Message " + std::to_string(m) + " of set " +
                          std::to_string(s * 10) + ": cannot reach host !1, error !2.\n";
                keys.push_back({s * 10, m});
            }
        }
        // A fixed seed gives every run the same shuffled order, so lookups do not walk the sets in
        // file order.
        std::mt19937 rng(42);
        std::shuffle(keys.begin(), keys.end(), rng);
        std::system((std::string("mkdir -p ") + DIR).c_str());
        std::string src = std::string(DIR) + "/bench.msg";
        write(src, source);
        msg_catalog cat;
        std::string error;
        msgsrc_parse(source, src, cat, error);
        std::string bytes = catalog_bytes(cat);
        ours_size = bytes.size();
        std::string gencat_out = std::string(DIR) + "/gencat.cat";
        // A failure is only reported here; the glibc lookup benchmark then stops with an error
        // when catopen cannot open the copy.
        if (std::system(("gencat " + gencat_out + " " + src).c_str()) != 0)
            std::fprintf(stderr, "gencat failed\n");
        for (int i = 0; i < COPIES; ++i) {
            ours.push_back(std::string(DIR) + "/ours" + std::to_string(i) + ".cat");
            write(ours.back(), bytes);
            theirs.push_back(std::string(DIR) + "/theirs" + std::to_string(i) + ".cat");
            std::system(("cp " + gencat_out + " " + theirs.back()).c_str());
        }
    }

    // Binary mode writes the catalog bytes unchanged.
    static void write(const std::string& path, const std::string& bytes)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

// The function-local static builds the files once, when the first benchmark runs, and all four
// benchmarks share them.
fixture& files()
{
    static fixture f;
    return f;
}

void BM_catgets_videvu(benchmark::State& state)
{
    fixture& f = files();
    nlx::nl_catd h = nlx::catopen(f.ours[0].c_str(), 0);
    // Touching every key before timing loads all five sets, so the timed loop measures lookups
    // alone.
    for (auto& k : f.keys) nlx::catgets(h, k.first, k.second, nullptr); // load every set
    size_t i = 0;
    for (auto _ : state) {
        // i wraps around the 1000 shuffled keys, so every key is asked for once per 1000
        // iterations.
        const auto& k = f.keys[i++ % f.keys.size()];
        benchmark::DoNotOptimize(nlx::catgets(h, k.first, k.second, nullptr));
    }
    nlx::catclose(h);
    state.SetItemsProcessed(state.iterations());
    // file_bytes reports the size of the catalog that catalog_bytes produced, to set beside
    // gencat's file.
    state.counters["file_bytes"] = (double)f.ours_size;
}

void BM_catgets_glibc(benchmark::State& state)
{
    fixture& f = files();
    nl_catd h = ::catopen(f.theirs[0].c_str(), 0);
    if (h == (nl_catd)-1) {
        state.SkipWithError("gencat catalog not opened");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& k = f.keys[i++ % f.keys.size()];
        benchmark::DoNotOptimize(::catgets(h, k.first, k.second, nullptr));
    }
    ::catclose(h);
    state.SetItemsProcessed(state.iterations());
}

// The first message of a process: open a catalog not yet read, load one set, format.
void BM_first_message_videvu(benchmark::State& state)
{
    fixture& f = files();
    size_t i = 0;
    char out[FORMATMSG_SIZE];
    for (auto _ : state) {
        // i % 16 reopens a copy only after the 15 others have been opened, e.g. iteration 16 opens
        // ours0 again.
        nlx::nl_catd h = nlx::catopen(f.ours[i++ % COPIES].c_str(), 0);
        // Set 30 message 17 exists in the source, so the fallback text is returned only when the
        // catalog cannot be opened.
        const char* t = nlx::catgets(h, 30, 17, "NO MSG: !1,!2,!3,!4,!5");
        // The two arguments fill !1 and !2 of the catalog text, as a real first message would.
        compose_message(out, sizeof out, t, 9100, 1, {arg_str("gw.example"), arg_int(111)});
        benchmark::DoNotOptimize(out);
        nlx::catclose(h); // leaves it to be evicted by the next copies
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_first_message_glibc(benchmark::State& state)
{
    fixture& f = files();
    size_t i = 0;
    char out[FORMATMSG_SIZE];
    for (auto _ : state) {
        nl_catd h = ::catopen(f.theirs[i++ % COPIES].c_str(), 0);
        const char* t = ::catgets(h, 30, 17, "NO MSG: !1,!2,!3,!4,!5");
        compose_message(out, sizeof out, t, 9100, 1, {arg_str("gw.example"), arg_int(111)});
        benchmark::DoNotOptimize(out);
        ::catclose(h);
    }
    state.SetItemsProcessed(state.iterations());
}

// The two lookup benchmarks and the two first-message benchmarks run on the same fixture files,
// ours against gencat's.
BENCHMARK(BM_catgets_videvu);
BENCHMARK(BM_catgets_glibc);
BENCHMARK(BM_first_message_videvu);
BENCHMARK(BM_first_message_glibc);

} // namespace
