// Results of the job operations and of the dispatcher: the exit status is the result with its
// sign reversed.
#pragma once

constexpr int JOB_DONE = 0;
constexpr int JOB_NOT_FINAL = 1;
constexpr int JOB_ID_RECEIVED = 2;
constexpr int JOB_APP_UNKNOWN = 3;
constexpr int TASK_UNSUPPORTED = 5;
constexpr int JOB_FAILED = -1;
constexpr int JOB_LINK_FAILED = -2;
constexpr int JOB_NO_MEMORY = -3;
constexpr int JOB_STOPPED = -4; // a stop request ended the run before the job's end
