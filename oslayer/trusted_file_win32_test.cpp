// Which files a privileged process takes from the environment on Windows: the owner and the
// access list of each entry (security descriptors written as SDDL), then files and folders on
// disk, as far as the system shows their descriptors (wine makes them from Unix mode bits).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oslayer.h"
#include "scratch.h"
#include "trusted_file_win32.h"

namespace {

const char* const RUNNING = "S-1-5-21-1-2-3-1000";
const char* const INSTALLER = "S-1-5-21-1-2-3-1001";
const char* const TRUSTED_INSTALLER =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

struct sd_case {
    const char* what;
    bool folder;
    std::string sddl;
    const char* why; // "" when trusted
};

// The verdict on a file; the file opened is closed at once.
os_trust judge(const std::string& path, char* why, size_t size)
{
    os_file_t f;
    uint64_t bytes;
    os_trust t = os_open_trusted(path.c_str(), &f, &bytes, why, size);
    EXPECT_EQ(f != OS_NO_FILE, t == OS_TRUSTED) << path;
    if (f != OS_NO_FILE) os_file_close(f);
    return t;
}

std::string owned(const char* owner, const std::string& dacl)
{
    return std::string("O:") + owner + dacl;
}

TEST(TrustedFileWin32, OwnerAndAccessListOfOneEntry)
{
    const std::string own = std::string("(A;;FA;;;") + RUNNING + ")";
    const sd_case cases[] = {
        {"own, others read", false, owned(RUNNING, "D:" + own + "(A;;0x1200a9;;;WD)"), ""},
        {"installation owner's", false, owned(INSTALLER, "D:(A;;FA;;;S-1-5-21-1-2-3-1001)"), ""},
        {"TrustedInstaller's, admins write", false,
         owned(TRUSTED_INSTALLER, "D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)"), ""},
        {"another account's", false, owned("S-1-5-21-1-2-3-1002", "D:" + own),
         "is owned by S-1-5-21-1-2-3-1002"},
        {"no owner", false, "D:" + own, "has no owner"},
        {"no access list: anyone may write", false, "O:SY", "has no access list"},
        {"an empty access list", false, "O:SYD:", ""},
        {"users write data", false, "O:SYD:(A;;0x2;;;BU)", "is writable by S-1-5-32-545"},
        {"append data", false, "O:SYD:(A;;0x4;;;AU)", "is writable by S-1-5-11"},
        {"change the access list", false, "O:SYD:(A;;WD;;;WD)", "is writable by S-1-1-0"},
        {"take ownership", false, "O:SYD:(A;;WO;;;AU)", "is writable by S-1-5-11"},
        {"delete", false, "O:SYD:(A;;SD;;;AU)", "is writable by S-1-5-11"},
        {"generic all", false, "O:SYD:(A;;GA;;;AU)", "is writable by S-1-5-11"},
        {"generic write", true, "O:SYD:(A;;GW;;;AU)", "is writable by S-1-5-11"},
        {"the second writer named", false, "O:SYD:(A;;FA;;;SY)(A;;0x1301bf;;;S-1-5-21-9-9-9-1003)",
         "is writable by S-1-5-21-9-9-9-1003"},
        {"attributes and extended attributes only", false, "O:SYD:(A;;0x110;;;BU)", ""},
        {"inherit-only entries", false, "O:SYD:(A;OICIIO;GA;;;AU)(A;OICIIO;GA;;;CO)", ""},
        {"creator owner on the entry itself", false, "O:SYD:(A;;GA;;;CO)(A;;GA;;;OW)", ""},
        {"a deny entry", false, "O:SYD:(D;;FA;;;WD)", ""},
        // A folder may let others add files and folders, as a sticky folder does.
        {"folder: users add files and folders", true, "O:SYD:(A;CI;0x116;;;BU)", ""},
        {"folder: users delete entries", true, "O:SYD:(A;;0x40;;;BU)",
         "is writable by S-1-5-32-545"},
        {"a drive root as Windows sets it up", true,
         owned(TRUSTED_INSTALLER, "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;GA;;;CO)"
                                  "(A;OICI;0x1200a9;;;BU)(A;CI;LC;;;AU)(A;OICIIO;SDGXGWGR;;;AU)"),
         ""},
        // What wine shows for a Unix file of mode 0666, and for one of another Unix account.
        {"wine: mode 0666", false, owned(RUNNING, "D:(A;;FA;;;SY)" + own + "(A;;0x1301ff;;;WD)"),
         "is writable by S-1-1-0"},
        {"wine: another account's", false, "O:AND:(A;;FA;;;SY)(A;;FA;;;AN)(A;;0x1200a9;;;WD)",
         "is owned by S-1-5-7"},
    };
    std::vector<PSID> trusted;
    for (const char* text : {RUNNING, INSTALLER, "S-1-5-18", "S-1-5-32-544", TRUSTED_INSTALLER}) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA(text, &sid)) << text;
        trusted.push_back(sid);
    }
    for (const sd_case& c : cases) {
        SCOPED_TRACE(c.what);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            c.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            << c.sddl;
        char why[256] = "stale";
        EXPECT_EQ(sd_untrusted(sd, c.folder, trusted.data(), (int)trusted.size(), why, sizeof why),
                  *c.why != '\0');
        EXPECT_STREQ(why, c.why);
        LocalFree(sd);
    }
    // A null access list, as "D:NO_ACCESS_CONTROL" gives on Windows (wine reads an empty one).
    SECURITY_DESCRIPTOR null_dacl;
    InitializeSecurityDescriptor(&null_dacl, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&null_dacl, trusted[0], FALSE);
    SetSecurityDescriptorDacl(&null_dacl, TRUE, nullptr, FALSE);
    char why[256];
    EXPECT_TRUE(
        sd_untrusted(&null_dacl, false, trusted.data(), (int)trusted.size(), why, sizeof why));
    EXPECT_STREQ(why, "has no access list");
    for (PSID sid : trusted) LocalFree(sid);
}

