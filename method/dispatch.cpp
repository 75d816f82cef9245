// The task dispatcher: chooses the operation for the task, runs it (and the follow cycle),
// sends the finish notice after a final answer, and turns the result into the exit status.
#include "dispatch.h"

#include <cstring>

#include "codeset.h"
#include "exchange.h"
#include "finish_job.h"
#include "job_kinds.h"
#include "job_line.h"
#include "job_results.h"
#include "launch.h"
#include "message.h"
#include "oslayer.h"
#include "query.h"
#include "qzb_messages.h"
#include "request_key.h"
#include "stop_report.h"

namespace {

using launch_fn = int (*)(method_options&, char*, report_mode);

struct launch_choice {
    uint32_t kind_bit;   // job_kind bit that selects it for "LJ"
    const char* command; // gateway command code
    launch_fn launch;
};

const launch_choice choice_application = {JOBKIND_DLN_APP, "CA", launch_application};
const launch_choice choice_operation = {JOBKIND_DLN_OP, "CO", launch_operation};
const launch_choice choice_job = {JOBKIND_PLAIN, "CJ", launch_job};

// "LJ" tests the job kind against them in this order.
const launch_choice* const launch_order[] = {&choice_application, &choice_operation, &choice_job};

int unsupported()
{
    job_line_unsupported();
    return TASK_UNSUPPORTED;
}

int run_launch(method_options& mo, char* key, const launch_choice& c, report_mode mode)
{
    mo.task.assign(c.command);
    return c.launch(mo, key, mode);
}

// "LJ": launch, then follow the job until it reaches a final state.
int task_launch_and_follow(method_options& mo, char* key)
{
    launching = 1;
    for (const launch_choice* c : launch_order) {
        if (!(mo.job_kind & c->kind_bit)) continue;
        // Only the queries may connect again: a launch whose answer was lost may have started
        // the job, and sending it again could run the job twice.
        int r = run_launch(mo, key, *c, REPORT_FOLLOW);
        if (r != JOB_NOT_FINAL && r != JOB_ID_RECEIVED) return r;
        mo.job_id.assign(key); // what a stop request's line names
        return follow_job(mo, key, true);
    }
    return unsupported();
}

// "CF": check a file.
int task_check_file(method_options& mo, char* key)
{
    if (!(mo.job_kind & JOBKIND_CHECKFILE)) return unsupported();
    return check_file(mo, key);
}

// "GS": one status report; a job without an id is launched in status mode first.
int task_get_status(method_options& mo, char* key)
{
    if (!mo.job_id.empty()) {
        mo.task.assign("QJ");
        build_request_key(key, mo, KEY_JOB_ID);
        return query_job(mo, mo.job_id.c_str(), REPORT_STATUS);
    }
    mo.job_id.assign(key);
    const launch_choice& c = !mo.scheduler.equals("DLN")    ? choice_job
                             : names_operation(mo.job_text) ? choice_operation
                                                            : choice_application;
    int r = run_launch(mo, key, c, REPORT_STATUS);
    if (r == JOB_STOPPED) mo.job_id.clear(); // stopped between busy answers: nothing launched
    if (r != JOB_ID_RECEIVED) return r;
    mo.job_id.assign(key);
    mo.task.assign("QJ");
    return query_job(mo, key, REPORT_STATUS);
}

// "MJ": follow a job launched earlier; the job argument names its id.
int task_follow(method_options& mo, char* key)
{
    const char* id = mo.job_text.c_str();
    mo.job_id.assign(id, cs_cut_length(nullptr, id, JOB_ID_MAX));
    // Blanks alone name no job: sent, they would be followed as an id.
    if (mo.job_id.s[std::strspn(mo.job_id.s, " ")] == '\0') {
        char msg[FORMATMSG_SIZE];
        formatmsg(msg, nullptr, QZB_CATALOG, QZB_NO_JOB_ID, {arg_str(mo.job_name.c_str())});
        job_line_plain(msg);
        return JOB_FAILED;
    }
    mo.task.assign("QJ");
    build_request_key(key, mo, KEY_JOB_ID);
    return follow_job(mo, mo.job_id.c_str(), false);
}

struct task_entry {
    char code[3];
    int (*run)(method_options&, char*);
};

const task_entry tasks[] = {
    {"LJ", task_launch_and_follow},
    {"CF", task_check_file},
    {"GS", task_get_status},
    {"MJ", task_follow},
};

} // namespace

int dispatch_task(method_options& mo, char* key)
{
    const task_entry* entry = nullptr;
    for (const task_entry& t : tasks)
        if (mo.task.s[0] == t.code[0] && mo.task.s[1] == t.code[1]) entry = &t;
    int result = entry ? entry->run(mo, key) : unsupported();

    // A stop request that ended the task gets its own line. One that came after a final
    // answer (or a lost launch) leaves that answer's status; the finish notice is not sent, as
    // the request asks for the run to end now.
    bool stopped = os_stop_check() != nullptr;
    if (result == JOB_STOPPED) return -report_stop(mo.job_id.c_str());
    if (!stopped && mo.job_ended && gateway_takes_finish(mo.gateway_version.c_str()))
        finish_job(mo, key);
    return -result;
}
