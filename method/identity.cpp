// Who the method is: the identity banner, written when asked for the version and at start-up
// without a job id; then the run takes the installation owner's token (Windows NT).
#include "identity.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codeset.h"
#include "component_db.h"
#include "cred_client.h"
#include "fixed_text.h"
#include "job_line.h"
#include "locale_names.h"
#include "message.h"
#include "oslayer.h"
#include "report_versions.h"
#include "trace.h"

namespace {

constexpr const char* IDENT_TITLE = "KVX for WINDOWS NT/";
constexpr const char* IDENT_PROGRAM_VERSION = "8.1";
constexpr uint32_t IDENT_SHOWS_VERSION = 0x10; // program_identity.flags: version asked for
constexpr size_t IDENT_ARG_MAX = 15;           // longest first argument that can ask
constexpr size_t IDENT_LOCALE_MAX = 32;        // locale name shown, in bytes of UTF-8

// The locale line: message 50 of catalog 2225 (catalog "zandrel", set 225).
constexpr int ZANDREL_CATALOG = 2225;
constexpr int ZANDREL_LOCALE = 50;

struct program_identity {
    fixed_text<32> title;
    fixed_text<8> name;    // blank-padded to 8
    fixed_text<8> version; // blank-padded to 8
    fixed_text<63> revision;
    uint32_t flags = 0;
    char group[COMPDB_TEXT_MAX + 1] = {};
};

program_identity identity;

// "version" or "-v" in any case, as the first argument, asks for the version.
bool asks_for_version(int argc, char* const argv[])
{
    if (argc < 2 || !argv[1]) return false;
    size_t n = strnlen(argv[1], IDENT_ARG_MAX + 1);
    if (n < 1 || n > IDENT_ARG_MAX) return false;
    char upper[IDENT_ARG_MAX + 1];
    for (size_t i = 0; i < n; ++i) upper[i] = (char)std::toupper((unsigned char)argv[1][i]);
    upper[n] = '\0';
    return std::strcmp(upper, "VERSION") == 0 || std::strcmp(upper, "-V") == 0;
}

void set_padded(fixed_text<8>& field, const char* text, bool upper)
{
    char padded[9];
    size_t n = strnlen(text, 8);
    for (size_t i = 0; i < 8; ++i)
        padded[i] = i < n ? (upper ? (char)std::toupper((unsigned char)text[i]) : text[i]) : ' ';
    padded[8] = '\0';
    field.assign(padded);
}

// "$Revision: 1.22.1.2.1.4 $" gives "1.22.1.2.1.4": the text after the first blank without
// its last character and trailing blanks. Without a blank the text is taken whole.
void set_revision(fixed_text<63>& field, const char* text)
{
    const char* blank = std::strchr(text, ' ');
    if (!blank) {
        field.assign(text);
        return;
    }
    const char* rest = blank + 1;
    size_t n = std::strlen(rest);
    if (n > 0) --n;
    while (n > 0 && rest[n - 1] == ' ') --n;
    field.assign(rest, n);
}

// The locale name in UTF-8, cut to IDENT_LOCALE_MAX bytes without splitting a character.
void locale_for_banner(char* out, size_t size)
{
    char name[256];
    locale_name(name, sizeof name);
    char utf8[3 * sizeof name];
    if (cs_str_to_utf8(nullptr, name, -1, utf8, sizeof utf8) <= 0) utf8[0] = '\0';
    size_t n = std::strlen(utf8);
    if (n > IDENT_LOCALE_MAX) {
        n = IDENT_LOCALE_MAX;
        while (n > 0 && ((unsigned char)utf8[n] & 0xC0) == 0x80) --n;
    }
    copy_text(out, size, utf8, n);
}

// Lines for standard error are gathered and written together when the step flushes; lines for
// standard output are job-manager lines, each written at once.
void put_line(std::string* err, const char* text)
{
    if (!err) {
        job_line_plain(text);
        return;
    }
    err->append(text);
    err->push_back('\n');
}

} // namespace

void program_identity_step(const char* program, const char* revision, uint32_t flags, int argc,
                           char* const argv[])
{
    if (asks_for_version(argc, argv)) flags |= IDENT_VERSION_ASKED;

    identity = program_identity{};
    set_padded(identity.name, program ? program : "", true);
    set_padded(identity.version, IDENT_PROGRAM_VERSION, false);
    set_revision(identity.revision, revision ? revision : "");
    check_install_registration(identity.group, sizeof identity.group, COMPONENT_ZANDREL);
    identity.title.assign(IDENT_TITLE);
    if (flags & IDENT_VERSION_ASKED) identity.flags |= IDENT_SHOWS_VERSION;

    std::string err_lines;
    std::string* to_stderr = (flags & IDENT_STDERR) ? &err_lines : nullptr;
    char line[COMPDB_TEXT_MAX + 64];
    std::snprintf(line, sizeof line, "%s%s%s(%s)", identity.title.c_str(), identity.name.c_str(),
                  identity.version.c_str(), identity.revision.c_str());
    put_line(to_stderr, line);
    if (identity.flags & IDENT_SHOWS_VERSION) {
        put_line(to_stderr, patch_revision_line(identity.revision.c_str()).c_str());
    }
    std::snprintf(line, sizeof line, "Installed for group '%s'.", identity.group);
    put_line(to_stderr, line);

    char locale[IDENT_LOCALE_MAX + 1];
    locale_for_banner(locale, sizeof locale);
    char text[FORMATMSG_SIZE];
    put_line(to_stderr, formatmsg(text, nullptr, ZANDREL_CATALOG, ZANDREL_LOCALE,
                                  {arg_str(locale), arg_end()}));

    std::fflush(stdout);
    std::fwrite(err_lines.data(), 1, err_lines.size(), stderr);
    std::fflush(stderr);
    if (identity.flags & IDENT_SHOWS_VERSION) std::exit(trace_exit(0));
    if (os_is_windows_nt(nullptr, nullptr)) adopt_install_owner();
}
