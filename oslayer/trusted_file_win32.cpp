// Opening a file that the environment or the working directory named, for a privileged process.
// Windows: the handle opened is judged (its owner and access list), and every folder from the
// drive root down the path the system says the file lies at (but those that lead to the program
// itself): owned by a trusted account, letting no other account change or replace them, no link
// (a name-surrogate reparse point) among them.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oslayer.h"
#include "trusted_file.h"
#include "trusted_file_win32.h"

namespace {

// What lets an account change an entry, or replace it by removing it or taking it over. On a
// folder FILE_WRITE_DATA and FILE_APPEND_DATA add a file or a folder, which leaves what is
// there alone (sd_untrusted); FILE_DELETE_CHILD removes any entry.
constexpr DWORD REPLACE = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD FILE_WRITES = REPLACE | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD FOLDER_WRITES = REPLACE | FILE_DELETE_CHILD;

// SIDs that an access entry names without effect on the entry itself: CREATOR OWNER and
// CREATOR GROUP stand for the creator in what is inherited; OWNER RIGHTS is the owner, trusted.
const char* const NO_ONE[] = {"S-1-3-0", "S-1-3-1", "S-1-3-4"};

const char* const LOCAL_SYSTEM = "S-1-5-18";
const char* const ADMINISTRATORS = "S-1-5-32-544";
const char* const TRUSTED_INSTALLER =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The accounts trusted besides the running one and the installation's owner; TrustedInstaller
// owns the system's own folders.
const char* const SYSTEM_ACCOUNTS[] = {LOCAL_SYSTEM, ADMINISTRATORS, TRUSTED_INSTALLER};
// The accounts whose token is privileged besides the installation's owner.
const char* const PRIVILEGED_ACCOUNTS[] = {LOCAL_SYSTEM, ADMINISTRATORS};

struct sid_value {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
};

struct account_list {
    sid_value sid[5];
    int count;
};

bool sid_of_text(const char* text, sid_value* out)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text, &sid)) return false;
    bool ok = CopySid(sizeof out->bytes, out->bytes, sid);
    LocalFree(sid);
    return ok;
}

template <size_t N>
account_list accounts(const char* const (&texts)[N])
{
    static_assert(N <= sizeof(account_list::sid) / sizeof(sid_value));
    account_list l = {};
    for (const char* text : texts) l.count += sid_of_text(text, &l.sid[l.count]);
    return l;
}

// What the process's token says, read once: its user, and which of the accounts it weighs
// (os_privileged) are its user or one of its enabled groups. The answer is the process's,
// whatever a thread impersonates later.
struct token_facts {
    sid_value user;
    bool has_user = false;
    bool holds[4] = {}; // holders(): LocalSystem, Administrators, the installation's owner
};

bool install_owner(sid_value* out);

// The accounts whose token is privileged: LocalSystem, Administrators and the installation's
// owner (the last one when known).
account_list holders()
{
    account_list l = accounts(PRIVILEGED_ACCOUNTS);
    l.count += install_owner(&l.sid[l.count]);
    return l;
}

// A restricted token is taken as its groups say (token_holds), which can only make a run
// privileged where Windows' own check would not, and a privileged run trusts less.
const token_facts& process_token()
{
    static const token_facts facts = [] {
        token_facts f;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return f;
        alignas(TOKEN_USER) char user_info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD got = 0;
        PSID user = nullptr;
        if (GetTokenInformation(token, TokenUser, user_info, sizeof user_info, &got)) {
            user = ((TOKEN_USER*)user_info)->User.Sid;
            f.has_user = CopySid(sizeof f.user.bytes, f.user.bytes, user);
        }
        // Most tokens' groups fit here; a larger list is read at its size.
        std::vector<char> groups(4096);
        bool read =
            GetTokenInformation(token, TokenGroups, groups.data(), (DWORD)groups.size(), &got);
        if (!read && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            groups.resize(got);
            read = GetTokenInformation(token, TokenGroups, groups.data(), got, &got);
        }
        CloseHandle(token);
        account_list h = holders();
        for (int i = 0; i < h.count; ++i)
            f.holds[i] = token_holds(read ? (TOKEN_GROUPS*)groups.data() : nullptr, user,
                                     (PSID)h.sid[i].bytes);
        return f;
    }();
    return facts;
}

// The owner of the installation folder: the one that holds the program's folder. Read once.
bool install_owner(sid_value* out)
{
    static sid_value owner_sid;
    static const bool found = [] {
        char path[MAX_PATH * 4];
        if (os_program_file(path, sizeof path) < 0) return false;
        for (int i = 0; i < 2; ++i) {
            char* cut = std::strrchr(path, '\\');
            if (!cut) return false;
            *cut = '\0';
        }
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                  nullptr, nullptr, &sd) != ERROR_SUCCESS)
            return false;
        bool ok = owner && CopySid(sizeof owner_sid.bytes, owner_sid.bytes, owner);
        LocalFree(sd);
        return ok;
    }();
    if (found) *out = owner_sid;
    return found;
}

