// The rows of the option table (option_table in optfile.h) and what a run holds of each: the
// settings read from the options file.
#pragma once
#include <cstdint>
#include <string>

// In the order the trace shows them.
enum option_row {
    OPT_CHECKINTERVAL, // minutes between two status queries (used in milliseconds)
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
    // SHA-256 fingerprints of the gateway's certificate, one of which it must have
    OPT_TLSFINGERPRINT,
    // a per-name file only: the site file whose values it starts from (videvu.opts)
    OPT_INHERIT,
    OPT_TRACEFOLDER, // the only folder a privileged run writes VIDEVU_TRACE's file in
    OPTION_ROWS
};

constexpr int OPTION_VALUE_MAX = 1024;
constexpr int OPTIONS_PATH_MAX = 1024;

// Where an option's value in force was read.
enum option_source : uint8_t {
    FROM_DEFAULT,   // no line set it: the row's default
    FROM_FILE,      // the options file read (settings_origin::file)
    FROM_INHERITED, // the site file it inherits (settings_origin::inherited)
};

// One option as the run uses it.
// Texts as strings: a row's value is a few characters mostly, and a record of 1 KB fields for
// every row would cost the run its pages.
struct option_setting {
    std::string text; // in force (at most OPTION_VALUE_MAX): the default, or the file's value
                      // upper-cased
    int number = 0;   // the text in the row's unit: seconds (milliseconds for CheckInterval), a
                      // count; 0 a word
    option_source from = FROM_DEFAULT; // the file whose line set it
    int line = 0;                      // that line's number, from 1; 0 for the default
};

// The files behind the settings: the names looked for, in order, and the ones read.
struct settings_origin {
    std::string first;     // <options_name>_videvu.opts
    std::string fallback;  // the program's own, videvu.opts
    std::string file;      // the one read; "" none
    std::string inherited; // the site file that one inherits; "" none
};

// The run's settings, read once from the options file (read_options_file).
struct run_settings {
    option_setting row[OPTION_ROWS];
    settings_origin origin;
};
