// Request and reply records against a peer on 127.0.0.1: the checks of a reply, the failure
// handling of the link, the file check and the finish notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env_guard.h"
#include "exchange.h"
#include "finish_job.h"
#include "job_line.h"
#include "link.h"
#include "loopback_peer.h"
#include "qzb_messages.h"

namespace {
// The lines written for the job manager and what went to standard error, for one scope.
struct captured {
    std::string lines, err;
    captured()
    {
        job_line_capture(&lines);
        testing::internal::CaptureStderr();
    }
    void stop()
    {
        err = testing::internal::GetCapturedStderr();
        job_line_capture(nullptr);
    }
};

// The second word of a request.
std::string key_of(const std::string& request)
{
    size_t b = request.find(' ') + 1, e = request.find(' ', b);
    return request.substr(b, e - b);
}

// A peer that reads one request, answers with the reply bytes ("{key}" becomes the request's
// key), and stays until closed.
struct answering_peer {
    std::string request;
    loopback_peer peer;
    // With close_after the peer closes right after its reply, which may stop mid-record.
    explicit answering_peer(std::string reply, char terminator = '\n', bool close_after = false)
        : peer([this, reply, terminator, close_after](os_socket_t s) {
              request = loopback_peer::get_line(s, terminator);
              std::string r = reply;
              if (size_t k = r.find("{key}"); k != std::string::npos)
                  r.replace(k, 5, key_of(request));
              if (!r.empty()) loopback_peer::put(s, r);
              if (!close_after) loopback_peer::get_all(s);
          })
    {
        EXPECT_EQ(link_connect(process_link(), "127.0.0.1", peer.port, {30, true}), 0);
    }
    ~answering_peer()
    {
        if (*process_link()) link_close(process_link());
    }
};

const request CV = {"CV", "KEY"};
const request QS = {"QS", "KEY", {{"CA7", PART_SCHEDULER}}};

// Settings with a reply time-out of 5 seconds, and run values reset around a test.
struct run_values_guard {
    method_options mo;
    run_values_guard()
    {
        mo.settings.row[OPT_BLOCKTIME].number = 5;
        launching = 0;
    }
    ~run_values_guard()
    {
        record_terminator[0] = '\n';
        launching = 0;
    }
};
} // namespace

TEST(CheckReply, FieldsCodeTextAndMessages)
{
    // In the C locale a missing catalog is reported once (by the first case that issues a
    // message), not again for every message as in other locales.
    env_guard lang("LANG", "C");
    const std::string long_text(300, 'A');
    struct {
        std::string record;
        const char* key;
        int result;
        std::string text;
        const char* stderr_id; // issuemsg on standard error
        const char* line_id;   // "%" line
    } cases[] = {
        {"cvr KEY 6000 --V1R3M2\n", "KEY", 6000, "V1R3M2", nullptr, nullptr},
        {"CVR key 5\n", "key", 5, "", nullptr, nullptr}, // lower-case key sent
        {"CVR Key 5\n", "kEY", 5, "", nullptr, nullptr}, // both sides upper-cased
        {"  CVR   KEY   12ab\n", "KEY", 12, "", nullptr, nullptr},
        {"CVR KEY abc\n", "KEY", 0, "", nullptr, nullptr},
        {"CVR KEY -7 --X\n", "KEY", -7, "X", nullptr, nullptr},
        {"CVR K--X 1 --T\n", "K--X", 1, "X 1 --T", nullptr, nullptr},
        {"CVR KEY 1 --" + long_text, "KEY", 1, long_text.substr(0, 255), nullptr, nullptr},
        {"CVRX KEY 6000\n", "KEY", -1, "", "EQK91000021I", nullptr},
        {"QSR KEY 2\n", "KEY", -1, "", "EQK91000021I", nullptr},
        {"CVRX KEY\n", "KEY", -1, "", "EQK91000021I", nullptr},
        {"", "KEY", -1, "", "EQK91000021I", nullptr},
        {"\n", "KEY", -1, "", "EQK91000021I", nullptr},
        {"CVR\n", "KEY", -1, "", "EQK91000020I", nullptr}, // the terminator is no field
        {"CVR", "KEY", -1, "", "EQK91000020I", nullptr},
        {"CVR KEY\n", "KEY", -1, "", nullptr, "%EQK91000016"}, // nor part of the key
        {"CVR KEY \n", "KEY", -1, "", nullptr, "%EQK91000016"},
        {"CVR OTHER 2\n", "KEY", -1, "", nullptr, "%EQK91000015"},
        {"CVR KEY", "KEY", -1, "", nullptr, "%EQK91000016"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.record.substr(0, 40));
        char text[REPLY_TEXT_SIZE] = "stale";
        captured cap;
        int r = check_reply(k.record.c_str(), "CV", k.key, " ", text);
        cap.stop();
        EXPECT_EQ(r, k.result);
        EXPECT_EQ(text, k.text);
        if (k.stderr_id) {
            EXPECT_NE(cap.err.find(k.stderr_id), std::string::npos) << cap.err;
            std::string shown = k.record.substr(0, k.record.find('\n')); // arguments are trimmed
            EXPECT_NE(cap.err.find(shown), std::string::npos) << "the record is shown";
        } else {
            EXPECT_EQ(cap.err, "");
        }
        if (k.line_id) {
            EXPECT_EQ(cap.lines.rfind(k.line_id, 0), 0u) << cap.lines;
        } else {
            EXPECT_EQ(cap.lines, "");
        }
    }
}

