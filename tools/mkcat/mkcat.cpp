// mkcat: compiles message source files into a catalog file, or lists a catalog file.
//   mkcat CATALOG SOURCE...   compile the sources (in order) into CATALOG
//   mkcat -l CATALOG...        list the sets and messages of catalog files as source
//   mkcat -c SOURCE TRANSLATION  check that each holds a text for every message of the other
//   mkcat -r PAGE SOURCE...    check each source against its explanations (name.explain
//                              beside name.msg) and write the message reference page
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "msgsrc.h"
#include "reference.h"

namespace {

// Reads the whole file in binary, in 64 KiB chunks, into content, which is cleared only after the
// open succeeds. Returns 0, or -1 after printing the reason to stderr. An empty file gives 0 with
// empty content.
int read_file(const char* path, std::string& content)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "mkcat: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    char buf[65536];
    size_t n;
    content.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    // fread returning 0 means either end of file or an error, and ferror tells the two apart. It
    // has to be asked before fclose releases the stream.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "mkcat: cannot read %s\n", path);
        return -1;
    }
    return 0;
}

// Writes through a temporary file so that a failed run leaves no half-written catalog.
int write_file(const char* path, const std::string& bytes)
{
    std::string tmp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "mkcat: cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
        return -1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close result is taken even after a short write, so that the stream is always released
    // and late flush errors are also caught.
    ok = std::fclose(f) == 0 && ok;
    // The old catalog is removed first because std::rename onto an existing file is
    // implementation-defined.
    std::remove(path);
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::fprintf(stderr, "mkcat: cannot write %s\n", path);
        // On any failure the temporary file is removed and the previous catalog is not restored.
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

// Parses one source into cat. compile passes the same cat for every source, in command-line order.
// A parse failure prints the parser's own error after the "mkcat: " prefix and returns -1.
int parse_file(const char* path, msg_catalog& cat)
{
    std::string content, error;
    if (read_file(path, content) < 0) return -1;
    if (msgsrc_parse(content, path, cat, error) == 0) return 0;
    std::fprintf(stderr, "mkcat: %s\n", error.c_str());
    return -1;
}

// Every source is parsed before anything is written, so the first bad source ends the run with
// exit 1 and the output file is left untouched.
int compile(const char* output, int nsources, char** sources)
{
    msg_catalog cat;
    for (int i = 0; i < nsources; ++i)
        if (parse_file(sources[i], cat) < 0) return 1;
    // A catalog with no sets, or with only empty sets, is refused instead of being written.
    bool any = false;
    for (const auto& s : cat.sets) any = any || !s.second.empty();
    if (!any) {
        std::fprintf(stderr, "mkcat: no messages in the sources of %s\n", output);
        return 1;
    }
    return write_file(output, catalog_bytes(cat)) < 0 ? 1 : 0;
}

// Every catalog is tried even after a failure. rc stays 1 if any file could not be read or listed.
// With more than one file, each listing is headed by a "$ name" line.
int list(int ncatalogs, char** catalogs)
{
    int rc = 0;
    for (int i = 0; i < ncatalogs; ++i) {
        std::string content, out, error;
        if (read_file(catalogs[i], content) < 0) {
            rc = 1;
            continue;
        }
        if (ncatalogs > 1) std::printf("$ %s\n", catalogs[i]);
        int r = catalog_list((const unsigned char*)content.data(), content.size(), out, error);
        // Whatever catalog_list produced before a failure is still printed, and its error then
        // goes to stderr.
        std::fputs(out.c_str(), stdout);
        if (r < 0) {
            std::fprintf(stderr, "mkcat: %s: %s\n", catalogs[i], error.c_str());
            rc = 1;
        }
    }
    return rc;
}

// The catalogs' numbers in the message identifiers, by catalog name.
const struct {
    const char* name;
    // Multiplied by 1000 and added to the set number to give the catalog id, so set 100 of qzb
    // becomes 9100. The value 0 is left to mean "no match" in reference.
    int product;
} products[] = {{"grendix", 1}, {"zandrel", 2}, {"qzb", 9}};

// The head of the generated page. Each catalog's section is appended after it, in the order of the
// sources.
constexpr const char* REFERENCE_HEAD =
    "# videvu message reference\n\n"
    "Every message that videvu and its libraries can write, by catalog and set, with its English\n"
    "text, its arguments and what to do about it. A message begins with its identifier\n"
    "`EQKccccnnnn`: `EQK`, the catalog id (four digits) and the message number (four digits);\n"
    "some messages carry a severity letter right after it\n"
    "(`E` error, `W` warning, `I` information). `!1` to `!5` in a text stand for its\n"
    "arguments. The identifiers are the same in every language. This page is generated from the\n"
    "English catalog sources and their explanations (catalogs/C/*.msg and *.explain).\n\n";

// A source whose base name lacks .msg, or is not listed in products, stops the run at once. Faults
// in an explanation only set rc and move on to the next source, so every catalog's faults are
// reported. The page is written only when no source had a fault.
int reference(const char* output, int nsources, char** sources)
{
    std::string page = REFERENCE_HEAD, content, error;
    int rc = 0;
    for (int i = 0; i < nsources; ++i) {
        std::string src = sources[i];
        size_t slash = src.find_last_of("/\\");
        std::string name = src.substr(slash == std::string::npos ? 0 : slash + 1);
        // The size test requires at least one character before ".msg", so a file named just ".msg"
        // is refused.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".msg") != 0) {
            std::fprintf(stderr, "mkcat: %s is not a .msg source\n", src.c_str());
            return 1;
        }
        name.resize(name.size() - 4);
        int product = 0;
        for (const auto& p : products)
            if (name == p.name) product = p.product;
        if (product == 0) {
            std::fprintf(stderr, "mkcat: %s: no catalog number is known for %s\n", src.c_str(),
                         name.c_str());
            return 1;
        }
        // The explanation sits beside the source with .msg swapped for .explain, e.g.
        // catalogs/C/qzb.msg gives catalogs/C/qzb.explain.
        std::string explain = src.substr(0, src.size() - 4) + ".explain";
        msg_catalog cat;
        msg_explanations ex;
        if (parse_file(src.c_str(), cat) < 0) return 1;
        if (read_file(explain.c_str(), content) < 0) return 1;
        if (explain_parse(content, explain, ex, error) < 0 ||
            explain_check(cat, ex, explain, error) < 0) {
            std::fprintf(stderr, "mkcat: %s\n", error.c_str());
            rc = 1;
            continue;
        }
        reference_section(page, name, product, cat, ex);
    }
    if (rc != 0) return rc;
    return write_file(output, page) < 0 ? 1 : 0;
}

