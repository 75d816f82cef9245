// The simulator seen from a raw client: the opening block and the cipher, the jobs table
// shared by connections, and the scripted faults.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cipher.h"
#include "gateway.h"

namespace {
struct client {
    int fd = -1;
    link_cipher cipher;
    char term = '\n';

    explicit client(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, (sockaddr*)&sa, sizeof sa), 0);
        // A 5-second receive timeout turns a server that never answers into a failed read rather
        // than a hung test.
        timeval tv = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~client() { close(fd); }

    // Sends the opening block; returns the answer (up to its 0 byte), "" when closed.
    std::string open(long seed)
    {
        // The same block is sent and used to start the client's cipher, so both sides share the
        // keystream; the answer itself is read without deciphering.
        uint8_t block[CIPHER_BLOCK_SIZE];
        cipher_make_block(block, seed);
        send(fd, block, sizeof block, 0);
        cipher_start(&cipher, block);
        std::string answer;
        char c;
        while (recv(fd, &c, 1, 0) == 1) {
            answer += c;
            if (c == '\0') break;
        }
        return answer;
    }

    void put(std::string request)
    {
        request += term;
        cipher_apply(&cipher, request.data(), (int)request.size());
        send(fd, request.data(), request.size(), 0);
    }

    // n bytes, deciphered.
    std::string take(int n)
    {
        std::string s(n, '\0');
        // MSG_WAITALL waits for exactly n bytes unless the peer closes or the timeout passes.
        EXPECT_EQ(recv(fd, s.data(), n, MSG_WAITALL), n);
        cipher_apply(&cipher, s.data(), n);
        return s;
    }

    // Sends a request; returns the reply without its terminator, or "<closed>" plus what came.
    std::string ask(const std::string& request)
    {
        put(request);
        std::string reply;
        char c;
        // Deciphered one byte at a time so the keystream stays aligned and the terminator is found
        // in plain text; a close or timeout gives the "<closed>" prefix.
        while (recv(fd, &c, 1, 0) == 1) {
            cipher_apply(&cipher, &c, 1);
            if (c == term) return reply;
            reply += c;
        }
        return "<closed>" + reply;
    }
};

struct simulator {
    gw_server* gw = nullptr;
    explicit simulator(const std::string& scenario = "", char term = '\n')
    {
        gw_config cfg;
        cfg.terminator = term;
        std::string error;
        EXPECT_EQ(gw_parse_scenario(scenario, &cfg.scenario, &error), 0) << error;
        gw = gw_start(cfg, &error);
        EXPECT_NE(gw, nullptr) << error;
    }
    // gw_stop returns at once on nullptr, so a failed start still tears down.
    ~simulator() { gw_stop(gw); }
    int port() const { return gw_port(gw); }
};
} // namespace

TEST(Simulator, EncipheredConversationAndJobsSharedByConnections)
{
    simulator sim;
    std::string job;
    {
        client c(sim.port());
        // "OK" with length 3 includes the closing 0 byte.
        EXPECT_EQ(c.open(1234), std::string("OK", 3));
        EXPECT_EQ(c.ask("CV KEY1"), "CVR KEY1 6000 --V1R3M2");
        EXPECT_EQ(c.ask("QS KEY1 CA7"), "QSR KEY1 2");
        EXPECT_EQ(c.ask("CJ KEY1 CA7 PAYROLL STEP1"), "CJR KEY1 5 --JOB00001");
    }
    // A later run, in the clear, follows the job launched above to its end.
    client c(sim.port());
    // This connection never sends the opening block, so it talks in the clear; the first query of
    // a job answers 2003 WAITING, the second 2002 RUNNING.
    EXPECT_EQ(c.ask("QJ KEY2 JOB00001"), "QJR KEY2 2003 --JOB JOB00001 WAITING");
    EXPECT_EQ(c.ask("\nQJ KEY2 JOB00001"), "QJR KEY2 2002 --JOB JOB00001 RUNNING")
        << "the empty record before the request gets no answer";
    EXPECT_EQ(c.ask("FJ KEY3 JOB00001"), "FJR KEY3 5000 --JOB JOB00001 RELEASED");

    auto jobs = gw_jobs(sim.gw);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].job_text, "PAYROLL STEP1");
    EXPECT_EQ(jobs[0].scheduler, "CA7");
    EXPECT_TRUE(jobs[0].released);

    auto reqs = gw_requests(sim.gw);
    // Six requests: CV, QS, CJ, two QJ and FJ; the empty record is not recorded, so reqs[3] is the
    // first of connection 2.
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_TRUE(reqs[0].enciphered);
    EXPECT_EQ(reqs[2].text, "CJ KEY1 CA7 PAYROLL STEP1");
    EXPECT_FALSE(reqs[3].enciphered);
    EXPECT_EQ(reqs[3].conn, 2);
}

