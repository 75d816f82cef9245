// The platform layer: the few services that differ between Windows and POSIX.
// One interface, one implementation file per platform (oslayer_win32.cpp, oslayer_posix.cpp);
// nothing outside this directory tests the platform.
#pragma once
#include <cstddef>
#include <cstdint>

// Option reader. `letters` uses the getopt syntax with a leading ':'. `optarg` receives the
// value of an option that takes one, `optind` the index of the next argument (start it at 1),
// `optpos` a position inside a bundle of letters (start it at 0), `optopt` the letter that
// caused an error. Returns the letter, ':' for a value missing at the end, '?' for an unknown
// letter, -1 at the first argument that is not an option (optind then names it).
int MH_getopt(int argc, char* const argv[], const char* letters, const char** optarg, int* optind,
              int* optpos, int* optopt);

// Suspends the calling thread for whole seconds; 0 and negative return at once.
void sleep_seconds(int seconds);

// Non-zero on a Windows NT-family system; the out-values are not used.
int MH_IsWindowsNT(uint32_t* major, uint32_t* minor);

// Duplicates an access token. Windows: a primary token with the same access; POSIX: fails.
// Returns non-zero on success; on failure *code holds a non-zero failure code.
int SH_DuplicateTokenEx(void* token, void** duplicate, uint32_t* code, void* reserved);

// The running program's own file, as a full path. Returns its length, or -1.
int os_program_file(char* buf, size_t size);

// Starts the socket library where the platform needs it (once per process). Returns 0 or -1.
int os_socket_startup();

// The path separator of the platform: '\\' on Windows, '/' on POSIX.
char os_path_separator();

// Process id of the running program.
int os_process_id();

// Last socket error number (WSAGetLastError on Windows, errno on POSIX).
int os_socket_error();

// User language and code pages. Windows: GetUserDefaultLangID and the ANSI and OEM code pages
// of the user default locale. POSIX: language 0 (no Windows language), code pages 0.
int os_user_language_id();
int os_ansi_codepage();
int os_oem_codepage();

// Writes the date in the system default locale's short date format (Windows) or the locale's
// date format (POSIX, nl_langinfo(D_FMT)). Returns the length written, 0 on failure.
int os_short_date(int year, int month, int day, char* buf, size_t size);

// Reads a string value of a key under HKEY_LOCAL_MACHINE into buf (always terminated).
// Returns 0, or -1 when the key or value is missing, is not a string or does not fit.
// POSIX has no registry: always -1 (buf empty).
int os_registry_hklm_string(const char* key, const char* value, char* buf, size_t size);
