// Scripted behaviour of the gateway simulator: which answer each request gets.
#pragma once
#include <map>
#include <string>
#include <vector>

// What the simulator does with one request.
enum gw_action {
    GW_ANSWER, // send the reply
    GW_CLOSE,  // close the connection instead of answering
    GW_SILENT, // never answer this request; the connection stays open
};

struct gw_answer {
    gw_action action = GW_ANSWER;
    bool has_code = false;
    int code = 0;
    bool has_text = false;
    std::string text;     // after "--"
    int times = 1;        // used this many times before the next answer of the list
    bool counted = false; // times= was given: as the last line, the default answer follows
    int delay_ms = 0;     // pause before answering
    int cut = -1;         // send only the first cut bytes of the reply, then close
    bool hangup = false;  // send the whole reply, then close (the link lost while idle)
    bool has_key = false; // field 2 replaced (a wrong key)
    std::string key;
    bool has_prefix = false; // field 1 replaced (a wrong prefix)
    std::string prefix;
    bool raw = false;   // the text is the whole record, without fields
    bool plain = false; // sent in the clear although the cipher runs
    int garbage = 0;    // instead of the reply: this many random bytes, no terminator
    int pad = 0;        // this many 'X' appended to the text
    int zero = -1;      // a 0 byte at this position of the record (past its end: appended)
};

// Answers in order; the last one repeats for ever unless it has times=, after which the default
// answer follows. An empty list means the default answer.
using gw_script = std::vector<gw_answer>;

// Lines after "job TEXT": scripts for the jobs whose job text contains TEXT.
struct gw_job_rule {
    std::string match;
    std::map<std::string, gw_script> scripts; // "cj", "ca", "co", "qj"
};

struct gw_scenario {
    std::map<std::string, gw_script> scripts; // "open", "cv", "qs", "cj", ..., "fj"
    std::vector<gw_job_rule> jobs;
    std::string version = "V1R3M2"; // text of the default "CV" answer
    int open_section = -1; // the job section that further lines join (-1: none), kept between
                           // the -s file and each -e line as if they were one text
};

// Adds the lines of a scenario text to sc. Returns 0, or -1 with *error naming the line.
int gw_parse_scenario(const std::string& text, gw_scenario* sc, std::string* error);

// The same for a file.
int gw_load_scenario(const std::string& path, gw_scenario* sc, std::string* error);