const account_list& trusted_accounts()
{
    static const account_list list = [] {
        account_list l = accounts(SYSTEM_ACCOUNTS);
        const token_facts& token = process_token();
        if (token.has_user) l.sid[l.count++] = token.user;
        l.count += install_owner(&l.sid[l.count]);
        return l;
    }();
    return list;
}

bool in_list(PSID sid, const PSID* list, int count)
{
    for (int i = 0; i < count; ++i)
        if (EqualSid(sid, list[i])) return true;
    return false;
}

bool no_one(PSID sid)
{
    static const account_list list = accounts(NO_ONE);
    for (int i = 0; i < list.count; ++i)
        if (EqualSid(sid, (PSID)list.sid[i].bytes)) return true;
    return false;
}

// The SID of an allow entry, or nullptr for an entry of another kind. Every allow entry has
// its mask where ACCESS_ALLOWED_ACE has it; an object entry's SID follows the GUIDs it holds.
PSID allowed_sid(ACE_HEADER* ace)
{
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE || ace->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        return &((ACCESS_ALLOWED_ACE*)ace)->SidStart;
    if (ace->AceType != ACCESS_ALLOWED_OBJECT_ACE_TYPE &&
        ace->AceType != ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE)
        return nullptr;
    auto* o = (ACCESS_ALLOWED_OBJECT_ACE*)ace;
    BYTE* sid = (BYTE*)&o->ObjectType;
    if (o->Flags & ACE_OBJECT_TYPE_PRESENT) sid += sizeof(GUID);
    if (o->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) sid += sizeof(GUID);
    return sid;
}

void say_sid(const char* what, PSID sid, char* why, size_t size)
{
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) text = nullptr;
    std::snprintf(why, size, "%s %s", what, text ? text : "an account without a name");
    LocalFree(text);
}

enum verdict { TRUSTED, UNTRUSTED, ABSENT };

// A path without the \\?\ or \\.\ prefix before a drive or a share (\\?\UNC\server\share).
std::string plain_path(std::string p)
{
    if (p.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + p.substr(8);
    bool prefixed = p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0;
    if (prefixed && p.size() > 6 && std::isalpha((unsigned char)p[4]) && p[5] == ':') p.erase(0, 4);
    return p;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The length of a full path's root, "C:\" or "\\server\share\"; 0 when it has neither (a
// device, or a path through the object namespace).
size_t root_length(const std::string& p)
{
    if (p.size() >= 3 && std::isalpha((unsigned char)p[0]) && p[1] == ':' && is_sep(p[2])) return 3;
    if (p.size() < 5 || !is_sep(p[0]) || !is_sep(p[1]) || p[2] == '?' || p[2] == '.') return 0;
    size_t server = p.find_first_of("\\/", 2);
    size_t share = server == std::string::npos ? server : p.find_first_of("\\/", server + 1);
    if (share == std::string::npos || share == server + 1) return 0;
    return share + 1;
}

// A folder judged in this run, known by its identity, not by its name: the root of its path (a
// drive or a share: the volume it lies on, as a mount point on the way is refused as a link) and
// its file index (NTFS gives a removed file's index to no other before its sequence number
// changes), so that a folder put in the place of one judged is judged anew. A judgement's
// folders are remembered only once its whole path was trusted. The reasons leave out the
// folder's name, which the path it is reached by supplies.
struct judged_folder {
    char root[64] = "";     // "C:\", "\\server\share\"; "" when not known
    LONGLONG index = 0;     // with root
    char on_path[192] = ""; // why it may not lie on the path of a trusted file; "" when it may
    char as_home[192] = ""; // why the files it holds may not be trusted (folder_trusted_alone)
};

// The folders of the files a run judges are few and mostly the same ones (the installation's);
// beyond this many a folder is judged each time.
constexpr int JUDGED_MAX = 64;
judged_folder judged[JUDGED_MAX];
int judged_count = 0;
int folder_reads = 0; // folder_queries()

// The file index of what h holds open. Asked of the native call: the Windows calls that give it
// also read the volume's serial number, which under wine is a request to its volume manager, a
// quarter of a millisecond for each file.
bool file_index(HANDLE h, LONGLONG* index)
{
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION info;
    if (NtQueryInformationFile(h, &io, &info, sizeof info, FileInternalInformation) != 0)
        return false;
    *index = info.IndexNumber.QuadPart;
    return true;
}

// Reads the judgement of the folder open as h into j: 0, or the system's error.
DWORD read_folder(HANDLE h, judged_folder& j)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(tag.ReparseTag)) {
        std::snprintf(j.on_path, sizeof j.on_path, "is a link");
        std::snprintf(j.as_home, sizeof j.as_home, "is a link");
        return 0;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD error =
        GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &sd);
    if (error) return error;
    ++folder_reads;
    const account_list& trusted = trusted_accounts();
    PSID list[5];
    for (int i = 0; i < trusted.count; ++i) list[i] = (PSID)trusted.sid[i].bytes;
    bool folder = tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    sd_untrusted(sd, folder, list, trusted.count, j.on_path, sizeof j.on_path);
    sd_untrusted(sd, false, list, trusted.count, j.as_home, sizeof j.as_home);
    LocalFree(sd);
    return 0;
}

