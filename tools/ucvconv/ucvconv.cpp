// ucvconv: converts files from one code set to another through the method's own converters,
// like iconv, so that an administrator can see what a table does with a file.
//
//   ucvconv [-c] [-f FROM] [-t TO] [FILE...]
//   ucvconv -l
//
// FROM and TO are code-set names (normalized and resolved through the aliases file as the
// method does; "UTF-8" is UTF-8, "OS" the machine's code set, the default) or table paths.
// Input is the files, or standard input; output goes to standard output. Input that cannot be
// converted (bytes invalid in FROM, characters that TO lacks) ends the run with a message
// naming its byte offset and status 1, as iconv does; with -c it becomes '?' (0x6F in EBCDIC)
// silently. -l lists the tables found. Exit status 0, 1 for unconvertible input or when a
// converter or a file cannot be opened, 2 for a wrong command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codeset.h"
#include "codeset_paths.h"
#include "install_paths.h"
#include "oslayer.h"

namespace {

constexpr size_t CHUNK = 64 * 1024;

struct pipeline {
    cs_converter from, to; // private copies: shift state per run
    std::vector<char> mid = std::vector<char>(CHUNK);
    std::vector<char> out = std::vector<char>(CHUNK);
    size_t mid_used = 0;
    std::string* capture = nullptr; // when set, the output goes here, not to standard output
};

int write_out(pipeline& pl, const char* p, size_t n)
{
    if (pl.capture) {
        pl.capture->append(p, n);
        return 0;
    }
    return n && std::fwrite(p, 1, n, stdout) != n ? -1 : 0;
}

// Does the input side write nothing but valid UTF-8? (Every table kind does; a pass-through
// copies what it reads.)
bool writes_valid_utf8(int kind)
{
    return kind == CS_SINGLE || kind == CS_DOUBLE || kind == CS_MULTI || kind == CS_EBCDIC_DBCS ||
           kind == CS_UTF8 || kind == CS_EBCDIC || kind == CS_GB18030;
}

// Converts the UTF-8 in mid to the output code set; keeps an unfinished character. Valid
// UTF-8 bound for UTF-8 is written as it is: the output side would only copy it.
int drain(pipeline& pl, bool last)
{
    if (pl.to.kind == CS_UTF8 && writes_valid_utf8(pl.from.kind)) {
        if (write_out(pl, pl.mid.data(), pl.mid_used) != 0) return -1;
        pl.mid_used = 0;
        return 0;
    }
    const char* ip = pl.mid.data();
    size_t il = pl.mid_used;
    for (;;) {
        char* op = pl.out.data();
        size_t ol = pl.out.size();
        int r = cs_from_utf8(&pl.to, &ip, &il, &op, &ol);
        if (r == CS_INCOMPLETE && last) { // the input ends inside a character
            const char* q = "?";
            size_t ql = 1;
            cs_from_utf8(&pl.to, &q, &ql, &op, &ol);
            il = 0;
        }
        if (last && il == 0) cs_from_utf8(&pl.to, nullptr, nullptr, &op, &ol);
        if (write_out(pl, pl.out.data(), pl.out.size() - ol) != 0) return -1;
        if (r != CS_FULL) break;
    }
    std::memmove(pl.mid.data(), ip, il);
    pl.mid_used = il;
    return 0;
}

// Converts il bytes at ip; at the end of the input (eof) an unfinished character becomes '?'.
// Returns the bytes of an unfinished character left at the end, or -1.
long feed(pipeline& pl, const char* ip, size_t il, bool eof)
{
    while (il) {
        char* mp = pl.mid.data() + pl.mid_used;
        size_t ml = pl.mid.size() - pl.mid_used;
        int r = cs_to_utf8(&pl.from, &ip, &il, &mp, &ml);
        pl.mid_used = pl.mid.size() - ml;
        if (r == CS_INCOMPLETE && eof) {
            if (ml) pl.mid[pl.mid_used++] = '?';
            il = 0;
        }
        if (r == CS_INCOMPLETE && !eof) break;
        if (drain(pl, false) != 0) return -1;
    }
    return (long)il;
}

// Converts one input stream; bytes of an unfinished character are kept between reads.
int convert(pipeline& pl, FILE* f)
{
    std::vector<char> in(CHUNK);
    size_t kept = 0;
    for (;;) {
        size_t n = std::fread(in.data() + kept, 1, in.size() - kept, f);
        bool eof = n == 0;
        long left = feed(pl, in.data(), kept + n, eof);
        if (left < 0) return -1;
        std::memmove(in.data(), in.data() + kept + n - (size_t)left, (size_t)left);
        kept = (size_t)left;
        if (eof) break;
    }
    return std::ferror(f) ? -1 : 0;
}

using convert_fn = int (*)(cs_converter*, const char**, size_t*, char**, size_t*);

// Converts one character (or one shift byte) from *in: tries the smallest output room first,
// so that exactly one character is taken. Returns the bytes written into out (at most 8), or
// -1 when the input ends inside a character.
int one_character(convert_fn convert, cs_converter* cv, const char** in, size_t* inleft, char* out)
{
    for (size_t room = 1; room <= 8; ++room) {
        const char* ip = *in;
        size_t il = *inleft;
        char* op = out;
        size_t ol = room;
        int r = convert(cv, &ip, &il, &op, &ol);
        if (ip != *in) {
            *in = ip;
            *inleft = il;
            return (int)(room - ol);
        }
        if (r != CS_FULL) return -1;
    }
    return -1;
}

// The substitution character of a converter's code set: '?' converted from UTF-8.
std::string substitute_of(const cs_converter* cv)
{
    char q[8];
    int n = cs_str_from_utf8(cv, "?", 1, q, sizeof q);
    return std::string(q, n > 0 ? (size_t)n : 0);
}

// Converts the input in `in` from byte `base` of the stream on, character by character, and
// stops at the first character that cannot be converted, naming its byte offset. 0, or -1
// after the message.
int strict_characters(pipeline& pl, const std::string& in, size_t base, const char* name,
                      const std::string& from_q, const std::string& to_q)
{
    std::string out;
    const char* ip = in.data();
    size_t il = in.size();
    const char* why = nullptr;
    while (il > 0) {
        size_t offset = base + in.size() - il;
        const char* start = ip;
        char mid[8], done[8];
        int m = one_character(cs_to_utf8, &pl.from, &ip, &il, mid);
        if (m < 0) {
            why = "the input ends inside a character";
        } else if (m == 1 && mid[0] == '?' && std::string(start, ip) != from_q) {
            why = "the bytes are not a character of the source code set";
        } else if (m > 0) {
            const char* mp = mid;
            size_t ml = (size_t)m;
            int d = one_character(cs_from_utf8, &pl.to, &mp, &ml, done);
            if (d > 0 && std::string(done, d) == to_q && !(m == 1 && mid[0] == '?'))
                why = "the target code set has no such character";
            else if (d > 0)
                out.append(done, (size_t)d);
        }
        if (why) {
            write_out(pl, out.data(), out.size());
            std::fprintf(stderr, "ucvconv: %s: cannot convert the input at byte offset %zu: %s\n",
                         name, offset, why);
            return -1;
        }
    }
    return write_out(pl, out.data(), out.size());
}

// Converts one whole input and stops at the first character that cannot be converted. Chunk
// by chunk at full speed: a chunk whose output holds the substitute character (for a '?'
// read, or for input that could not be converted) is converted again, from its start on,
// character by character, to find the place. 0, or -1 after the message.
int convert_strict(pipeline& pl, FILE* f, const char* name)
{
    const std::string from_q = substitute_of(&pl.from), to_q = substitute_of(&pl.to);
    std::vector<char> in(CHUNK);
    std::string out;
    size_t kept = 0, base = 0; // bytes kept from the last chunk; bytes of the stream done
    for (;;) {
        size_t n = std::fread(in.data() + kept, 1, in.size() - kept, f);
        if (std::ferror(f)) return -1;
        bool eof = n == 0;
        size_t have = kept + n;
        cs_converter from = pl.from, to = pl.to; // the state at the chunk's start
        std::string mid(pl.mid.data(), pl.mid_used);
        out.clear();
        pl.capture = &out;
        long left = feed(pl, in.data(), have, eof);
        pl.capture = nullptr;
        if (left < 0) return -1;
        if (to_q.empty() || out.find(to_q) != std::string::npos || (eof && pl.mid_used)) {
            pl.from = from;
            pl.to = to;
            std::memcpy(pl.mid.data(), mid.data(), mid.size());
            pl.mid_used = mid.size();
            std::string rest(in.data(), have);
            while ((n = std::fread(in.data(), 1, in.size(), f)) > 0) rest.append(in.data(), n);
            if (std::ferror(f)) return -1;
            return strict_characters(pl, rest, base, name, from_q, to_q);
        }
        if (write_out(pl, out.data(), out.size()) != 0) return -1;
        base += have - (size_t)left;
        std::memmove(in.data(), in.data() + have - (size_t)left, (size_t)left);
        kept = (size_t)left;
        if (eof) return 0;
    }
}

// Lists the tables of each place that holds some, with the names the aliases file gives them.
int list_tables()
{
    namespace fs = std::filesystem;
    char places[CS_PLACES][CS_PLACE_SIZE];
    int count = cs_table_places(places);
    bool any = false;
    std::string looked;
    for (int i = 0; i <= count; ++i) {
        std::string dir = i < count ? places[i] : ".";
        looked += "  " + dir + "\n";
        std::error_code ec;
        std::map<std::string, std::string> aliases; // table -> its aliases
        std::vector<std::string> tables;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::string file = e.path().filename().string();
            if (!e.is_regular_file(ec)) continue;
            if (file == "aliases") {
                FILE* f = std::fopen(e.path().string().c_str(), "r");
                char line[256], alias[128], target[128];
                while (f && std::fgets(line, sizeof line, f))
                    if (line[0] != '#' && std::sscanf(line, "%127s %127s", alias, target) == 2)
                        aliases[target] += std::string(" ") + alias;
                if (f) std::fclose(f);
                continue;
            }
            cs_converter* cv = cs_open(e.path().string().c_str());
            if (cv) tables.push_back(file);
            cs_close(cv);
        }
        if (tables.empty()) continue;
        any = true;
        std::printf("Code-set tables in %s:\n", dir.c_str());
        std::sort(tables.begin(), tables.end());
        for (const std::string& t : tables)
            std::printf("  %-10s%s%s\n", t.c_str(), aliases[t].empty() ? "" : "  also",
                        aliases[t].c_str());
    }
    if (any) {
        std::printf("UTF-8 needs no table.\n");
        return 0;
    }
    std::fprintf(stderr,
                 "ucvconv: no code-set table found. Looked in:\n%s"
                 "NLXDIR (or KVX_NLXDIR) chooses the place: set it to the installation directory, "
                 "the parent of codeset/.\n",
                 looked.c_str());
    return 1;
}

