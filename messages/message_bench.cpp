// Cost of formatting and writing one message.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "message.h"

namespace {

void BM_formatmsg(benchmark::State& state)
{
    char buf[FORMATMSG_SIZE];
    for (auto _ : state) {
        // Formats into formatmsg's 256-byte buffer each iteration; DoNotOptimize keeps the result
        // from being discarded.
        formatmsg(buf, nullptr, 9100, 21, {arg_str("  JOB01234 "), arg_int(42)});
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_formatmsg);

void BM_writemsg_wrapped(benchmark::State& state)
{
    FILE* sink = std::fopen("/dev/null", "w");
    std::string text(600, 'x');
    // Puts a blank or a comma at every ninth position, so each wrapped line ends at a break point
    // rather than at a hard cut.
    for (size_t i = 7; i < text.size(); i += 9) text[i] = i % 2 ? ' ' : ',';
    for (auto _ : state) writemsg(sink, MSG_BANNER, text.c_str());
    std::fclose(sink);
}
BENCHMARK(BM_writemsg_wrapped);

} // namespace