TEST(CheckReply, KeyMismatchNamesTheKeySentAndTheFieldUpperCased)
{
    char text[REPLY_TEXT_SIZE];
    captured cap;
    EXPECT_EQ(check_reply("CVR other 2\n", "CV", "Mine", " ", text), -1);
    cap.stop();
    EXPECT_NE(cap.lines.find("Mine,OTHER"), std::string::npos) << cap.lines;
}

TEST(Exchange, RequestAndReplyWithAnotherTerminator)
{
    run_values_guard guard;
    record_terminator[0] = '#';
    answering_peer gw("CVR KEY 6000 --V2#QSR", '#');
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    EXPECT_EQ(exchange(guard.mo, CV, buf, sizeof buf, &code, text), 0);
    EXPECT_EQ(code, 6000);
    EXPECT_STREQ(text, "V2"); // the terminator is no part of the text
    EXPECT_STREQ(buf, "CVR KEY 6000 --V2#");
    link_close(process_link());
    EXPECT_EQ(gw.request, "CV KEY#");
}

// The tail of a reply longer than the room must not pass for the next reply.
TEST(Exchange, RestOfAnOverlongReplyIsDropped)
{
    run_values_guard guard;
    const std::string tail(1100, 'X');
    answering_peer gw("CVR KEY 6000 --V2" + tail + "\nQSR KEY 2\n");
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    ASSERT_EQ(exchange(guard.mo, CV, buf, sizeof buf, &code, text), 0);
    EXPECT_EQ(code, 6000);
    EXPECT_EQ(std::string(buf), ("CVR KEY 6000 --V2" + tail).substr(0, REPLY_BUFFER_SIZE - 1));
    EXPECT_EQ(exchange(guard.mo, QS, buf, sizeof buf, &code, text), 0);
    EXPECT_EQ(code, 2);
}

TEST(Exchange, FailedReceiveClosesTheLinkAndLaterSendsFindNoLink)
{
    run_values_guard guard;
    launching = 1;
    answering_peer gw("CVR KEY 6", '\n', true); // the gateway closes mid-record
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    captured cap;
    EXPECT_EQ(exchange(guard.mo, CV, buf, sizeof buf, &code, text), JOB_LINK_FAILED);
    EXPECT_EQ(*process_link(), nullptr);
    EXPECT_EQ(exchange(guard.mo, QS, buf, sizeof buf, &code, text), JOB_LINK_FAILED);
    cap.stop();
    std::vector<std::string> lines;
    for (size_t p = 0, e; (e = cap.lines.find('\n', p)) != std::string::npos; p = e + 1)
        lines.push_back(cap.lines.substr(p, e - p));
    ASSERT_EQ(lines.size(), 4u) << cap.lines;
    // The receive: "%" line with the closed-by-the-gateway text, and its plain copy.
    EXPECT_EQ(lines[0].rfind("%EQK91000004", 0), 0u);
    EXPECT_NE(lines[0].find("EQK11050009"), std::string::npos);
    EXPECT_EQ(lines[1], lines[0].substr(1));
    // The send on the closed link: the text for a missing link record.
    EXPECT_EQ(lines[2].rfind("%EQK91000005", 0), 0u);
    EXPECT_NE(lines[2].find("EQK11050016"), std::string::npos);
}