std::vector<std::string> reported;
void remember(const char* path, const char* why)
{
    reported.push_back(std::string(path) + ": " + why);
}

std::string running_account()
{
    HANDLE token = nullptr;
    char info[256], *text = nullptr;
    DWORD got = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, info, sizeof info, &got))
        ConvertSidToStringSidA(((TOKEN_USER*)info)->User.Sid, &text);
    if (token) CloseHandle(token);
    std::string sid = text ? text : "";
    LocalFree(text);
    return sid;
}

// Lets everyone do anything with the file or folder, the running account keeping its access.
void open_to_everyone(const std::string& path)
{
    std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + running_account() + ")(A;OICI;FA;;;WD)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_EQ(SetNamedSecurityInfoA((char*)path.c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              (DWORD)ERROR_SUCCESS);
    LocalFree(sd);
}

PSID sid_of(const char* text, std::vector<BYTE>& store)
{
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(text, &sid)) << text;
    store.assign((BYTE*)sid, (BYTE*)sid + GetLengthSid(sid));
    LocalFree(sid);
    return store.data();
}

// The accounts that make a run privileged count when they are the token's user or a group the
// token uses for access: not one for deny only (an administrator before elevation), nor one
// disabled.
TEST(TrustedFileWin32, TokenGroupsThatCount)
{
    std::vector<BYTE> user;
    struct {
        const char* sid;
        DWORD attributes;
    } const held[] = {
        {"S-1-5-32-544", SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY},
        {"S-1-5-21-1-2-3-1001", 0},
        {"S-1-5-21-1-2-3-1002", SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT},
    };
    std::vector<std::vector<BYTE>> stores(std::size(held));
    std::vector<BYTE> buf(sizeof(TOKEN_GROUPS) + std::size(held) * sizeof(SID_AND_ATTRIBUTES));
    auto* groups = (TOKEN_GROUPS*)buf.data();
    groups->GroupCount = (DWORD)std::size(held);
    for (size_t i = 0; i < std::size(held); ++i)
        groups->Groups[i] = {sid_of(held[i].sid, stores[i]), held[i].attributes};
    PSID me = sid_of(RUNNING, user);
    const struct {
        const char* sid;
        bool counts;
    } rows[] = {
        {RUNNING, true},                // the token's user
        {"S-1-5-21-1-2-3-1002", true},  // an enabled group
        {"S-1-5-32-544", false},        // for deny only
        {"S-1-5-21-1-2-3-1001", false}, // disabled
        {"S-1-5-18", false},            // not in the token
    };
    for (const auto& r : rows) {
        std::vector<BYTE> store;
        EXPECT_EQ(token_holds(groups, me, sid_of(r.sid, store)), r.counts) << r.sid;
    }
    std::vector<BYTE> store;
    EXPECT_TRUE(token_holds(nullptr, me, sid_of(RUNNING, store)));
    EXPECT_FALSE(token_holds(nullptr, me, sid_of("S-1-5-21-1-2-3-1002", store)));
}

