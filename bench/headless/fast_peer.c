/* A sensor written for the benchmarks alone, as fast as a pseudo-terminal goes: no
 * pacing, no logging, no code of the program or of the simulated sensor.  It serves the
 * slave side of a pseudo-terminal, prints its device path as its first line, and answers
 * each command frame (36 bytes from the sync word 00 55) as soon as it is whole:
 *   5 echo, 10 identification (a 4096-pixel sensor of family 1), 2 and 4 the parameter
 *   set it keeps (1 and 3 store one, unanswered), 7 a firmware text of 72 bytes,
 *   8 a measurement frame whose value moves a pixel a frame, 18 a compact one (the
 *   recorder's), 9 a block of 64 words,
 *   anything else an empty answer frame.
 * Bytes in front of a frame start (the wake-up byte) are passed over.  SIGUSR1 makes it
 * print the number of measurement frames (of either kind) it has answered; SIGTERM ends it.
 * With --pace it writes each reply when request and reply would have taken their ten bit
 * times a byte at 19200 baud, counted from the request's first byte read.  With --trickle
 * it is paced the same, but hands each reply on in pieces of 8 bytes, each when its last
 * byte would have crossed the line (as a serial adapter passes a reply on while it
 * comes); the last piece comes when --pace writes the whole reply.
 * POSIX only. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t g_report = 0, g_end = 0;
static void onReport(int sig)
{
    (void)sig;
    g_report = 1;
}
static void onEnd(int sig)
{
    (void)sig;
    g_end = 1;
}

static uint16_t wordAt(const uint8_t* b, int w) { return (uint16_t)((b[2 * w] << 8) | b[2 * w + 1]); }
static void putWord(uint8_t* b, int w, uint16_t v)
{
    b[2 * w] = (uint8_t)(v >> 8);
    b[2 * w + 1] = (uint8_t)(v & 0xFF);
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int writeAll(int fd, const uint8_t* b, int n)
{
    while (n > 0) {
        const ssize_t k = write(fd, b, (size_t)n);
        if (k < 0 && errno == EINTR && !g_end)
            continue; /* SIGUSR1; SIGTERM ends even a write that cannot go on */
        if (k <= 0)
            return 0;
        b += k;
        n -= (int)k;
    }
    return 1;
}

static uint16_t g_sets[2][15];
static long g_measurements = 0;

/* The reply to one command frame into `out`; its length (0: none). */
static int answer(const uint8_t* f, uint8_t* out)
{
    const uint16_t code = wordAt(f, 1), arg = wordAt(f, 2);
    memset(out, 0, 128);
    putWord(out, 0, 0x00AA);
    putWord(out, 1, code);
    switch (code) {
    case 1:
    case 3:
        for (int i = 0; i < 15; ++i)
            g_sets[arg ? 1 : 0][i] = wordAt(f, 3 + i);
        return 0;
    case 2:
    case 4:
        for (int i = 0; i < 15; ++i)
            putWord(out, 3 + i, g_sets[arg ? 1 : 0][i]);
        putWord(out, 2, 0);
        return 36;
    case 5: memcpy(out + 2, f + 2, 34); return 36;
    case 7: {
        const char* text = "FAST-PEER bench firmware 1.0";
        memset(out, ' ', 72);
        memcpy(out, text, strlen(text));
        return 72;
    }
    case 8: {
        const uint16_t v = (uint16_t)(2000 + g_measurements % 50);
        const uint16_t w[16] = {(uint16_t)(v - 300),
                                v,
                                v,
                                (uint16_t)(v * 1000u % 65536u),
                                (uint16_t)(v * 1000u / 65536u),
                                2000,
                                100,
                                2,
                                0,
                                0,
                                50,
                                0,
                                0,
                                0,
                                800,
                                0};
        for (int i = 0; i < 16; ++i)
            putWord(out, 2 + i, w[i]);
        ++g_measurements;
        return 36;
    }
    case 18: {
        const uint16_t v = (uint16_t)(2000 + g_measurements % 50);
        const uint16_t w[7] = {
            v, (uint16_t)(v - 300), v, (uint16_t)(v * 1000u % 65536u), (uint16_t)(v * 1000u / 65536u), 2, 0};
        for (int i = 0; i < 7; ++i)
            putWord(out, 2 + i, w[i]);
        ++g_measurements;
        return 36;
    }
    case 9: {
        const int first = arg < 256 ? arg : 0;
        for (int i = 0; i < 64; ++i) {
            const int s = first + i;
            putWord(out, i, (uint16_t)(wordAt(f, 3) ? 511 : (s >= 100 && s < 140 ? 60 : 700 + (s % 7) * 10)));
        }
        return 128;
    }
    case 10: {
        /* ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
           softversion, hwtype, adcmax */
        const uint16_t w[11] = {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, 1023};
        for (int i = 0; i < 11; ++i)
            putWord(out, 2 + i, w[i]);
        return 36;
    }
    default: return 36;
    }
}

int main(int argc, char** argv)
{
    const int trickled = argc > 1 && !strcmp(argv[1], "--trickle");
    const int paced = trickled || (argc > 1 && !strcmp(argv[1], "--pace"));
    const int piece = 8;
    const double byteSeconds = 10.0 / 19200.0;
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
        return 1;
    const char* name = ptsname(m);
    if (!name)
        return 1;
    /* a slave kept open here: the master reads no end of file between two clients */
    const int keep = open(name, O_RDWR | O_NOCTTY);
    if (keep < 0)
        return 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onReport;
    sigaction(SIGUSR1, &sa, NULL);
    sa.sa_handler = onEnd;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    printf("%s\n", name);
    fflush(stdout);

    uint8_t buf[4096], out[128];
    int n = 0;
    double firstByte = 0;
    while (!g_end) {
        if (g_report) {
            g_report = 0;
            printf("%ld\n", g_measurements);
            fflush(stdout);
        }
        struct pollfd p = {m, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t k = read(m, buf + n, sizeof buf - (size_t)n);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            break;
        const double readAt = now();
        if (n == 0)
            firstByte = readAt;
        n += (int)k;
        for (;;) {
            int s = 0; /* bytes in front of a frame start are passed over */
            while (s < n && !(buf[s] == 0x00 && (s + 1 >= n || buf[s + 1] == 0x55)))
                ++s;
            if (s > 0) {
                memmove(buf, buf + s, (size_t)(n - s));
                n -= s;
                firstByte = readAt; /* the frame began in the last read at the earliest */
            }
            if (n < 36)
                break;
            const int r = answer(buf, out);
            /* the reply whole, or piece by piece, each when its last byte crossed the line */
            for (int from = 0; from < r || (r == 0 && from == 0);) {
                const int to = trickled && from + piece < r ? from + piece : r;
                if (paced) {
                    const double due = firstByte + byteSeconds * (36 + to);
                    for (double left = due - now(); left > 0; left = due - now()) {
                        struct timespec t = {0, (long)(left * 1e9)};
                        nanosleep(&t, NULL);
                    }
                }
                if (to > from && !writeAll(m, out + from, to - from))
                    g_end = 1;
                if (to == from)
                    break;
                from = to;
            }
            memmove(buf, buf + 36, (size_t)(n - 36));
            n -= 36;
            firstByte = now();
        }
    }
    close(keep);
    close(m);
    return 0;
}