// A record that cannot go out whole is refused at the sending step: the link closes, nothing
// is sent, and the text is the link's message-too-long one.
TEST(Exchange, RequestThatCannotGoOutWholeFailsAtTheSendingStep)
{
    struct {
        const char* name;
        size_t text_length;
        size_t spare;           // bytes of the buffer after the text's end
        char terminator = '\n'; // 0: none is appended, but a cut text is still not sent
    } cases[] = {
        {"over the signed length", 40000, 2},
        {"no room for the terminator", 20, 1},
        {"no room for the whole text", 20, 0, '\0'},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        run_values_guard guard;
        record_terminator[0] = k.terminator;
        answering_peer gw("CFR KEY 3000\n", k.terminator);
        std::string job_text(k.text_length - 7, 'x');
        const request rq = {"CF", "KEY", {{job_text.c_str(), PART_JOB_TEXT}}};
        std::vector<char> buf(k.text_length + k.spare, '\0');
        int code = 0;
        char text[REPLY_TEXT_SIZE];
        captured cap;
        EXPECT_EQ(exchange(guard.mo, rq, buf.data(), (int)buf.size(), &code, text),
                  JOB_LINK_FAILED);
        cap.stop();
        EXPECT_EQ(*process_link(), nullptr) << "the link is closed";
        EXPECT_EQ(cap.lines.rfind("%EQK91000005", 0), 0u) << cap.lines;
        EXPECT_NE(cap.lines.find("EQK11050003"), std::string::npos) << cap.lines;
        EXPECT_EQ(cap.lines.find('\n'), cap.lines.size() - 1) << "no plain copy outside a launch";
        EXPECT_EQ(buf.back(), '\0') << "nothing written past the buffer";
        gw.peer.finish();
        EXPECT_EQ(gw.request, "") << "nothing was sent";
    }
}

TEST(CheckFile, ResultsAndLinesByReplyCode)
{
    struct {
        const char* reply;
        int result;
        const char* lines;
        const char* err = ""; // null: not checked
    } cases[] = {
        {"CFR KEY 3000 --FOUND\n", 0, ""},
        {"CFR KEY 3001 --NOT FOUND\n", -1, "", "NOT FOUND\n"},
        {"CFR KEY 3002\n", -1, "", "CFR KEY 3002\n"}, // no text: the reply
        {"CFR KEY 77 --DATASET LOCKED\n", -1, "DATASET LOCKED\n"},
        {"QJR KEY 3000\n", -1, "", nullptr}, // a reply to another command
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        run_values_guard guard;
        method_options& mo = guard.mo;
        mo.task.assign("CF");
        mo.job_text = "SYS1.DATA(MEMBER)";
        answering_peer gw(k.reply);
        captured cap;
        EXPECT_EQ(check_file(mo, "KEY"), k.result);
        cap.stop();
        EXPECT_EQ(cap.lines, k.lines);
        if (k.err) {
            EXPECT_EQ(cap.err, k.err);
        }
        link_close(process_link());
        gw.peer.finish();
        EXPECT_EQ(gw.request, "CF KEY SYS1.DATA(MEMBER)\n");
    }
}

TEST(FinishJob, FreshKeyAndResultsByReplyCode)
{
    struct {
        const char* reply;
        int result;
        const char* lines;
    } cases[] = {
        {"FJR {key} 5000\n", 0, ""},
        {"FJR {key} 5001 --GONE\n", 0, ""},
        {"FJR {key} 9999 --NO SUCH JOB\n", -1, "NO SUCH JOB\n"},
        {"FJR {key} 1 --REFUSED\n", -1, "REFUSED\n"},
        {"FJR {key} 42 --ODD\n", 1, "FJR WSJOB00 42 --ODD\n"},
        {"FJR JOB00042 5000\n", -1, nullptr}, // field 2 must be the fresh key
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        run_values_guard guard;
        method_options& mo = guard.mo;
        mo.task.assign("QJ");
        mo.station.assign("WS");
        mo.job_name.assign("JOB");
        answering_peer gw(k.reply);
        captured cap;
        EXPECT_EQ(finish_job(mo, "JOB00042"), k.result);
        cap.stop();
        if (k.lines) {
            EXPECT_EQ(cap.lines, k.lines);
        }
        EXPECT_STREQ(mo.task.c_str(), "FJ");
        link_close(process_link());
        gw.peer.finish();
        EXPECT_EQ(gw.request, "FJ WSJOB00 JOB00042\n");
    }
}

