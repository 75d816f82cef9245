// ucvconv: converts files from one code set to another through the method's own converters,
// like iconv, so that an administrator can see what a table does with a file.
//
//   ucvconv [-f FROM] [-t TO] [FILE...]
//
// FROM and TO are code-set names (normalized and resolved through the aliases file as the
// method does; "UTF-8" is UTF-8, "OS" the machine's code set, the default) or table paths.
// Input is the files, or standard input; output goes to standard output. Characters that
// cannot be converted become '?' (0x6F in EBCDIC). Exit status 0, 1 when a converter or a file
// cannot be opened, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <vector>

#include "codeset.h"
#include "oslayer.h"

namespace {

constexpr size_t CHUNK = 64 * 1024;

struct pipeline {
    cs_converter from, to; // private copies: shift state per run
    std::vector<char> mid = std::vector<char>(CHUNK);
    std::vector<char> out = std::vector<char>(CHUNK);
    size_t mid_used = 0;
};

int write_out(const char* p, size_t n) { return n && std::fwrite(p, 1, n, stdout) != n ? -1 : 0; }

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
        if (write_out(pl.mid.data(), pl.mid_used) != 0) return -1;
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
        if (write_out(pl.out.data(), pl.out.size() - ol) != 0) return -1;
        if (r != CS_FULL) break;
    }
    std::memmove(pl.mid.data(), ip, il);
    pl.mid_used = il;
    return 0;
}

// Converts one input stream; `carry` keeps bytes of an unfinished character between reads.
int convert(pipeline& pl, FILE* f)
{
    std::vector<char> in(CHUNK);
    size_t kept = 0;
    for (;;) {
        size_t n = std::fread(in.data() + kept, 1, in.size() - kept, f);
        bool eof = n == 0;
        size_t il = kept + n;
        const char* ip = in.data();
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
        std::memmove(in.data(), ip, il);
        kept = il;
        if (eof) break;
    }
    return std::ferror(f) ? -1 : 0;
}

cs_converter* open_or_report(const char* name)
{
    cs_converter* cv = cs_open(name);
    if (!cv) std::fprintf(stderr, "ucvconv: no converter for %s\n", name);
    return cv;
}

} // namespace

int main(int argc, char** argv)
{
    const char* from = "OS";
    const char* to = "OS";
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        bool f = std::strcmp(argv[i], "-f") == 0, t = std::strcmp(argv[i], "-t") == 0;
        if ((!f && !t) || i + 1 >= argc) {
            std::fprintf(stderr, "usage: ucvconv [-f FROM] [-t TO] [FILE...]\n");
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
    if (i == argc) {
        status = convert(pl, stdin) != 0;
    } else {
        for (; i < argc; ++i) {
            FILE* f = std::strcmp(argv[i], "-") == 0 ? stdin : std::fopen(argv[i], "rb");
            if (!f) {
                std::fprintf(stderr, "ucvconv: cannot open %s\n", argv[i]);
                status = 1;
                continue;
            }
            if (convert(pl, f) != 0) status = 1;
            if (f != stdin) std::fclose(f);
        }
    }
    if (drain(pl, true) != 0) status = 1;
    cs_close(cf);
    cs_close(ct);
    return std::fflush(stdout) == 0 ? status : 1;
}
