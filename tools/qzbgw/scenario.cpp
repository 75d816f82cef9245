// The scenario text: one answer per line, "#" starts a comment.
//
//   <command> [<code>] [<option>...] [-- <text>]
//   job <text>      the following lines apply to jobs whose text contains <text>
//   end             back to the lines for every job
//   version <text>  the text of the default "CV" answer
//
// See README.md for the commands and options.
#include "scenario.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
// Commands accepted outside a job section. "launch" is not a script name of its own: add() files
// its answer under each of "cj", "ca" and "co".
const char* const commands[] = {"open", "cv", "qs", "cj", "ca", "co", "qj", "cf", "fj", "launch"};
// Inside a job section only these are accepted. "open", "cv", "qs", "cf" and "fj" get the "no
// meaning inside a job section" error there.
const char* const job_commands[] = {"cj", "ca", "co", "qj", "launch"};

bool is_one_of(const std::string& w, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (w == list[i]) return true;
    return false;
}

// Accepts only a whole decimal number between -1000000000 and 1000000000. "5x" fails because *end
// then points at 'x' rather than the terminating NUL.
bool parse_int(const std::string& s, int* v)
{
    // Without this check, "" would pass as 0, because strtol leaves end on the terminating NUL.
    if (s.empty()) return false;
    char* end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    if (*end || x < -1000000000L || x > 1000000000L) return false;
    *v = (int)x;
    return true;
}

// "name=value" options with a number.
bool number_option(const std::string& w, const char* name, int* v)
{
    std::string p = std::string(name) + "=";
    // A word shorter than the prefix compares unequal. A right prefix with a bad number, as in
    // "delay=abc", returns false, and parse_answer then reports it as an unknown word.
    return w.compare(0, p.size(), p) == 0 && parse_int(w.substr(p.size()), v);
}

bool text_option(const std::string& w, const char* name, std::string* v)
{
    std::string p = std::string(name) + "=";
    if (w.compare(0, p.size(), p) != 0) return false;
    *v = w.substr(p.size());
    return true;
}

// Only the first word may be the code: "5 close" sets code 5, but "close 5" fails on the word '5'.
// Everything after a separate "--" word becomes the text, including '#' and further "--".
int parse_answer(std::istringstream& words, gw_answer* a, std::string* why)
{
    std::string w;
    bool first = true;
    while (words >> w) {
        if (w == "--") {
            std::string rest;
            std::getline(words, rest);
            // getline starts right after "--", so "-- A B" yields " A B". Only that one space is
            // dropped, so extra spaces stay in the text.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            a->has_text = true;
            a->text = rest;
            break;
        }
        int n;
        if (first && parse_int(w, &n)) {
            a->has_code = true;
            a->code = n;
        } else if (w == "close") {
            a->action = GW_CLOSE;
        } else if (w == "silent") {
            a->action = GW_SILENT;
        } else if (w == "raw") {
            a->raw = true;
        } else if (w == "plain") {
            a->plain = true;
        } else if (w == "hangup") {
            a->hangup = true;
        } else if (number_option(w, "times", &a->times)) {
            // counted tells next_answer that this line, even as the last, gives way to the default
            // answer after its uses.
            a->counted = true;
        } else if (number_option(w, "delay", &a->delay_ms) || number_option(w, "cut", &a->cut) ||
                   number_option(w, "garbage", &a->garbage) || number_option(w, "pad", &a->pad) ||
                   number_option(w, "zero", &a->zero)) {
        } else if (text_option(w, "key", &a->key)) {
            a->has_key = true;
        } else if (text_option(w, "prefix", &a->prefix)) {
            a->has_prefix = true;
        } else {
            *why = "unknown word '" + w + "'";
            return -1;
        }
        first = false;
    }
    // Checked once after all words, so option order does not matter. cut is not checked here: any
    // negative value leaves the reply whole.
    if (a->times < 1 || a->delay_ms < 0 || a->garbage < 0 || a->pad < 0 || a->zero < -1) {
        *why = "a count out of range";
        return -1;
    }
    return 0;
}

void add(std::map<std::string, gw_script>& scripts, const std::string& cmd, const gw_answer& a)
{
    if (cmd == "launch") {
        // One "launch" line becomes three equal answers, each with its own place in its own
        // script.
        for (const char* c : {"cj", "ca", "co"}) scripts[c].push_back(a);
    } else {
        scripts[cmd].push_back(a);
    }
}
} // namespace

// Adds to sc instead of resetting it. The job section left open by an earlier call is resumed
// through open_section, so several texts parse as one.
int gw_parse_scenario(const std::string& text, gw_scenario* sc, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // A pointer into sc->jobs. It is set again after each push_back, because growing the vector
    // can move its elements.
    gw_job_rule* section = sc->open_section >= 0 ? &sc->jobs[(size_t)sc->open_section] : nullptr;
    while (std::getline(lines, line)) {
        ++number;
        // Drops the '\r' of CRLF line ends; the file is read in binary mode.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string cmd;
        // A comment only when the first word starts with '#'. A '#' later on the line is an
        // ordinary word or part of the text.
        if (!(words >> cmd) || cmd[0] == '#') continue; // blank line or comment
        std::string why;
        if (cmd == "job") {
            std::string match;
            std::getline(words, match);
            size_t b = match.find_first_not_of(' ');
            // An empty match makes a section that find() matches in every job text.
            match = b == std::string::npos ? "" : match.substr(b);
            sc->jobs.push_back({match, {}});
            section = &sc->jobs.back();
            sc->open_section = (int)sc->jobs.size() - 1;
            continue;
        }
        if (cmd == "end") { // back to the lines for every job
            section = nullptr;
            sc->open_section = -1;
            continue;
        }
        if (cmd == "version") {
            std::getline(words, sc->version);
            size_t b = sc->version.find_first_not_of(' ');
            sc->version = b == std::string::npos ? "" : sc->version.substr(b);
            continue;
        }
        bool known = section ? is_one_of(cmd, job_commands, std::size(job_commands))
                             : is_one_of(cmd, commands, std::size(commands));
        gw_answer a;
        if (!known) {
            why = section ? "'" + cmd + "' has no meaning inside a job section"
                          : "unknown command '" + cmd + "'";
        } else if (parse_answer(words, &a, &why) == 0) {
            add(section ? section->scripts : sc->scripts, cmd, a);
            continue;
        }
        // error may be null. The lines before the failing one stay added to sc.
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return -1;
    }
    return 0;
}

int gw_load_scenario(const std::string& path, gw_scenario* sc, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot read " + path;
        return -1;
    }
    std::stringstream all;
    all << f.rdbuf();
    return gw_parse_scenario(all.str(), sc, error);
}
