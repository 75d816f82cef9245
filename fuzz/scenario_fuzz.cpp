// Simulator scenarios: any text is taken or refused with the line named, never more.
#include <string>

#include "fuzz_support.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gw_scenario sc;
    std::string error;
    int r = gw_parse_scenario(std::string((const char*)data, size), &sc, &error);
    FUZZ_REQUIRE(r == 0 || (r == -1 && !error.empty()));
    // What the simulator takes from an answer must be in the ranges it can serve.
    auto check = [](const std::map<std::string, gw_script>& scripts) {
        for (const auto& [command, script] : scripts)
            for (const gw_answer& a : script)
                FUZZ_REQUIRE(a.times >= 1 && a.delay_ms >= 0 && a.garbage >= 0 && a.pad >= 0 &&
                             a.zero >= -1);
    };
    check(sc.scripts);
    for (const gw_job_rule& rule : sc.jobs) check(rule.scripts);
    return 0;
}