constexpr const char* USAGE =
    "usage: ucvconv [-c] [-f FROM] [-t TO] [FILE...]\n"
    "       ucvconv -l          list the code-set tables found\n"
    "  -f, -t  code sets (default OS, the machine's); UTF-8 needs no table\n"
    "  -c      write '?' for input that cannot be converted and go on\n";

cs_converter* open_or_report(const char* name)
{
    cs_converter* cv = cs_open(name);
    if (!cv) std::fprintf(stderr, "ucvconv: no converter for %s\n", name);
    return cv;
}

} // namespace

int main(int argc, char** argv)
{
    // Like the method: without NLXDIR an installation as shipped uses the tables it holds.
    find_install_dir();
    const char* from = "OS";
    const char* to = "OS";
    bool substitute = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-l") == 0) return list_tables();
        if (std::strcmp(argv[i], "-c") == 0) {
            substitute = true;
            continue;
        }
        bool f = std::strcmp(argv[i], "-f") == 0, t = std::strcmp(argv[i], "-t") == 0;
        if ((!f && !t) || i + 1 >= argc) {
            if (!f && !t)
                std::fprintf(stderr, "ucvconv: unknown option %s\n", argv[i]);
            else
                std::fprintf(stderr, "ucvconv: %s needs a code set\n", argv[i]);
            std::fputs(USAGE, stderr);
            return 2;
        }
        (f ? from : to) = argv[++i];
    }
    cs_converter* cf = open_or_report(from);
    cs_converter* ct = open_or_report(to);
    if (!cf || !ct) {
        cs_close(cf);
        cs_close(ct);
        return 1;
    }
    os_binary_mode(0);
    os_binary_mode(1);
    pipeline pl{*cf, *ct};
    int status = 0;
    auto run = [&](FILE* f, const char* name) {
        return substitute ? convert(pl, f) : convert_strict(pl, f, name);
    };
    if (i == argc) {
        status = run(stdin, "-") != 0;
        if (status && std::ferror(stdin))
            std::fprintf(stderr, "ucvconv: cannot read standard input: %s\n", std::strerror(errno));
    } else {
        for (; i < argc; ++i) {
            FILE* f = std::strcmp(argv[i], "-") == 0 ? stdin : std::fopen(argv[i], "rb");
            if (!f) {
                std::fprintf(stderr, "ucvconv: cannot open %s: %s\n", argv[i],
                             std::strerror(errno));
                status = 1;
                continue;
            }
            int r = run(f, argv[i]);
            // A read that failed (a directory opens on POSIX, and its read fails) says why.
            if (r != 0 && std::ferror(f))
                std::fprintf(stderr, "ucvconv: cannot read %s: %s\n", argv[i],
                             std::strerror(errno));
            if (f != stdin) std::fclose(f);
            if (r != 0) {
                status = 1;
                if (!substitute) break;
            }
        }
    }
    if (drain(pl, true) != 0) status = 1;
    cs_close(cf);
    cs_close(ct);
    return std::fflush(stdout) == 0 ? status : 1;
}
