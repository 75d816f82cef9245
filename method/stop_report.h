// The end of a run that a stop request (SIGTERM, Ctrl+C, ...) cut short.
#pragma once

// Writes the one line that tells the job manager the run was stopped: with the job's id when
// there is one, that the job was not followed to its end; otherwise that no job was launched.
// Returns JOB_STOPPED.
int report_stop(const char* job_id);
