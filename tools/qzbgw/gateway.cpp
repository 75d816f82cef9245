// The gateway simulator's server: listener, one thread per connection, the jobs table.
#include "gateway.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "cipher.h"

namespace {
// Where a connection or a job stands in a script.
struct cursor {
    size_t index = 0;
    int used = 0;
};

struct job_entry {
    gw_job job;
    int rule = -1; // index into scenario.jobs, -1 for none
    cursor queries;
};

struct connection {
    int fd = -1;
    bool done = false;
    std::thread thread;
};
} // namespace

struct gw_server {
    gw_config config;
    int listen_fd = -1;
    int port = 0;
    std::thread acceptor;

    std::mutex mu; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    std::vector<gw_request> requests;
    std::map<std::string, job_entry> jobs;
    int next_job = 1;
    int connections = 0;
    std::vector<std::unique_ptr<connection>> conns;
};

namespace {
// The next answer of a script, or nullptr for the default. The last one repeats.
const gw_answer* next_answer(const gw_script* script, cursor& c)
{
    if (!script || script->empty()) return nullptr;
    const gw_answer* a = &(*script)[c.index];
    if (++c.used >= a->times && c.index + 1 < script->size()) {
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
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// Printable form of a record for transcripts and the echo.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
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
    session(gw_server* gw, connection* conn, int number) : gw_(gw), conn_(conn), number_(number)
    {
        rng_ = 0x9E3779B9u * (uint32_t)number;
        if (!gw->config.transcript_dir.empty()) {
            std::string path =
                gw->config.transcript_dir + "/conn-" + std::to_string(number) + ".log";
            transcript_ = fopen(path.c_str(), "w");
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
            while ((pos = pending_.find(gw_->config.terminator)) != std::string::npos) {
                std::string record = pending_.substr(0, pos);
                pending_.erase(0, pos + 1);
                if (record.empty()) continue; // empty records are ignored
                if (!handle(record)) return;
            }
            if (!receive_more()) {
                note("* closed by the peer");
                return;
            }
        }
    }

  private:
    gw_server* gw_;
    connection* conn_;
    int number_;
    uint32_t rng_;
    FILE* transcript_ = nullptr;
    link_cipher cipher_;
    bool enciphered_ = false;
    std::string pending_;
    std::map<std::string, cursor> cursors_;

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
            n = recv(conn_->fd, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        if (enciphered_) cipher_apply(&cipher_, buf, (int)n);
        (into ? *into : pending_).append(buf, (size_t)n);
        return true;
    }

    bool send_bytes(const std::string& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(conn_->fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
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
        gw_->wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return gw_->stopping; });
    }

    std::string random_bytes(int n, char avoid)
    {
        std::string s;
        while ((int)s.size() < n) {
            rng_ = rng_ * 1664525u + 1013904223u;
            char c = (char)(rng_ >> 24);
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
        if ((unsigned char)head[0] != CIPHER_BLOCK_SIZE - 1) {
            pending_ = head; // plain traffic from the first byte
            return true;
        }
        while (head.size() < (size_t)CIPHER_BLOCK_SIZE)
            if (!receive_more(&head)) return false;
        std::string block = head.substr(0, CIPHER_BLOCK_SIZE);
        note("> [opening block " + printable(block) + "]");
        enciphered_ = cipher_start(&cipher_, (const uint8_t*)block.data()) == 1;
        // Bytes after the block came enciphered; they were read in the clear above.
        pending_ = head.substr(CIPHER_BLOCK_SIZE);
        if (enciphered_) cipher_apply(&cipher_, pending_.data(), (int)pending_.size());

        cursor& c = cursors_["open"];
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
        std::string answer = a->garbage ? random_bytes(a->garbage, '\0') : a->text + '\0';
        if (a->cut >= 0 && (size_t)a->cut < answer.size()) {
            note("< [opening answer cut " + printable(answer.substr(0, a->cut)) + "]");
            send_bytes(answer.substr(0, a->cut));
            return false;
        }
        note("< [opening answer " + printable(answer) + "]");
        return send_bytes(answer);
    }

    // The job entry for an id, created with the default behaviour when unknown. Under mu.
    job_entry& job_for(const std::string& id)
    {
        auto it = gw_->jobs.find(id);
        if (it != gw_->jobs.end()) return it->second;
        job_entry& e = gw_->jobs[id];
        e.job.id = id;
        e.job.command = "CJ";
        return e;
    }

    int rule_for(const std::string& job_text) const
    {
        const auto& jobs = gw_->config.scenario.jobs;
        for (size_t i = 0; i < jobs.size(); ++i)
            if (job_text.find(jobs[i].match) != std::string::npos) return (int)i;
        return -1;
    }

    const gw_script* script_for(int rule, const char* name) const
    {
        const gw_scenario& sc = gw_->config.scenario;
        if (rule >= 0)
            if (const gw_script* s = find_script(sc.jobs[rule].scripts, name)) return s;
        return find_script(sc.scripts, name);
    }

    // Picks the answer to one request (under mu); fills the values for {id}.
    gw_answer choose(const std::string& cmd, const std::vector<std::string>& words,
                     const std::string& rest, std::string* id)
    {
        std::lock_guard<std::mutex> lock(gw_->mu);
        const gw_scenario& sc = gw_->config.scenario;
        std::string name = lower(cmd);
        gw_answer def;
        def.has_code = true;
        if (cmd == "CV" || cmd == "QS" || cmd == "CF" || cmd == "FJ") {
            const gw_answer* a = next_answer(find_script(sc.scripts, name.c_str()), cursors_[name]);
            if (cmd == "FJ" && words.size() > 2) {
                auto it = gw_->jobs.find(words[2]);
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
            if (!a || !ans.has_code) ans.code = 5;
            if (ans.action != GW_ANSWER) return ans;
            char fresh[32];
            snprintf(fresh, sizeof fresh, "JOB%05d", gw_->next_job);
            // A job id comes with code 5; other answers leave the job to be followed by key.
            *id = ans.code == 5 ? (ans.has_text ? ans.text : std::string(fresh))
                                : (words.size() > 1 ? words[1] : std::string());
            if (ans.code == 5) {
                ++gw_->next_job;
                ans.has_text = true;
                ans.text = *id;
            }
            job_entry& e = job_for(*id);
            e.job.command = cmd;
            e.job.scheduler = words.size() > 2 ? words[2] : "";
            e.job.job_text = job_text;
            e.rule = rule;
            return ans;
        }
        if (cmd == "QJ") {
            *id = words.size() > 2 ? words[2] : "";
            job_entry& e = job_for(*id);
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
        for (int i = 0; i < 3; ++i) {
            p = record.find_first_not_of(' ', p);
            if (p == std::string::npos) break;
            size_t e = record.find(' ', p);
            words.push_back(record.substr(p, e == std::string::npos ? std::string::npos : e - p));
            p = e;
        }
        // The launches' and the file check's job text: everything after the third or second word.
        std::string cmd = words.empty() ? "" : words[0];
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
                reply = (a.has_prefix ? a.prefix : cmd + "R") + " " + (a.has_key ? a.key : key) +
                        " " + std::to_string(a.code);
                if (a.has_text || a.pad) reply += " --" + text;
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
        if (a.cut >= 0 && (size_t)a.cut < wire.size()) {
            send_bytes(wire.substr(0, a.cut));
            note("* closing after " + std::to_string(a.cut) + " bytes of the reply");
            return false;
        }
        return send_bytes(wire);
    }
};

void serve(gw_server* gw, connection* conn, int number)
{
    {
        session s(gw, conn, number);
        s.run();
    }
    std::lock_guard<std::mutex> lock(gw->mu);
    shutdown(conn->fd, SHUT_RDWR);
    close(conn->fd);
    conn->fd = -1;
    conn->done = true;
}

// Joins the threads of connections that have ended. Under mu.
void reap(gw_server* gw, std::vector<std::unique_ptr<connection>>& finished)
{
    auto& v = gw->conns;
    for (auto it = v.begin(); it != v.end();) {
        if ((*it)->done) {
            finished.push_back(std::move(*it));
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

void accept_loop(gw_server* gw)
{
    for (;;) {
        int fd = accept(gw->listen_fd, nullptr, nullptr);
        int accept_errno = errno; // before the lock and the joins change it
        std::vector<std::unique_ptr<connection>> finished;
        {
            std::lock_guard<std::mutex> lock(gw->mu);
            if (gw->stopping) {
                if (fd >= 0) close(fd);
                return;
            }
            reap(gw, finished);
            if (fd >= 0) {
                auto conn = std::make_unique<connection>();
                conn->fd = fd;
                int number = ++gw->connections;
                conn->thread = std::thread(serve, gw, conn.get(), number);
                gw->conns.push_back(std::move(conn));
            }
        }
        for (auto& c : finished) c->thread.join();
        if (fd < 0 && accept_errno != EINTR && accept_errno != ECONNABORTED)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace

gw_server* gw_start(const gw_config& config, std::string* error)
{
    // Transcripts are what -o asks for: a folder that cannot take them is an error at once,
    // not a run that silently writes none.
    if (!config.transcript_dir.empty()) {
        std::string probe = config.transcript_dir + "/.qzbgw-probe";
        FILE* f = fopen(probe.c_str(), "w");
        if (!f) {
            if (error)
                *error = "cannot write transcripts into " + config.transcript_dir + ": " +
                         strerror(errno);
            return nullptr;
        }
        fclose(f);
        remove(probe.c_str());
    }
    auto gw = std::make_unique<gw_server>();
    gw->config = config;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + strerror(errno);
        return nullptr;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)config.port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd, (struct sockaddr*)&sa, sizeof sa) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, (struct sockaddr*)&sa, &len) != 0) {
        if (error) *error = std::string("listen on 127.0.0.1: ") + strerror(errno);
        close(fd);
        return nullptr;
    }
    gw->listen_fd = fd;
    gw->port = ntohs(sa.sin_port);
    gw->acceptor = std::thread(accept_loop, gw.get());
    return gw.release();
}

int gw_port(const gw_server* gw) { return gw->port; }

std::vector<gw_request> gw_requests(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    return gw->requests;
}

std::vector<gw_job> gw_jobs(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    std::vector<gw_job> out;
    for (const auto& [id, e] : gw->jobs) out.push_back(e.job);
    return out;
}

int gw_connections(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    return gw->connections;
}

void gw_stop(gw_server* gw)
{
    if (!gw) return;
    {
        std::lock_guard<std::mutex> lock(gw->mu);
        gw->stopping = true;
        // Wakes the accept and every read.
        shutdown(gw->listen_fd, SHUT_RDWR);
        for (auto& c : gw->conns)
            if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
    gw->wake.notify_all();
    gw->acceptor.join();
    close(gw->listen_fd);
    for (auto& c : gw->conns) c->thread.join();
    delete gw;
}
