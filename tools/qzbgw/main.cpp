// qzbgw: the gateway simulator as a program. Listens on 127.0.0.1 (or ::1) until stopped with a
// signal.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gateway.h"

namespace {
void usage(FILE* to)
{
    fprintf(to, "usage: qzbgw [-6] [-p port] [-T byte] [-s scenario] [-e line]... [-V version]\n"
                "             [-o transcript-dir] [-q]\n"
                "  -6  listen on ::1 (IPv6 loopback) instead of 127.0.0.1\n"
                "  -p  port on 127.0.0.1 (0 or none: any free port; the port is printed)\n"
                "  -T  the byte that ends every record, as a number (default 10, newline)\n"
                "  -s  scenario file (see README.md); -e adds one scenario line\n"
                "  -V  the version text of the \"CV\" answer (default V1R3M2)\n"
                "  -o  write a deciphered transcript of each connection into this directory\n"
                "  -q  do not print the records on standard output\n"
                "  -h, --help  this text\n");
}

// A decimal number from 0 to max, the whole text.
bool number(const char* text, int max, int* value)
{
    // Rejects empty text, trailing characters and values outside 0..max; e.g. with max 65535,
    // "65536" and "12x" fail while "080" gives 80.
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > max) return false;
    *value = (int)v;
    return true;
}

// Status 2 is the exit code for every bad command line.
int bad_value(char option, const char* text)
{
    fprintf(stderr, "qzbgw: -%c %s: not a number in range\n", option, text);
    return 2;
}
} // namespace

int main(int argc, char* argv[])
{
    gw_config config;
    // Records are echoed unless -q turns it off.
    config.echo = true;
    std::string error;
    // --help is handled before getopt, which knows only single-letter options.
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    int c;
    while ((c = getopt(argc, argv, "6p:T:s:e:V:o:qh")) != -1) {
        switch (c) {
        case '6': config.ipv6 = true; break;
        case 'p':
            if (!number(optarg, 65535, &config.port)) return bad_value('p', optarg);
            break;
        case 'T': {
            // As the method's -T: a whole number, its low 8 bits.
            int t = 0;
            if (!number(optarg, INT_MAX, &t)) return bad_value('T', optarg);
            // E.g. -T 291 gives 291 & 0xFF = 35, the byte '#'.
            config.terminator = (char)(t & 0xFF);
            break;
        }
        case 's':
            // A scenario that fails to load ends the program with status 2 and the loader's
            // message.
            if (gw_load_scenario(optarg, &config.scenario, &error) != 0) {
                fprintf(stderr, "qzbgw: %s: %s\n", optarg, error.c_str());
                return 2;
            }
            break;
        case 'e':
            if (gw_parse_scenario(optarg, &config.scenario, &error) != 0) {
                fprintf(stderr, "qzbgw: -e %s: %s\n", optarg, error.c_str());
                return 2;
            }
            break;
        case 'V': config.scenario.version = optarg; break;
        case 'o': config.transcript_dir = optarg; break;
        case 'q': config.echo = false; break;
        case 'h': usage(stdout); return 0;
        default: usage(stderr); return 2;
        }
    }
    // Operands are not accepted; any left after the options is a usage error.
    if (optind != argc) {
        usage(stderr);
        return 2;
    }

    // The signals are taken by sigwait below, not by whichever thread runs.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    // Blocked before gw_start so every thread it creates inherits the mask and only sigwait
    // receives these signals.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    gw_server* gw = gw_start(config, &error);
    if (!gw) {
        fprintf(stderr, "qzbgw: %s\n", error.c_str());
        return 1;
    }
    // The flush makes the chosen port visible at once to a parent reading standard output through
    // a pipe, where it is fully buffered.
    printf("qzbgw: listening on %s port %d\n", config.ipv6 ? "::1" : "127.0.0.1", gw_port(gw));
    fflush(stdout);
    int sig = 0;
    // Any of SIGINT, SIGTERM or SIGHUP stops the server, and the exit status is 0 in each case.
    sigwait(&stop, &sig);
    gw_stop(gw);
    return 0;
}