// Judges a folder on the way, opened without following a link at its end; its name leads the
// reason. Its judgement into j: this run's, when the folder is known under root (not ""), else
// read now and added to fresh.
verdict judge_folder(const std::string& at, const char* root, judged_folder& j,
                     std::vector<judged_folder>& fresh, char* why, size_t size)
{
    HANDLE h =
        CreateFileA(at.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ABSENT;
    j = judged_folder();
    bool identified = !error && root[0] && file_index(h, &j.index);
    const judged_folder* known = nullptr;
    for (int i = 0; identified && !known && i < judged_count; ++i)
        if (judged[i].index == j.index && same_ascii_text(judged[i].root, root)) known = &judged[i];
    if (known) {
        j = *known;
    } else if (!error) {
        if (identified) std::snprintf(j.root, sizeof j.root, "%s", root);
        error = read_folder(h, j);
        if (!error) fresh.push_back(j);
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (error) {
        std::snprintf(why, size, "folder %s cannot be looked at (error %lu)", at.c_str(), error);
        return UNTRUSTED;
    }
    if (!j.on_path[0]) return TRUSTED;
    std::snprintf(why, size, "folder %s %s", at.c_str(), j.on_path);
    return UNTRUSTED;
}

// Whether the folder at (a root with its separator, or a folder without a final one) leads to
// the running program or is its folder: whoever could change such a folder could replace the
// program itself, and the installation's own files are read through it unjudged, so it counts as
// judged. The names are compared as written: another spelling of the same folder is judged.
bool leads_to_program(const std::string& at)
{
    static const std::string own = [] {
        std::string p = plain_path(os_program_path());
        size_t cut = p.find_last_of('\\');
        return cut == std::string::npos ? std::string() : p.substr(0, cut);
    }();
    if (own.empty() || at.empty() || own.compare(0, at.size(), at) != 0) return false;
    return own.size() == at.size() || at.back() == '\\' || own[at.size()] == '\\';
}

// Judges the root of a full path and every folder below it, down to the one that holds the
// file, whose judgement goes into last, but those that lead to the program (with home, the one
// that holds the file all the same: the caller weighs it as a home). ABSENT, without a reason,
// when one of them is not there.
verdict judge_folders(const std::string& full, judged_folder& last, char* why, size_t size,
                      bool home = false)
{
    size_t root = root_length(full);
    if (root == 0) {
        std::snprintf(why, size, "is on no drive or share");
        return UNTRUSTED;
    }
    // A root too long for the record: its folders are judged each time.
    std::string key = root < sizeof last.root ? full.substr(0, root) : "";
    std::vector<judged_folder> fresh;
    // A folder comes with the separator after it: the root's is its last character.
    size_t holder = full.find_last_of("\\/");
    while (holder >= root && is_sep(full[holder - 1])) --holder;
    auto judge = [&](const std::string& at, size_t sep) {
        return leads_to_program(at) && !(home && sep == holder)
                   ? TRUSTED
                   : judge_folder(at, key.c_str(), last, fresh, why, size);
    };
    verdict v = judge(full.substr(0, root), root - 1);
    for (size_t pos = root; v == TRUSTED && pos < full.size(); ++pos) {
        size_t end = full.find_first_of("\\/", pos);
        if (end == std::string::npos) break; // the file, judged by its handle
        if (end > pos) v = judge(full.substr(0, end), end);
        pos = end;
    }
    for (const judged_folder& j : fresh)
        if (v == TRUSTED && j.root[0] && judged_count < JUDGED_MAX) judged[judged_count++] = j;
    return v;
}

// The path that an open file lies at, links resolved, or "" when the system cannot tell.
std::string final_path(HANDLE h)
{
    char buf[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n > 0 && n < sizeof buf ? plain_path(std::string(buf, n)) : "";
}

// Whether the name leads to the file of that index; the volume is the one the name's root
// stands for, as the judged folders' (judge_folders).
bool same_file(LONGLONG index, const std::string& name)
{
    HANDLE again = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (again == INVALID_HANDLE_VALUE) return false;
    LONGLONG other = 0;
    bool same = file_index(again, &other) && other == index;
    CloseHandle(again);
    return same;
}

// Judges an open file by its handle: its own security information, then the folders of the
// path the system says it lies at, which must still lead to it.
verdict judge_handle(HANDLE h, char* why, size_t size)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD error =
        GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &sd);
    if (error) {
        std::snprintf(why, size, "cannot be looked at (error %lu)", error);
        return UNTRUSTED;
    }
    const account_list& trusted = trusted_accounts();
    PSID list[5];
    for (int i = 0; i < trusted.count; ++i) list[i] = (PSID)trusted.sid[i].bytes;
    bool bad = sd_untrusted(sd, false, list, trusted.count, why, size);
    LocalFree(sd);
    if (bad) return UNTRUSTED;
    std::string full = final_path(h);
    LONGLONG index = 0;
    if (full.empty() || !file_index(h, &index)) {
        std::snprintf(why, size, "lies where the system cannot say");
        return UNTRUSTED;
    }
    judged_folder home;
    verdict v = judge_folders(full, home, why, size);
    // A folder of the open file gone, or the name leading elsewhere now.
    if (v == ABSENT || (v == TRUSTED && !same_file(index, full))) {
        std::snprintf(why, size, "was moved while it was judged");
        return UNTRUSTED;
    }
    return v;
}

} // namespace

