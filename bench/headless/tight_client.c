/* The tight client of the benchmarks, in C: the fewest steps a client of the sensor can
 * take over a 19200-baud line.
 *   tight_client DEV run    a measurement request, its 36-byte frame read whole, the next
 *                           request at once; until SIGTERM
 *   tight_client DEV record the same with the recorder's compact frames
 *   tight_client DEV info   the exchanges of the program's link start with the pauses
 *                           the sensor is given between its steps: wake-up byte, 0.1 s,
 *                           echo, 0.1 s, identification, 0.1 s, parameter set 0, 0.1 s,
 *                           set 1, 0.1 s, the four blocks of the stored threshold, the
 *                           firmware text; then it ends
 *   tight_client DEV get    the same, then set 0, 0.1 s, set 1, 0.1 s: what GET adds
 *                           after the link start
 * Exit code 0 when every reply came whole, 1 otherwise.  POSIX only. */
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t g_end = 0;
static void onEnd(int sig)
{
    (void)sig;
    g_end = 1;
}

/* Reads until `n` bytes are in; 0 when the line stops for 1.5 s. */
static int readWhole(int fd, int n)
{
    uint8_t buf[256];
    int got = 0;
    while (got < n) {
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, 1500);
        if (r < 0 && errno == EINTR && !g_end)
            continue;
        if (r <= 0)
            return 0;
        const ssize_t k = read(fd, buf, (size_t)(n - got < (int)sizeof buf ? n - got : (int)sizeof buf));
        if (k <= 0)
            return 0;
        got += (int)k;
    }
    return 1;
}

/* One request of `code` with `arg` (and word 3 = `kind`), its reply of `replyBytes` read whole. */
static int exchange(int fd, uint16_t code, uint16_t arg, uint16_t kind, int replyBytes)
{
    uint8_t f[36] = {0x00,
                     0x55,
                     (uint8_t)(code >> 8),
                     (uint8_t)code,
                     (uint8_t)(arg >> 8),
                     (uint8_t)arg,
                     (uint8_t)(kind >> 8),
                     (uint8_t)kind};
    if (write(fd, f, 36) != 36)
        return 0;
    return readWhole(fd, replyBytes);
}

static void pause01(void)
{
    struct timespec t = {0, 100000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static int linkStart(int fd)
{
    const uint8_t wake = 0;
    if (write(fd, &wake, 1) != 1)
        return 0;
    pause01();
    if (!exchange(fd, 5, 0, 0, 36))
        return 0;
    pause01();
    if (!exchange(fd, 10, 0, 0, 36))
        return 0;
    pause01();
    if (!exchange(fd, 2, 0, 0, 36))
        return 0;
    pause01();
    if (!exchange(fd, 2, 1, 0, 36))
        return 0;
    pause01();
    for (int first = 0; first < 256; first += 64)
        if (!exchange(fd, 9, (uint16_t)first, 1, 128))
            return 0;
    return exchange(fd, 7, 0, 0, 72);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 1;
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onEnd;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    int ok = 1;
    if (!strcmp(argv[2], "run") || !strcmp(argv[2], "record")) {
        const uint16_t code = argv[2][1] == 'u' ? 8 : 18;
        while (!g_end && ok)
            ok = exchange(fd, code, 0, 0, 36);
        ok = ok || g_end;
    } else {
        ok = linkStart(fd);
        if (ok && !strcmp(argv[2], "get")) {
            ok = exchange(fd, 2, 0, 0, 36);
            pause01();
            ok = ok && exchange(fd, 2, 1, 0, 36);
            pause01();
        }
    }
    close(fd);
    return ok ? 0 : 1;
}