// Whatever part of a request brings the byte -T chose, the request is not sent: one "%" line
// names the command, the byte and the part; the link closes and no later request goes out.
TEST(SendRequest, TerminatorInAnyPartSendsNothing)
{
    struct {
        char terminator;
        request rq;
        int part; // the message that names the part
    } cases[] = {
        {'C',
         {"CJ", "KEY", {{"CA7", PART_SCHEDULER}, {"PAYJOB", PART_JOB_TEXT}}},
         QZB_PART_COMMAND},
        {' ', {"CV", "KEY"}, QZB_PART_BLANK},
        {'7', {"QS", "KEY", {{"CA7", PART_SCHEDULER}}}, QZB_PART_SCHEDULER},
        {'K', {"QS", "ABC", {{"RQK", PART_SCHEDULER}}}, QZB_PART_SCHEDULER},
        {'Z', {"CF", "KEY", {{"SYS1.Z", PART_JOB_TEXT}}}, QZB_PART_JOB_TEXT},
        {'X', {"QJ", "KEY", {{"JOB0X", PART_KEY}}}, QZB_PART_JOB_ID},
        // The run's own key (DEMO WS1 PAY 10 2147483647): each part by the byte's place.
        {'W', {"CV", "DEMOWS1PAY102147483647"}, QZB_PART_STATION},
        {'P', {"CV", "DEMOWS1PAY102147483647"}, QZB_PART_JOB_NAME},
        {'0', {"CV", "DEMOWS1PAY102147483647"}, QZB_PART_JOB_NUMBER},
        {'3', {"CV", "DEMOWS1PAY102147483647"}, QZB_PART_KEY_NUMBER},
        {'D', {"FJ", "KEYF", {{"DEMOWS1PAY102147483647", PART_KEY}}}, QZB_PART_OPTIONS_NAME},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(1, k.terminator) + " in " + k.rq.command);
        run_values_guard guard;
        method_options& mo = guard.mo;
        mo.options_name.assign("DEMO");
        mo.station.assign("WS1");
        mo.job_name.assign("PAY");
        mo.job_number = 10;
        mo.key_number = 2147483647;
        record_terminator[0] = k.terminator;
        answering_peer gw("never read", k.terminator);
        char buf[REPLY_BUFFER_SIZE];
        int code = 0;
        char text[REPLY_TEXT_SIZE];
        captured cap;
        EXPECT_EQ(exchange(mo, k.rq, buf, sizeof buf, &code, text), JOB_LINK_FAILED);
        EXPECT_TRUE(request_refused());
        EXPECT_EQ(exchange(mo, CV, buf, sizeof buf, &code, text), JOB_LINK_FAILED);
        cap.stop();
        request_refusal_reset();
        EXPECT_EQ(*process_link(), nullptr) << "the link is closed";
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", (unsigned char)k.terminator);
        // The arguments in order (the unit tests read no catalog): command, byte, part.
        char part[16];
        snprintf(part, sizeof part, "EQK9100%04d", k.part);
        EXPECT_EQ(cap.lines.rfind("%EQK91000060  ", 0), 0u) << cap.lines;
        size_t at = cap.lines.find(k.rq.command, 14);
        at = cap.lines.find(hex, at);
        EXPECT_NE(cap.lines.find(part, at), std::string::npos) << cap.lines;
        EXPECT_EQ(cap.lines.find('\n'), cap.lines.size() - 1)
            << "one line, also for the later request";
        gw.peer.finish();
        EXPECT_EQ(gw.request, "") << "nothing was sent";
    }
}

// -T 0: nothing is appended to a request (the byte 0 is in no request), and a reply ends at the
// first zero byte.
TEST(SendRequest, TerminatorZeroAppendsNothing)
{
    run_values_guard guard;
    record_terminator[0] = '\0';
    std::string got;
    loopback_peer peer([&got](os_socket_t s) {
        got = loopback_peer::get_line(s, 'Y'); // the request's last byte
        loopback_peer::put(s, std::string("CVR KEY 6000 --V1R3M2\0QSR", 26));
        got += loopback_peer::get_all(s);
    });
    ASSERT_EQ(link_connect(process_link(), "127.0.0.1", peer.port, {30, true}), 0);
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    EXPECT_EQ(exchange(guard.mo, CV, buf, sizeof buf, &code, text), 0);
    EXPECT_EQ(code, 6000);
    EXPECT_STREQ(text, "V1R3M2");
    link_close(process_link());
    peer.finish();
    EXPECT_EQ(got, "CV KEY");
}
