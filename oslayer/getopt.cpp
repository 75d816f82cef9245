// The option reader: the same on every platform.
#include <cstring>

#include "oslayer.h"

int os_getopt(int argc, char* const argv[], const char* letters, const char** optarg, int* optind,
              int* optpos, int* optopt)
{
    *optarg = nullptr;
    if (*optind < 1) *optind = 1;
    // optpos 0 means the next word has not been entered yet. A word not starting with '-', or "-"
    // alone, stops here without advancing, while "--" is stepped over.
    if (*optpos == 0) {
        if (*optind >= argc || !argv[*optind]) return -1;
        const char* a = argv[*optind];
        if (a[0] != '-' || a[1] == '\0') return -1;
        if (std::strcmp(a, "--") == 0) {
            ++*optind;
            return -1;
        }
        *optpos = 1;
    }
    if (*optind >= argc || !argv[*optind]) return -1;
    const char* arg = argv[*optind];
    int c = (unsigned char)arg[*optpos];
    // A leading ':' only chooses the result for a missing value, and ':' itself never matches a
    // letter.
    const char* known = letters[0] == ':' ? letters + 1 : letters;
    const char* entry = c != ':' ? std::strchr(known, c) : nullptr;
    ++*optpos;
    bool word_ends = arg[*optpos] == '\0';
    if (!entry || entry[1] != ':') {
        if (!entry) *optopt = c;
        // optind moves only once the bundle is used up: "-ab" gives 'a', then 'b' from the same
        // word.
        if (word_ends) {
            ++*optind;
            *optpos = 0;
        }
        return entry ? c : '?';
    }
    // The option takes a value: the rest of this word, or else the next argument.
    const char* value = arg + *optpos;
    ++*optind;
    *optpos = 0;
    if (word_ends) {
        // "-o" as the last argument has no value, because optind is already past the end.
        if (*optind >= argc || !argv[*optind]) {
            *optopt = c;
            return letters[0] == ':' ? ':' : '?';
        }
        value = argv[(*optind)++];
    }
    *optarg = value;
    return c;
}