TEST(Simulator, ScriptedAnswersAndFaults)
{
    // With '#' as terminator every record ends with '#' both ways, so the client must use it too.
    simulator sim("qs 9 times=2 -- BUSY\n"
                  "qs 2\n"
                  "cv 6000 key=OTHER prefix=XXR -- V9\n"
                  "cf 3001 pad=3\n"
                  "ca 5 zero=8 -- JOB9\n"
                  "co raw zero=0 --\n"
                  "job BAD\n"
                  "cj 2002 -- RUNNING {key}\n"
                  "qj 2001 -- ABEND {id}\n"
                  "end\n"
                  "fj close\n",
                  '#');
    client c(sim.port());
    c.term = '#';
    EXPECT_EQ(c.ask("QS K CA7"), "QSR K 9 --BUSY");
    EXPECT_EQ(c.ask("QS K CA7"), "QSR K 9 --BUSY");
    EXPECT_EQ(c.ask("QS K CA7"), "QSR K 2");
    // times=2 answers BUSY twice, then the next qs line takes over and, being last without times=,
    // repeats.
    EXPECT_EQ(c.ask("QS K CA7"), "QSR K 2") << "the last answer repeats";
    // key= and prefix= replace the request's key and the reply's leading word.
    EXPECT_EQ(c.ask("CV K"), "XXR OTHER 6000 --V9");
    EXPECT_EQ(c.ask("CF K /tmp/x"), "CFR K 3001 --XXX");
    // "BAD" in the job text puts this job under the job BAD section, and {key} becomes the
    // request's key K.
    EXPECT_EQ(c.ask("CJ K CA7 A BAD JOB"), "CJR K 2002 --RUNNING K");
    EXPECT_EQ(c.ask("QJ K2 K"), "QJR K2 2001 --ABEND K");
    // JOB00001 here shows that the scripted CJ above did not use up a job number.
    EXPECT_EQ(c.ask("CJ K CA7 GOOD"), "CJR K 5 --JOB00001");
    // zero=8 puts a 0 byte at offset 8: "CAR K 5 " is 8 bytes, so the first '-' of "--" becomes 0,
    // giving 14 bytes.
    EXPECT_EQ(c.ask("CA K CA7 APP"), std::string("CAR K 5 \0-JOB9", 14));
    // raw with no text leaves an empty reply, and zero=0 makes it a single 0 byte.
    EXPECT_EQ(c.ask("CO K CA7 OP"), std::string(1, '\0'));
    EXPECT_EQ(c.ask("FJ K3 K"), "<closed>");
}

// times=N means N uses, also on a list's last line, after which the default answer follows;
// a last line without times= repeats for ever.
TEST(Simulator, CountedLastLineGivesWayToTheDefault)
{
    simulator sim("qs 9 times=2 -- BUSY\n"
                  "cv 6000 -- V7\n"
                  "qj close times=1\n");
    {
        client c(sim.port());
        EXPECT_EQ(c.ask("QS K CA7"), "QSR K 9 --BUSY");
        EXPECT_EQ(c.ask("QS K CA7"), "QSR K 9 --BUSY");
        EXPECT_EQ(c.ask("QS K CA7"), "QSR K 2") << "then ready";
        EXPECT_EQ(c.ask("QS K CA7"), "QSR K 2");
        EXPECT_EQ(c.ask("CV K"), "CVR K 6000 --V7");
        EXPECT_EQ(c.ask("CV K"), "CVR K 6000 --V7") << "a last line without times= repeats";
        EXPECT_EQ(c.ask("CJ K CA7 PAY"), "CJR K 5 --JOB00001");
        // qj close times=1 closes the connection on this job's first query.
        EXPECT_EQ(c.ask("QJ K JOB00001"), "<closed>");
    }
    // The qj list is the job's: the next connection's query is not closed again.
    client c(sim.port());
    // The job's second query answers RUNNING, as in the first test.
    EXPECT_EQ(c.ask("QJ K JOB00001"), "QJR K 2002 --JOB JOB00001 RUNNING");
}

