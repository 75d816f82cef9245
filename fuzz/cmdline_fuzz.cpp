// The command line: any arguments (NUL-separated in the input). -U, -v and -V end the process
// by design and are left out. The quiet parse that chooses the options file runs on them too.
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fuzz_support.h"
#include "job_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string lines;
    job_line_capture(&lines);
    lines.clear();
    fuzz_input in{data, size};
    std::vector<std::string> args = {"videvu"};
    while (in.n && args.size() < 64) {
        std::string a = in.until('\0');
        if (a.size() > 1 && a[0] == '-' && a[1] != '-')
            for (char& c : a)
                if (c == 'U' || c == 'v' || c == 'V') c = 'D';
        args.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    method_options mo;
    int r = parse_command_line((int)args.size(), argv.data(), mo);
    FUZZ_REQUIRE(r == 0 || r == -1);
    if (r == 0) {
        // The job argument's first part, and the id from its second; only MJ takes an empty one
        // (and says that it names no job).
        FUZZ_REQUIRE(mo.job_text.find(',') == std::string::npos);
        FUZZ_REQUIRE(!mo.job_text.empty() || mo.task.equals("MJ"));
        FUZZ_REQUIRE(std::strchr(mo.job_id.c_str(), ',') == nullptr);
    }
    FUZZ_REQUIRE(std::strlen(mo.task.c_str()) <= 3 &&
                 std::strlen(mo.options_name.c_str()) <= NAME_PART_MAX);

    // The quiet parse writes nothing and takes the options name as the parse does.
    std::string written = lines;
    fixed_text<PATH_MAX_CHARS> program;
    fixed_text<NAME_PART_MAX> name;
    bool taken = peek_options_file_name((int)args.size(), argv.data(), program, name);
    FUZZ_REQUIRE(lines == written);
    if (taken && r == 0) FUZZ_REQUIRE(name.equals(mo.options_name.c_str()));
    return 0;
}