// A translation lacking a message would show the English text; an extra one is a stale or
// mistyped number.
int check(const char* source, const char* translation)
{
    msg_catalog src, tr;
    // Both files go through the same parser, so a syntax error in either ends the check with 1
    // before any comparison is made.
    if (parse_file(source, src) < 0 || parse_file(translation, tr) < 0) return 1;
    int rc = 0;
    // msgsrc_missing is called in both orders. The first lists the source's messages that the
    // translation lacks, the second the translation's extras. Every one is printed before
    // returning.
    for (const auto& m : msgsrc_missing(src, tr)) {
        std::fprintf(stderr, "mkcat: %s has no text for message %s of %s\n", translation, m.c_str(),
                     source);
        rc = 1;
    }
    for (const auto& m : msgsrc_missing(tr, src)) {
        std::fprintf(stderr, "mkcat: %s has message %s, which %s does not have\n", translation,
                     m.c_str(), source);
        rc = 1;
    }
    return rc;
}

constexpr const char* USAGE =
    "usage: mkcat CATALOG SOURCE...   compile message sources\n"
    "       mkcat -l CATALOG...        list catalog files as source\n"
    "       mkcat -c SOURCE TRANSLATION  check that both hold the same messages\n"
    "       mkcat -r PAGE SOURCE...    write the message reference\n"
    "       mkcat -h | --help          this text\n";

} // namespace

// Dispatches on argv[1]. -h or --help counts only as the sole argument, -c needs exactly two
// files, and -r needs a page and at least one source. Any other first argument that does not start
// with '-' names the catalog to compile. Everything else prints the usage to stderr and exits with
// 2.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "-l") == 0) return list(argc - 2, argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "-c") == 0) return check(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "-r") == 0) return reference(argv[2], argc - 3, argv + 3);
    // A catalog path therefore cannot begin with '-'; for example, "mkcat -x a b" falls through to
    // the usage.
    if (argc >= 3 && argv[1][0] != '-') return compile(argv[1], argc - 2, argv + 2);
    std::fputs(USAGE, stderr);
    return 2;
}
