// The finish notice: tells the gateway that the job's end has been seen.
#include "finish_job.h"

#include <cstdio>

#include "exchange.h"
#include "job_line.h"
#include "run.h"

int finish_job(method_options& mo, const char* key)
{
    mo.task.assign("FJ");
    char fresh[REQUEST_KEY_SIZE];
    build_request_key(fresh, mo, 1);
    char buf[REPLY_BUFFER_SIZE];
    snprintf(buf, sizeof buf, "FJ %s %s", fresh, key);
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    int r = exchange(mo, buf, sizeof buf, "FJ", fresh, &code, text);
    if (r < 0) return r;
    if (code == 5000 || code == 5001) return JOB_DONE;
    if (code == 1 || code == 9999) {
        job_line_plain(text);
        return JOB_FAILED;
    }
    job_line_plain(buf);
    return JOB_NOT_FINAL;
}
