// The rows of the option table (option_table in optfile.h) and what a run holds of each: the
// settings read from the options file.
#pragma once
#include "fixed_text.h"

// In the order the trace shows them.
enum option_row {
    OPT_CHECKINTERVAL, // minutes between two status queries
    OPT_SCHEDULER,     // the scheduler that runs the jobs
    OPT_ENCRYPTION,    // whether the records are enciphered (YES) or inside TLS (TLS)
    OPT_BLOCKTIME,     // minutes to wait for a gateway reply
    OPT_RETRYCOUNT,    // re-sends while the gateway is busy
    OPT_SPANINTERVAL,  // accepted and shown; the method makes no use of it
    OPT_BUSYPAUSE,     // seconds between two re-sends to a busy gateway
    OPT_CONNECTTIME,   // seconds for one connect attempt; 0: the system's own limit
    OPT_KEEPALIVE,     // whether an idle connection sends keep-alive probes
    OPT_RECONNECT,     // connects again allowed while one job is followed
    OPT_TLSCAFILE,     // Encryption = TLS: the CA that must sign the gateway's certificate
    OPT_TLSSERVERNAME, // the name the gateway's certificate must carry; "": the -n host
    OPT_TLSCERTFILE,   // a client certificate for gateways that ask for one
    OPT_TLSKEYFILE,    // its private key; "": in the certificate's file
    OPT_TRACEFOLDER,   // the only folder a privileged run writes VIDEVU_TRACE's file in
    OPTION_ROWS
};

constexpr int OPTION_VALUE_MAX = 1024;

// One option as the run uses it.
struct option_setting {
    fixed_text<OPTION_VALUE_MAX> text; // in force: the default, or the file's value upper-cased
    int number = 0;                    // the text in the row's unit: seconds, a count; 0 a word
};

// The run's settings, read once from the options file (read_options_file).
struct run_settings {
    option_setting row[OPTION_ROWS];
};
