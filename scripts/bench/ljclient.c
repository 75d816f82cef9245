/* The floor for a whole LJ run: the six exchanges of the method's run (CV, QS, CJ, QJ, QJ,
 * FJ, unenciphered) with the same peek-then-take reader, and nothing else. Built static by
 * scripts/bench-run.sh only; never installed.
 *   ljclient PORT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* One reply line into buf: wait, peek what is there, take up to the line end. */
static int get_line(int s, char* buf, int size)
{
    int n = 0;
    while (n < size - 1) {
        struct pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return -1;
        ssize_t k = recv(s, buf + n, (size_t)(size - 1 - n), MSG_PEEK);
        if (k <= 0) return -1;
        char* nl = memchr(buf + n, '\n', (size_t)k);
        int take = nl ? (int)(nl - (buf + n)) + 1 : (int)k;
        if (recv(s, buf + n, (size_t)take, 0) != take) return -1;
        n += take;
        if (nl) break;
    }
    buf[n] = '\0';
    return n;
}

static int ask(int s, const char* req, char* reply, int size)
{
    size_t l = strlen(req);
    if (send(s, req, l, MSG_NOSIGNAL) != (ssize_t)l) return -1;
    return get_line(s, reply, size);
}

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argv[1]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, (struct sockaddr*)&a, sizeof a) != 0) return 1;
    const char* key = "BENCHWS1PAYROLL427";
    char req[256], reply[1024], job[64] = "";
    const char* fmt[] = {"CV %s\n",    "QS %s CA7\n", "CJ %s CA7 PAYJOB\n",
                         "QJ %s %s\n", "QJ %s %s\n",  "FJ %s %s\n"};
    for (int i = 0; i < 6; ++i) {
        snprintf(req, sizeof req, fmt[i], key, job);
        if (ask(s, req, reply, sizeof reply) <= 0) return 1;
        char* text = strstr(reply, " --");
        if (i == 2 && text) sscanf(text + 3, "%63s", job);
        if (i >= 3 && text) fputs(text + 3, stdout);
    }
    printf("%%JS %s\n", job);
    shutdown(s, SHUT_RDWR);
    close(s);
    return 0;
}
