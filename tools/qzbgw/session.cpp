// One connection of the gateway simulator: the opening block, then each request answered from
// the scenario.
#include "session.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cipher.h"
#include "server.h"

namespace {
// The next answer of a script, or nullptr for the default. Each line is used its times= times;
// a last line without times= repeats for ever, and after one with it the default follows.
const gw_answer* next_answer(const gw_script* script, gw_cursor& c)
{
    // Example: with [A times=2, B], the calls give A, A, B, B, and so on. If B carries times=1,
    // they give A, A, B, and then nullptr (the default) from then on.
    if (!script || c.index >= script->size()) return nullptr;
    const gw_answer* a = &(*script)[c.index];
    if (c.index + 1 == script->size() && !a->counted) return a;
    if (++c.used >= a->times) {
        ++c.index;
        c.used = 0;
    }
    return a;
}

const gw_script* find_script(const std::map<std::string, gw_script>& scripts, const char* name)
{
    auto it = scripts.find(name);
    return it == scripts.end() ? nullptr : &it->second;
}

std::string lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains from is not
    // expanded again.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// Printable form of a record for transcripts and the echo.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // The backslash itself is escaped as well, so every "\x" in the output stands for one
        // escaped byte.
        if (c >= 32 && c < 127 && c != '\\') {
            out += (char)c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The default answers to "QJ": the job waits, runs, then ends with success.
gw_answer default_query(const std::string& command, int step)
{
    static const struct {
        const char* command;
        int codes[3];
    } table[] = {
        {"CJ", {2003, 2002, 2000}}, {"CA", {2014, 2015, 2011}}, {"CO", {2020, 2022, 2023}}};
    static const char* const words[3] = {"WAITING", "RUNNING", "ENDED OK"};
    // Steps past 2 stay at the last column, so every query after the third reports the job ended.
    // A command missing from the table uses the CJ row. Example: CA at step 1 gives 2015 "JOB {id}
    // RUNNING".
    int i = step < 2 ? step : 2;
    gw_answer a;
    a.has_code = true;
    a.code = table[0].codes[i];
    for (const auto& t : table)
        if (command == t.command) a.code = t.codes[i];
    a.has_text = true;
    a.text = std::string("JOB {id} ") + words[i];
    return a;
}
class session {
  public:
    session(gw_server* gw, int fd, int number) : gw_(gw), fd_(fd), number_(number)
    {
        // The garbage bytes depend only on the connection number, so a scenario run repeats the
        // same bytes on the same connection.
        rng_ = 0x9E3779B9u * (uint32_t)number;
        if (!gw->config.transcript_dir.empty()) {
            std::string path =
                gw->config.transcript_dir + "/conn-" + std::to_string(number) + ".log";
            // The transcript holds the opening block, which is the cipher's key: the owner's only.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
                fchmod(fd, 0600); // a transcript left by an earlier run keeps no wider mode
            transcript_ = fd < 0 ? nullptr : fdopen(fd, "w");
            // When fdopen fails, the descriptor is closed here. transcript_ stays null and note()
            // writes no transcript.
            if (fd >= 0 && !transcript_) close(fd);
        }
    }
    ~session()
    {
        if (transcript_) fclose(transcript_);
    }

    void run()
    {
        note("* connection " + std::to_string(number_));
        if (!read_opening()) return;
        for (;;) {
            size_t pos;
            // pending_ holds plaintext, since receive_more deciphers on arrival. Bytes after the
            // last terminator wait there for more input.
            while ((pos = pending_.find(gw_->config.terminator)) != std::string::npos) {
                std::string record = pending_.substr(0, pos);
                pending_.erase(0, pos + 1);
                if (record.empty()) continue; // empty records are ignored
                if (!handle(record)) return;
            }
            if (!receive_more()) {
                note(reset_ ? "* reset by the peer" : "* closed by the peer");
                std::lock_guard<std::mutex> lock(gw_->mu);
                // An orderly close counts only when no partial record is left unread.
                gw_->clean_closes += !reset_ && pending_.empty();
                return;
            }
        }
    }

  private:
    gw_server* gw_;
    int fd_;
    int number_;
    uint32_t rng_;
    FILE* transcript_ = nullptr;
    link_cipher cipher_;
    bool enciphered_ = false;
    bool reset_ = false; // the last receive failed (a reset) rather than met the peer's close
    std::string pending_;
    std::map<std::string, gw_cursor> cursors_;

    void note(const std::string& line)
    {
        if (transcript_) {
            fprintf(transcript_, "%s\n", line.c_str());
            fflush(transcript_);
        }
        if (gw_->config.echo) {
            printf("[%d] %s\n", number_, line.c_str());
            fflush(stdout);
        }
    }

    // Reads more bytes; deciphers them as they arrive. False when the peer closed.
    bool receive_more(std::string* into = nullptr)
    {
        char buf[4096];
        ssize_t n;
        do {
            n = recv(fd_, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        // recv returning 0 is the peer's orderly close. Any failure other than EINTR counts as a
        // reset.
        reset_ = n < 0;
        if (n <= 0) return false;
        if (enciphered_) cipher_apply(&cipher_, buf, (int)n);
        (into ? *into : pending_).append(buf, (size_t)n);
        return true;
    }

    bool send_bytes(const std::string& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a gone peer into an error instead of SIGPIPE. A
            // partial send loops until all bytes are out.
            ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            off += (size_t)n;
        }
        return true;
    }

    // Waits ms milliseconds, or less when the server stops.
    void pause(int ms)
    {
        std::unique_lock<std::mutex> lock(gw_->mu);
        // The predicate is checked first, so once stopping is set every pause returns at once.
        gw_->wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return gw_->stopping; });
    }

    std::string random_bytes(int n, char avoid)
    {
        std::string s;
        while ((int)s.size() < n) {
            rng_ = rng_ * 1664525u + 1013904223u;
            char c = (char)(rng_ >> 24);
            // Skipping avoid, for example the record terminator, keeps the garbage from ever
            // ending a record. NUL is always skipped.
            if (c != avoid && c != '\0') s += c;
        }
        return s;
    }

    // The opening block, when the connection starts with one. False when the connection ends.
    bool read_opening()
    {
        std::string head;
        while (head.empty())
            if (!receive_more(&head)) return false;
        // A first byte equal to CIPHER_BLOCK_SIZE - 1 marks an opening block. Any other first byte
        // makes the whole connection plain.
        if ((unsigned char)head[0] != CIPHER_BLOCK_SIZE - 1) {
            pending_ = head; // plain traffic from the first byte
            return true;
        }
        while (head.size() < (size_t)CIPHER_BLOCK_SIZE)
            if (!receive_more(&head)) return false;
        std::string block = head.substr(0, CIPHER_BLOCK_SIZE);
        note("> [opening block " + printable(block) + "]");
        // Only a result of 1 turns the cipher on. Otherwise the block is still consumed and later
        // traffic is read in the clear.
        enciphered_ = cipher_start(&cipher_, (const uint8_t*)block.data()) == 1;
        // Bytes after the block came enciphered; they were read in the clear above.
        pending_ = head.substr(CIPHER_BLOCK_SIZE);
        if (enciphered_) cipher_apply(&cipher_, pending_.data(), (int)pending_.size());

        gw_cursor& c = cursors_["open"];
        const gw_answer* a = next_answer(find_script(gw_->config.scenario.scripts, "open"), c);
        gw_answer def;
        def.has_text = true;
        def.text = "OK";
        if (!a) a = &def;
        if (a->delay_ms) pause(a->delay_ms);
        if (a->action == GW_CLOSE) {
            note("* closing instead of answering the opening block");
            return false;
        }
        if (a->action == GW_SILENT) {
            note("* no answer to the opening block");
            return true;
        }
        // The opening answer is the text plus a NUL and is never enciphered. Garbage has no NUL
        // and takes the place of the whole answer.
        std::string answer = a->garbage ? random_bytes(a->garbage, '\0') : a->text + '\0';
        // A cut at or past the answer's length sends the whole answer as usual.
        if (a->cut >= 0 && (size_t)a->cut < answer.size()) {
            note("< [opening answer cut " + printable(answer.substr(0, a->cut)) + "]");
            send_bytes(answer.substr(0, a->cut));
            return false;
        }
        note("< [opening answer " + printable(answer) + "]");
        return send_bytes(answer);
    }

    // The job entry for an id, created with the default behaviour when unknown. Under mu.
    gw_job_entry& job_for(const std::string& id)
    {
        auto it = gw_->jobs.find(id);
        if (it != gw_->jobs.end()) return it->second;
        // Unknown ids, for example a QJ for a job never launched, become CJ jobs with no rule.
        // Their default queries then use the CJ codes.
        gw_job_entry& e = gw_->jobs[id];
        e.job.id = id;
        e.job.command = "CJ";
        return e;
    }

    int rule_for(const std::string& job_text) const
    {
        const auto& jobs = gw_->config.scenario.jobs;
        // The first section whose match text occurs in the job text wins, so the order of the job
        // lines matters.
        for (size_t i = 0; i < jobs.size(); ++i)
            if (job_text.find(jobs[i].match) != std::string::npos) return (int)i;
        return -1;
    }

    const gw_script* script_for(int rule, const char* name) const
    {
        const gw_scenario& sc = gw_->config.scenario;
        // A job section's own script comes first. A section without that command falls back to the
        // script for every job.
        if (rule >= 0)
            if (const gw_script* s = find_script(sc.jobs[rule].scripts, name)) return s;
        return find_script(sc.scripts, name);
    }

    // Picks the answer to one request (under mu); fills the values for {id}.
    gw_answer choose(const std::string& cmd, const std::vector<std::string>& words,
                     const std::string& rest, std::string* id)
    {
        // One lock covers the whole choice because jobs and next_job are shared by all
        // connections. cursors_ belongs to this connection only.
        std::lock_guard<std::mutex> lock(gw_->mu);
        const gw_scenario& sc = gw_->config.scenario;
        std::string name = lower(cmd);
        gw_answer def;
        def.has_code = true;
        if (cmd == "CV" || cmd == "QS" || cmd == "CF" || cmd == "FJ") {
            const gw_answer* a = next_answer(find_script(sc.scripts, name.c_str()), cursors_[name]);
            if (cmd == "FJ" && words.size() > 2) {
                auto it = gw_->jobs.find(words[2]);
                // Only a known job is marked released, but *id is filled in either way for the
                // {id} text.
                if (it != gw_->jobs.end()) it->second.job.released = true;
                *id = words[2];
            }
            if (a) return *a;
            def.code = cmd == "CV" ? 6000 : cmd == "QS" ? 2 : cmd == "CF" ? 3000 : 5000;
            def.has_text = cmd != "QS";
            def.text = cmd == "CV" ? sc.version : cmd == "CF" ? "FILE FOUND" : "JOB {id} RELEASED";
            return def;
        }
        if (cmd == "CJ" || cmd == "CA" || cmd == "CO") {
            std::string job_text = rest;
            int rule = rule_for(job_text);
            const gw_answer* a =
                next_answer(script_for(rule, name.c_str()), cursors_[std::to_string(rule) + name]);
            gw_answer ans = a ? *a : def;
            // No scripted answer, or one without a code, means code 5: the launch is accepted with
            // a job id.
            if (!a || !ans.has_code) ans.code = 5;
            // Close and silent answers return before an id is made, so next_job is not used up.
            if (ans.action != GW_ANSWER) return ans;
            char fresh[32];
            // Example: with next_job at 7, the fresh id is "JOB00007".
            snprintf(fresh, sizeof fresh, "JOB%05d", gw_->next_job);
            // A job id comes with code 5; other answers leave the job to be followed by key.
            *id = ans.code == 5 ? (ans.has_text ? ans.text : std::string(fresh))
                                : (words.size() > 1 ? words[1] : std::string());
            if (ans.code == 5) {
                ++gw_->next_job;
                ans.has_text = true;
                ans.text = *id;
            }
            // A launch with an id that is already known overwrites the job's command, scheduler,
            // text and rule. Its query count is kept.
            gw_job_entry& e = job_for(*id);
            e.job.command = cmd;
            e.job.scheduler = words.size() > 2 ? words[2] : "";
            e.job.job_text = job_text;
            e.rule = rule;
            return ans;
        }
        if (cmd == "QJ") {
            *id = words.size() > 2 ? words[2] : "";
            gw_job_entry& e = job_for(*id);
            // e.queries lives in the shared entry, so a job's QJ script advances across all
            // connections. The default follows e.job.queries.
            const gw_answer* a = next_answer(script_for(e.rule, "qj"), e.queries);
            gw_answer ans = a ? *a : default_query(e.job.command, e.job.queries);
            ++e.job.queries;
            if (!ans.has_code) ans.code = 2000;
            return ans;
        }
        def.code = 9999;
        def.has_text = true;
        def.text = "UNKNOWN COMMAND " + cmd;
        return def;
    }

    // Answers one request. False when the connection is to end.
    bool handle(const std::string& record)
    {
        note("> " + printable(record));
        {
            std::lock_guard<std::mutex> lock(gw_->mu);
            gw_->requests.push_back(
                {number_, enciphered_, record, std::chrono::steady_clock::now()});
        }
        std::vector<std::string> words;
        size_t p = 0;
        // Only the first three words are split off: the command, the key and a third word such as
        // the scheduler or a job id.
        for (int i = 0; i < 3; ++i) {
            p = record.find_first_not_of(' ', p);
            if (p == std::string::npos) break;
            size_t e = record.find(' ', p);
            words.push_back(record.substr(p, e == std::string::npos ? std::string::npos : e - p));
            p = e;
        }
        // The launches' and the file check's job text: everything after the third or second word.
        std::string cmd = words.empty() ? "" : words[0];
        // Example: "CJ K1 S1 RUN X" gives "RUN X", and "CF K1 A B" gives "A B". With too few
        // words, rest stays empty. Only one space after the skipped word is dropped.
        size_t skip = cmd == "CF" ? 2 : 3;
        std::string rest;
        {
            size_t q = 0;
            for (size_t i = 0; i < skip && q != std::string::npos; ++i) {
                q = record.find_first_not_of(' ', q);
                if (q != std::string::npos) q = record.find(' ', q);
            }
            if (q != std::string::npos) rest = record.substr(q + 1);
        }
        std::string id;
        gw_answer a = choose(cmd, words, rest, &id);
        // The delay applies before close and silent as well.
        if (a.delay_ms) pause(a.delay_ms);
        if (a.action == GW_CLOSE) {
            note("* closing instead of answering");
            return false;
        }
        if (a.action == GW_SILENT) {
            note("* no answer");
            return true;
        }
        std::string key = words.size() > 1 ? words[1] : "";
        std::string reply;
        if (a.garbage) {
            reply = random_bytes(a.garbage, gw_->config.terminator);
        } else {
            std::string text = replace_all(replace_all(a.text, "{id}", id), "{key}", key);
            text += std::string((size_t)a.pad, 'X');
            if (a.raw) {
                reply = text;
            } else {
                // Example: "CJR K1 5 --JOB00001". The space-separated "--" comes before the text
                // only when there is text or padding.
                reply = (a.has_prefix ? a.prefix : cmd + "R") + " " + (a.has_key ? a.key : key) +
                        " " + std::to_string(a.code);
                if (a.has_text || a.pad) reply += " --" + text;
            }
            if (a.zero >= 0) {
                // A position inside the reply overwrites that byte. Any position past the end
                // appends one NUL, before the terminator.
                if ((size_t)a.zero < reply.size())
                    reply[(size_t)a.zero] = '\0';
                else
                    reply += '\0';
            }
            note("< " + printable(reply));
            reply += gw_->config.terminator;
        }
        if (a.garbage) note("< [garbage " + printable(reply) + "]");
        std::string wire = reply;
        if (enciphered_) {
            // A plain reply still takes its keystream positions, so later replies stay in step.
            std::string scratch = reply;
            cipher_apply(&cipher_, scratch.data(), (int)scratch.size());
            if (!a.plain) wire = scratch;
        }
        // The cut counts wire bytes, that is, after enciphering and with the terminator.
        if (a.cut >= 0 && (size_t)a.cut < wire.size()) {
            send_bytes(wire.substr(0, a.cut));
            note("* closing after " + std::to_string(a.cut) + " bytes of the reply");
            return false;
        }
        if (!send_bytes(wire)) return false;
        if (a.hangup) note("* closing after the reply");
        // A hangup returns false after a full send, so run() ends and the caller closes the
        // socket.
        return !a.hangup;
    }
};

} // namespace

void gw_session_run(gw_server* gw, int fd, int number)
{
    // The transcript is closed when s leaves scope. fd stays open for the caller.
    session s(gw, fd, number);
    s.run();
}
