// Running as the installation owner on Windows NT: the owner and user lookups, the
// preparation of the process token, the adoption and the error reports.
#include "cred_client_win32.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "codeset.h"
#include "message.h"
#include "oslayer.h"

namespace {
constexpr DWORD PROCESS_TOKEN_ACCESS = 0x200FF; // read control and every token right
constexpr DWORD OWNER_TOKEN_RIGHTS = 0x20008;   // read control and impersonate
constexpr int MODULE_PATH_SIZE = 512;
constexpr int NAME_SIZE = 256;

credential_state state;

// The root of the volume that holds `path`: "C:\" or "\\server\share\"; empty when the path
// names neither (the current drive is then asked).
void volume_root(const char* path, char* root, size_t size)
{
    root[0] = '\0';
    if (path[0] && path[1] == ':') {
        std::snprintf(root, size, "%c:\\", path[0]);
        return;
    }
    if (path[0] != '\\' || path[1] != '\\') return;
    const char* p = path + 2;
    int separators = 0;
    while (*p && separators < 2)
        if (*p++ == '\\') ++separators;
    size_t n = (size_t)(p - path);
    if (separators < 2) {
        std::snprintf(root, size, "%s\\", path); // "\\server\share" alone
        return;
    }
    if (n < size) {
        std::memcpy(root, path, n);
        root[n] = '\0';
    }
}

bool copy_sid(const void* sid, unsigned char* to)
{
    DWORD len = GetLengthSid((PSID)sid);
    return len <= CRED_SID_SIZE && CopySid(CRED_SID_SIZE, to, (PSID)sid);
}

// What reading a file's owner found: the owner, a user account, in sid; or the message of the
// step that failed, with the system's code and the source line that the report names.
struct owner_read {
    unsigned char sid[CRED_SID_SIZE];
    int failed = 0; // a CREDMSG_ number; 0 when the owner was read
    DWORD code = 0;
    int line = 0;
};

// The owner from the file's security descriptor; must be a user account. Reports nothing.
owner_read read_file_owner(const char* path)
{
    owner_read r;
    auto fail = [&r](int line, int number) {
        r.code = GetLastError();
        r.failed = number;
        r.line = line;
        return r;
    };
    std::vector<unsigned char> sd(4096);
    DWORD need = 0;
    BOOL ok =
        GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, sd.data(), (DWORD)sd.size(), &need);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && need > sd.size()) {
        sd.resize(need);
        ok = GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, sd.data(), need, &need);
    }
    if (!ok) return fail(__LINE__, CREDMSG_FILE_SECURITY);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted))
        return fail(__LINE__, CREDMSG_FILE_OWNER);
    if (!owner) return fail(__LINE__, CREDMSG_NO_OWNER);

    char name[NAME_SIZE], domain[NAME_SIZE];
    DWORD name_len = sizeof name, domain_len = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, owner, name, &name_len, domain, &domain_len, &use))
        return fail(__LINE__, CREDMSG_ACCOUNT_LOOKUP);
    if (use != SidTypeUser) return fail(__LINE__, CREDMSG_OWNER_NOT_USER);
    if (!copy_sid(owner, r.sid)) return fail(__LINE__, CREDMSG_FILE_OWNER);
    return r;
}

// Adds an entry that lets `sid` read and impersonate to the token's default access list,
// after the entries it already has.
bool allow_in_default_dacl(HANDLE token, PSID sid)
{
    std::vector<unsigned char> old(CRED_SID_SIZE);
    DWORD need = 0;
    if (!GetTokenInformation(token, TokenDefaultDacl, old.data(), (DWORD)old.size(), &need)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
        old.resize(need);
        if (!GetTokenInformation(token, TokenDefaultDacl, old.data(), need, &need)) return false;
    }
    const ACL* from = ((const TOKEN_DEFAULT_DACL*)old.data())->DefaultDacl;
    DWORD size =
        (from ? from->AclSize : sizeof(ACL)) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<unsigned char> acl_buf((size + 3) & ~3u);
    PACL acl = (PACL)acl_buf.data();
    if (!InitializeAcl(acl, (DWORD)acl_buf.size(), ACL_REVISION)) return false;
    for (DWORD i = 0; from && i < from->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce((PACL)from, i, &ace)) return false;
        if (!AddAce(acl, ACL_REVISION, MAXDWORD, ace, ((ACE_HEADER*)ace)->AceSize)) return false;
    }
    if (!AddAccessAllowedAce(acl, ACL_REVISION, OWNER_TOKEN_RIGHTS, sid)) return false;
    TOKEN_DEFAULT_DACL dacl = {acl};
    return SetTokenInformation(token, TokenDefaultDacl, &dacl, sizeof dacl) != 0;
}

// Stops impersonating and reports what failed in the exchange.
int end_failed_adoption(int result, const credential_error& err)
{
    if (!SetThreadToken(nullptr, nullptr))
        cred_report_now(__FILE__, __LINE__, CREDMSG_SET_THREAD_TOKEN, GetLastError());
    if (err.number != 0)
        report_credential_error(err.flags, err.source.c_str(), err.line, err.catalog, err.number,
                                err.code);
    return result;
}
} // namespace

credential_state& cred_state() { return state; }

void cred_fail(credential_error& err, const char* source, int line, int number, uint32_t code)
{
    err.flags = MSG_FATAL;
    err.source.assign(source);
    err.line = line;
    err.catalog = CRED_CATALOG;
    err.number = number;
    err.code = code;
}

int cred_report_now(const char* source, int line, int number, uint32_t code)
{
    report_credential_error(MSG_FATAL, source, line, CRED_CATALOG, number, code);
    return -1;
}

