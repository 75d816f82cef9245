/* Times whole processes side by side: round after round, each command once, in turn, so that
 * the machine's noise falls on all of them alike. Prints per command the median and the
 * quartiles of its wall times, and the ratio of its median to the first command's. Standard
 * output and error of the commands go to /dev/null (standard input too, unless -i FILE), or
 * with -o FILE to that file, emptied at each run: under wine the C runtime takes /dev/null for
 * a terminal and writes to it a character at a time, where a job manager's pipe gets lines.
 * Built by scripts/bench-run.sh only; never installed.
 *   interleave [-i FILE] [-o FILE] ROUNDS 'COMMAND ARGS...' 'COMMAND ARGS...' ...
 * A command is split at blanks; no quoting. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { MAX_CMDS = 8, MAX_ARGS = 64 };

static int cmp(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* One run of argv; its wall time in seconds, or -1 when it failed. */
static double run(char** argv, const char* input, const char* output)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, input ? input : "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_addopen(&fa, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int st;
    double t0 = now();
    if (posix_spawn(&pid, argv[0], &fa, NULL, argv, environ) != 0) return -1;
    if (waitpid(pid, &st, 0) != pid) return -1;
    double t = now() - t0;
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? t : -1;
}

int main(int argc, char** argv)
{
    const char *input = NULL, *output = NULL;
    int a = 1;
    for (; argc - a > 2 && argv[a][0] == '-'; a += 2) {
        if (strcmp(argv[a], "-i") == 0)
            input = argv[a + 1];
        else if (strcmp(argv[a], "-o") == 0)
            output = argv[a + 1];
        else
            break;
    }
    if (argc - a < 2 || argc - a - 1 > MAX_CMDS || argv[a][0] == '-') {
        fprintf(stderr, "usage: interleave [-i FILE] [-o FILE] ROUNDS COMMAND...\n");
        return 2;
    }
    int rounds = atoi(argv[a]), n = argc - a - 1;
    if (rounds < 1) return 2;
    static char* args[MAX_CMDS][MAX_ARGS];
    for (int c = 0; c < n; ++c) {
        int k = 0;
        for (char* w = strtok(argv[a + 1 + c], " "); w && k < MAX_ARGS - 1; w = strtok(NULL, " "))
            args[c][k++] = w;
        args[c][k] = NULL;
    }
    double* times = malloc(sizeof(double) * (size_t)(rounds * n));
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < n; ++c) {
            double t = run(args[c], input, output);
            if (t < 0) {
                fprintf(stderr, "%s failed\n", args[c][0]);
                return 1;
            }
            times[c * rounds + r] = t;
        }
    double first = 0;
    for (int c = 0; c < n; ++c) {
        double* v = times + c * rounds;
        qsort(v, (size_t)rounds, sizeof *v, cmp);
        double med = v[rounds / 2];
        if (c == 0) first = med;
        printf("%8.3f ms  (quartiles %.3f .. %.3f)  x%.2f  %s\n", med * 1e3, v[rounds / 4] * 1e3,
               v[rounds * 3 / 4] * 1e3, med / first, args[c][0]);
    }
    return 0;
}