TEST(TrustedFileWin32, FilesAndFoldersThatEveryoneMayWrite)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to the installation owner's token";
    std::string root = std::filesystem::absolute(scratch_dir("trusted_win32")).string();
    std::string own = root + "\\own\\x.cat", open_file = root + "\\own\\open.cat";
    std::string open_dir = root + "\\open", in_open_dir = open_dir + "\\x.cat";
    for (const std::string& f : {own, open_file, in_open_dir}) ASSERT_EQ(write_file(f, "text"), 0);
    open_to_everyone(open_file);
    open_to_everyone(open_dir);
    os_set_untrusted_report(remember);
    const struct {
        std::string path;
        std::string why; // "" when trusted
    } rows[] = {
        {own, ""},
        {open_file, "is writable by S-1-1-0"},
        // The folder as the system names the opened file's (its final path).
        {in_open_dir, "folder " + std::filesystem::path(open_dir).make_preferred().string() +
                          " is writable by S-1-1-0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        reported.clear();
        char why[256] = "stale";
        EXPECT_EQ(judge(r.path, why, sizeof why), r.why.empty() ? OS_TRUSTED : OS_REFUSED);
        EXPECT_EQ(why, r.why);
        std::vector<std::string> want;
        if (!r.why.empty()) want.push_back(r.path + ": " + r.why);
        EXPECT_EQ(reported, want);
    }
    // Absent: nothing to use and nothing to report, also where everyone may write; a bare
    // name is in the working directory.
    reported.clear();
    char why[256] = "stale";
    for (const std::string& missing : {root + "\\own\\missing", open_dir + "\\missing"}) {
        EXPECT_EQ(judge(missing, why, sizeof why), OS_ABSENT) << missing;
        EXPECT_STREQ(why, "") << missing;
    }
    EXPECT_TRUE(reported.empty());
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(open_dir);
    EXPECT_EQ(judge("x.cat", why, sizeof why), OS_REFUSED);
    std::filesystem::current_path(root + "\\own");
    EXPECT_EQ(judge("x.cat", why, sizeof why), OS_TRUSTED) << why;
    std::filesystem::current_path(old);
    os_set_untrusted_report(nullptr);
}

// A folder's descriptor is read once in a run, whatever the files judged under it; a folder put
// in the place of one judged is judged anew.
TEST(TrustedFileWin32, EachFolderIsReadOncePerRun)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to the installation owner's token";
    namespace fs = std::filesystem;
    std::string root = fs::absolute(scratch_dir("trusted_once")).string();
    std::string dir = root + "\\dir", aside = root + "\\aside";
    for (const char* f : {"\\a.cat", "\\b.cat"}) ASSERT_EQ(write_file(dir + f, "text"), 0);
    char why[256] = "";
    ASSERT_EQ(judge(dir + "\\a.cat", why, sizeof why), OS_TRUSTED) << why;
    int read = folder_queries();
    EXPECT_EQ(judge(dir + "\\b.cat", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(folder_queries(), read);

    // The folder moved aside, another under its name that everyone may write.
    fs::rename(dir, aside);
    ASSERT_EQ(write_file(dir + "\\a.cat", "text"), 0);
    open_to_everyone(dir);
    EXPECT_EQ(judge(dir + "\\a.cat", why, sizeof why), OS_REFUSED);
    EXPECT_EQ(why, "folder " + fs::path(dir).make_preferred().string() + " is writable by S-1-1-0");
    EXPECT_EQ(folder_queries(), read + 1);
}

} // namespace