void report_credential_error(unsigned flags, const char* source, int line, int catalog, int number,
                             uint32_t code)
{
    char text[1024] = "";
    // The system's text on one line of at most 255 characters.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | 255,
                             nullptr, code, LANG_USER_DEFAULT, text, sizeof text, nullptr);
    if (n == 0) text[0] = '\0';
    char utf8[3 * sizeof text + 1];
    if (cs_str_to_utf8(nullptr, text, -1, utf8, sizeof utf8) <= 0) utf8[0] = '\0';
    issuemsg(flags, catalog, number,
             {arg_str(source), arg_int(line), arg_str(utf8), arg_int((long)code)});
}

const void* find_process_user()
{
    if (state.have_process_user) return state.process_user_sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        cred_report_now(__FILE__, __LINE__, CREDMSG_OPEN_PROCESS_TOKEN, GetLastError());
        return nullptr;
    }
    alignas(8) unsigned char buf[CRED_SID_SIZE];
    DWORD len = 0;
    bool ok = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len) &&
              copy_sid(((TOKEN_USER*)buf)->User.Sid, state.process_user_sid);
    DWORD code = GetLastError();
    CloseHandle(token);
    if (!ok) {
        cred_report_now(__FILE__, __LINE__, CREDMSG_TOKEN_USER, code);
        return nullptr;
    }
    state.have_process_user = true;
    return state.process_user_sid;
}

const void* find_install_owner()
{
    if (state.have_install_owner) return state.install_owner_sid;
    // The installation's files belong to its owner. The platform layer is linked into the
    // program rather than loaded from a library file, so the program's own file stands for
    // the installation.
    char path[MODULE_PATH_SIZE];
    if (os_program_file(path, sizeof path) < 0) {
        cred_report_now(__FILE__, __LINE__, CREDMSG_VOLUME, GetLastError());
        return nullptr;
    }
    // The owner is read first: when it is the process's user, it is that account whichever the
    // volume's file system (without file owners the process user counts as the owner), and the
    // volume, under wine a request to its volume manager of half a millisecond, is not asked.
    owner_read owner = read_file_owner(path);
    bool own = !owner.failed && state.have_process_user &&
               EqualSid((PSID)owner.sid, (PSID)state.process_user_sid);
    if (!own) {
        char root[MODULE_PATH_SIZE + 2];
        volume_root(path, root, sizeof root);
        char fs[MAX_PATH + 1] = "";
        if (!GetVolumeInformationA(root[0] ? root : nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                   fs, sizeof fs)) {
            cred_report_now(__FILE__, __LINE__, CREDMSG_VOLUME, GetLastError());
            return nullptr;
        }
        if (std::strcmp(fs, "NTFS") != 0) {
            // Without file owners the process user counts as the owner.
            const void* user = find_process_user();
            if (!user || !copy_sid(user, owner.sid)) return nullptr;
        } else if (owner.failed) {
            cred_report_now(__FILE__, owner.line, owner.failed, owner.code);
            return nullptr;
        }
    }
    std::memcpy(state.install_owner_sid, owner.sid, CRED_SID_SIZE);
    state.have_install_owner = true;
    return state.install_owner_sid;
}

int prepare_process_token()
{
    if (state.process_token) return 0;
    const void* user = find_process_user();
    const void* owner = find_install_owner();
    if (!user || !owner) return -1;
    if (!ImpersonateSelf(SecurityImpersonation))
        return cred_report_now(__FILE__, __LINE__, CREDMSG_IMPERSONATE_SELF, GetLastError());
    if (!OpenProcessToken(GetCurrentProcess(), PROCESS_TOKEN_ACCESS, &state.process_token)) {
        state.process_token = nullptr;
        return cred_report_now(__FILE__, __LINE__, CREDMSG_OPEN_PROCESS_TOKEN, GetLastError());
    }
    if (!allow_in_default_dacl(state.process_token, (PSID)owner))
        return cred_report_now(__FILE__, __LINE__, CREDMSG_TOKEN_OWNER, GetLastError());
    TOKEN_OWNER token_owner = {(PSID)user};
    if (!SetTokenInformation(state.process_token, TokenOwner, &token_owner, sizeof token_owner))
        return cred_report_now(__FILE__, __LINE__, CREDMSG_TOKEN_OWNER, GetLastError());
    return 0;
}

int adopt_owner_token(const credential_peer& peer)
{
    credential_error err;
    int result = 0;
    if (!state.owner_token) result = get_owner_token(peer, 1, CRED_TOKEN_ACCESS, err);
    if (result != 0) return end_failed_adoption(result, err);
    if (!SetThreadToken(nullptr, state.owner_token))
        return cred_report_now(__FILE__, __LINE__, CREDMSG_SET_THREAD_TOKEN, GetLastError());
    return 0;
}

int adopt_install_owner()
{
    uint32_t major = 0, minor = 0;
    if (!os_is_windows_nt(&major, &minor)) return 0;
    const void* user = find_process_user();
    const void* owner = find_install_owner();
    if (!user || !owner) return -1;
    if (EqualSid((PSID)user, (PSID)owner) || state.adoption_done) return 0;
    state.adoption_done = true;
    if (prepare_process_token() != 0) return -1;
    credential_peer peer;
    credential_error err;
    if (credential_peer_for_owner(peer, err) != 0) return end_failed_adoption(-1, err);
    return adopt_owner_token(peer);
}

void* held_owner_token() { return state.owner_token; }
void* held_owner_token_copy() { return state.owner_token_copy; }

void release_owner_token()
{
    if (state.owner_token) CloseHandle(state.owner_token);
    if (state.owner_token_copy) CloseHandle(state.owner_token_copy);
    state.owner_token = nullptr;
    state.owner_token_copy = nullptr;
}