// "-e" lines continue one another as the lines of one file do: a job section opened by one
// holds the next, and only the jobs it names get its answers.
TEST(Simulator, JobSectionSpansScenarioPieces)
{
    gw_config cfg;
    std::string error;
    // Parsed one by one into the same scenario, the pieces behave as one file.
    for (const char* piece : {"job FAILS", "qj 2001 -- ABENDED", "end", "cf 3001"})
        ASSERT_EQ(gw_parse_scenario(piece, &cfg.scenario, &error), 0) << error;
    gw_server* gw = gw_start(cfg, &error);
    ASSERT_NE(gw, nullptr) << error;
    {
        client c(gw_port(gw));
        EXPECT_EQ(c.ask("CJ K CA7 PAYJOB"), "CJR K 5 --JOB00001");
        // "FAILSJOB" contains FAILS, so only JOB00002 falls under the section.
        EXPECT_EQ(c.ask("CJ K CA7 FAILSJOB"), "CJR K 5 --JOB00002");
        EXPECT_EQ(c.ask("QJ K JOB00001"), "QJR K 2003 --JOB JOB00001 WAITING");
        EXPECT_EQ(c.ask("QJ K JOB00002"), "QJR K 2001 --ABENDED");
        EXPECT_EQ(c.ask("CF K X"), "CFR K 3001") << "after end: for every request";
    }
    gw_stop(gw);
}

TEST(Simulator, ClosesMidReplyAndAnswersTheOpeningAsScripted)
{
    {
        // cut=5 sends only the first five bytes, "CVR K", then closes.
        simulator sim("cv cut=5\n");
        client c(sim.port());
        EXPECT_EQ(c.ask("CV K"), "<closed>CVR K");
    }
    {
        simulator sim("open close\n");
        client c(sim.port());
        // open close closes instead of answering the opening block, so open reads nothing.
        EXPECT_EQ(c.open(99), "");
    }
    {
        simulator sim("open -- HELLO\nqs plain\n");
        client c(sim.port());
        EXPECT_EQ(c.open(7), std::string("HELLO", 6));
        c.put("QS K CA7");
        // 8 bytes is the length of "QSR K 2" plus its terminator; sent in the clear but deciphered
        // here, it cannot match.
        EXPECT_NE(c.take(8), "QSR K 2\n") << "a plain reply is garbage to the client";
        // The plain reply still used keystream on both sides, so the next enciphered reply reads
        // correctly.
        EXPECT_EQ(c.ask("CV K"), "CVR K 6000 --V1R3M2") << "later replies stay in step";
    }
}

TEST(Simulator, RejectsBadScenarioLines)
{
    // In order: an unknown command, an unknown word, a zero count, a cv line inside a job section,
    // a negative delay and a negative zero offset.
    const char* bad[] = {"xx 1\n",           "qs 2 bogus\n",  "qs times=0\n",
                         "job A\ncv 6000\n", "qs delay=-1\n", "qs zero=-2\n"};
    for (const char* text : bad) {
        gw_scenario sc;
        std::string error;
        EXPECT_EQ(gw_parse_scenario(text, &sc, &error), -1) << text;
        EXPECT_NE(error.find("line"), std::string::npos) << error;
    }
}

// A transcript holds the opening block, the cipher's key: readable by its owner only, also when
// an earlier one was wider.
TEST(Simulator, TranscriptsAreTheOwnersOnly)
{
    std::string dir = testing::TempDir() + "/qzbgw-transcripts";
    mkdir(dir.c_str(), 0700);
    // conn-2.log is made 0644 beforehand to check that an existing file is narrowed too, not only
    // new ones.
    std::string log = dir + "/conn-2.log";
    FILE* old = fopen(log.c_str(), "w");
    ASSERT_NE(old, nullptr);
    fclose(old);
    chmod(log.c_str(), 0644);
    gw_config cfg;
    cfg.transcript_dir = dir;
    std::string error;
    gw_server* gw = gw_start(cfg, &error);
    ASSERT_NE(gw, nullptr) << error;
    for (int i = 0; i < 2; ++i) {
        client c(gw_port(gw));
        EXPECT_EQ(c.ask("CV K"), "CVR K 6000 --V1R3M2");
    }
    gw_stop(gw);
    for (const char* name : {"/conn-1.log", "/conn-2.log"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
}

TEST(Simulator, RefusesATranscriptFolderItCannotWrite)
{
    std::string file = testing::TempDir() + "/qzbgw-not-a-folder";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // A plain file and a folder whose parent does not exist must both fail at gw_start.
    for (const std::string& dir : {file, testing::TempDir() + "/qzbgw-no-such/folder"}) {
        gw_config cfg;
        cfg.transcript_dir = dir;
        std::string error;
        gw_server* gw = gw_start(cfg, &error);
        EXPECT_EQ(gw, nullptr) << dir;
        if (gw) gw_stop(gw);
        EXPECT_NE(error.find("cannot write transcripts into " + dir), std::string::npos) << error;
    }
    remove(file.c_str());
}