bool token_holds(const TOKEN_GROUPS* groups, PSID user, PSID sid)
{
    if (user && EqualSid(user, sid)) return true;
    for (DWORD i = 0; groups && i < groups->GroupCount; ++i) {
        DWORD a = groups->Groups[i].Attributes;
        if ((a & SE_GROUP_ENABLED) && !(a & SE_GROUP_USE_FOR_DENY_ONLY) &&
            EqualSid(groups->Groups[i].Sid, sid))
            return true;
    }
    return false;
}

bool sd_untrusted(PSECURITY_DESCRIPTOR sd, bool folder, const PSID* trusted, int count, char* why,
                  size_t size)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) {
        std::snprintf(why, size, "has no owner");
        return true;
    }
    if (!in_list(owner, trusted, count)) {
        say_sid("is owned by", owner, why, size);
        return true;
    }
    // No access list at all lets everyone do anything.
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        std::snprintf(why, size, "has no access list");
        return true;
    }
    DWORD writes = folder ? FOLDER_WRITES : FILE_WRITES;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, (void**)&ace)) continue;
        PSID who = allowed_sid(ace);
        if (!who || (ace->AceFlags & INHERIT_ONLY_ACE)) continue;
        if (!(((ACCESS_ALLOWED_ACE*)ace)->Mask & writes)) continue;
        if (in_list(who, trusted, count) || no_one(who)) continue;
        say_sid("is writable by", who, why, size);
        return true;
    }
    why[0] = '\0';
    return false;
}

// The installation owner's token, which the scheduler's service holds. The token's user and its
// enabled groups are weighed: LocalSystem; Administrators, which Windows enables only in an
// elevated administrator's token (or where UAC is off); and the account or group that owns the
// installation folder, which could replace the program itself.
bool os_privileged()
{
    const token_facts& token = process_token();
    for (bool held : token.holds)
        if (held) return true;
    return false;
}

os_trust judge_open(const char* path, os_file_t* file, uint64_t* size, char* why, size_t why_size)
{
    // A named pipe's server may only identify the account, never act as it.
    HANDLE h = CreateFileA(path, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return OS_ABSENT;
    }
    LARGE_INTEGER len;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &len) || len.QuadPart < 0) {
        CloseHandle(h); // what is no regular file is never read: its own fallback applies
        errno = EINVAL;
        return OS_ABSENT;
    }
    if (judge_handle(h, why, why_size) != TRUSTED) {
        CloseHandle(h);
        return OS_REFUSED;
    }
    *file = (os_file_t)h;
    *size = (uint64_t)len.QuadPart;
    return OS_TRUSTED;
}

bool folder_trusted_alone(const char* folder, char* why, size_t size)
{
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(folder, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        std::snprintf(why, size, "no folder %s", folder);
        return false;
    }
    std::string path = plain_path(full);
    while (path.size() > root_length(path) && is_sep(path.back())) path.pop_back();
    judged_folder home;
    verdict v = judge_folders(path + "\\x", home, why, size, true);
    if (v == ABSENT) std::snprintf(why, size, "no folder %s", folder);
    if (v != TRUSTED) return false;
    if (home.as_home[0]) std::snprintf(why, size, "folder %s %s", path.c_str(), home.as_home);
    return !home.as_home[0];
}

int folder_queries() { return folder_reads; }
