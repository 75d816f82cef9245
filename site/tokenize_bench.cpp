// Cost of looking up the six keys in a typical options file.
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "tokenize.h"

namespace {

// Measures six key lookups in a small options file held in a temporary stream, read 1023
// characters at a time.
const char* const SAMPLE = "# Options of the videvu method.\n"
                           "# Minutes between two status queries.\nCheckInterval = 2\n"
                           "# Kind of scheduler.\nScheduler = CA7\n"
                           "# Encipher the traffic.\nEncryption = YES\n"
                           "# Minutes to wait for each reply.\nBlockTime = 2\n"
                           "RetryCount = 10\nSpanInterval = 1\n";

void BM_six_lookups(benchmark::State& state)
{
    // The write leaves the stream at its end. Each lookup rewinds and rereads all of it, so every
    // iteration pays for six full reads.
    FILE* f = std::tmpfile();
    std::fwrite(SAMPLE, 1, std::strlen(SAMPLE), f);
    const char* keys[] = {"CheckInterval", "Scheduler",  "Encryption",
                          "BlockTime",     "RetryCount", "SpanInterval"};
    char value[1025];
    for (auto _ : state)
        for (const char* k : keys)
            benchmark::DoNotOptimize(options_lookup(f, k, value, sizeof value, 1023));
    std::fclose(f);
}
BENCHMARK(BM_six_lookups);

} // namespace
