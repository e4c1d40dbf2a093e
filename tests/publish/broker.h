// Debian's mosquitto broker for the tests, on 127.0.0.1 at a free port with a
// configuration of its own in a temporary folder, and a subscriber written with
// libmosquitto that keeps every message it gets.  POSIX only.
#pragma once

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Runs a real mosquitto process for a test and gives the tests clients and checks to hold against
// it. A Broker takes a free port when it is built and keeps it, so that after Stop and a new Start
// clients find it at the same address with its saved state. TlsFiles, when used, has to be made
// before Start, because the configuration and the Subscriber only name its paths. A Subscriber
// collects messages on libmosquitto's own thread, and the test reads copies of them under a lock.
// The JSON helpers at the end then pick fields from the payloads or judge their syntax.
extern char** environ;

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname. Gives 0 when either call fails. The socket is closed again because the broker has
// to bind the same port itself.
inline int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A bare TCP connect, dropped again without an MQTT byte; Start polls it to learn when the broker
// listens.
inline bool PortAccepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The condition is tested before the clock, so it is called at least once, even with 0 seconds.
// The steady clock keeps the limit right when the system time is changed.
inline bool WaitFor(const std::function<bool()>& done, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The files of a TLS broker with a login: a CA made for the test, the broker's
// certificate for 127.0.0.1 signed by it, and a password file.
struct TlsFiles {
    std::string ca, cert, key, passwords;
    static constexpr const char* kUser = "line7";
    static constexpr const char* kPassword = "s3cret-Pa55word";

    // Needs openssl and mosquitto_passwd on the PATH. The steps are joined by &&, so the first
    // failure ends the script and makes the result false. The output of the tools goes to the file
    // log in `dir`, since the redirection applies after the cd.
    bool Make(const std::string& dir)
    {
        ca = dir + "/ca.crt";
        cert = dir + "/server.crt";
        key = dir + "/server.key";
        passwords = dir + "/passwords";
        const std::string d = "'" + dir + "'";
        const std::string script = "cd " + d + " && { " +
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Plant test CA' "
            "-keyout ca.key -out ca.crt && "
            "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server.key -out server.csr && "
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile ext.cnf -out server.crt && "
            "touch passwords && chmod 0700 passwords && "
            "mosquitto_passwd -b passwords " +
            std::string(kUser) + " " + kPassword + "; } >log 2>&1";
        return std::system(script.c_str()) == 0;
    }
};

// Owns at most one child process, whose id is in mPid while it runs. `tls` is only pointed to and
// must outlive the broker; null means a broker without TLS.
class Broker {
public:
    explicit Broker(const std::string& dir, const TlsFiles* tls = nullptr) : mDir(dir), mTls(tls)
    {
        mPort = FreePort();
    }
    ~Broker() { Stop(); }

    int Port() const { return mPort; }
    std::string Url(const std::string& prefix) const
    {
        return std::string(mTls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(mPort) + "/" + prefix;
    }

    // Writes the configuration anew each time, so a loginFile set between two starts counts from
    // the next one. False when the process can't be spawned or the port doesn't accept within 10
    // s.
    bool Start()
    {
        const std::string conf = mDir + "/mosquitto.conf";
        {
            // The stream lives in a block of its own: its end closes and flushes the file before
            // the broker reads it.
            std::ofstream f(conf);
            f << "listener " << mPort << " 127.0.0.1\n";
            // started by root (as in CI), the broker would become the user mosquitto,
            // who may not write the test's folder
            if (getuid() == 0)
                f << "user root\n";
            // TLS files go before loginFile; with neither, everybody may connect.
            if (mTls) {
                f << "allow_anonymous false\npassword_file " << mTls->passwords << "\n";
                f << "cafile " << mTls->ca << "\ncertfile " << mTls->cert << "\nkeyfile " << mTls->key << "\n";
            } else if (!loginFile.empty()) {
                f << "allow_anonymous false\npassword_file " << loginFile << "\n";
            } else {
                f << "allow_anonymous true\n";
            }
            // Sessions and retained messages are kept in the test's folder, which is what lets
            // them outlive a Stop and Start.
            f << "persistence true\npersistence_location " << mDir << "/\n";
            // 0 lifts both limits, so messages queued for a subscriber that is away are not
            // dropped for their number.
            f << "max_queued_messages 0\nmax_inflight_messages 0\n";
            f << "log_dest file " << mDir << "/mosquitto.log\nlog_type all\n";
        }
        std::vector<std::string> args = {"mosquitto", "-c", conf};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay unchanged until the spawn; the
        // null pointer ends the list.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&mPid, "mosquitto", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        // A broker that exits at once, for instance over its configuration, shows here only as the
        // 10 s running out.
        return WaitFor([this] { return PortAccepts(mPort); }, 10);
    }

    // SIGTERM, as a service is stopped; the broker saves its sessions and retained messages
    void Stop()
    {
        // Makes a second Stop harmless, so the destructor may follow an explicit one.
        if (mPid <= 0)
            return;
        // A paused process would keep SIGTERM pending and the waitpid below would block, so it is
        // continued first.
        kill(mPid, SIGCONT);
        kill(mPid, SIGTERM);
        int status = 0;
        // Returns only when the broker has ended: its state is written and its port released
        // before a new Start.
        waitpid(mPid, &status, 0);
        mPid = -1;
    }

    // SIGSTOP: the broker takes no byte and confirms nothing, its connections stay open
    void Pause()
    {
        // The test of mPid is essential: kill with -1 would signal every process the user may
        // signal. While the broker is stopped the kernel may still complete connections for it, so
        // PortAccepts doesn't tell a paused broker from a running one.
        if (mPid > 0)
            kill(mPid, SIGSTOP);
    }
    void Resume()
    {
        if (mPid > 0)
            kill(mPid, SIGCONT);
    }
    std::string Log() const
    {
        // Reads the file afresh at each call; the text is empty when there is no log yet.
        std::ifstream f(mDir + "/mosquitto.log");
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // a plain broker with a login: the password file (mosquitto_passwd), set before Start
    std::string loginFile;

private:
    std::string mDir;
    const TlsFiles* mTls;
    int mPort = 0;
    pid_t mPid = -1;
};

// `retained` is the flag of the delivery: set when the broker hands out a stored message on
// subscribing, not for one passed on live to an existing subscription.
struct Message {
    std::string topic, payload;
    bool retained = false;
};

// A subscriber to TOPIC at QoS 1.  With a fixed `id` its session is kept by the broker
// (clean session off), so that it misses nothing across a restart of the broker.
class Subscriber {
public:
    // The callbacks and the login are set before the loop thread starts, as that thread uses them.
    // A failed connection isn't reported here; it shows as WaitSubscribed giving false.
    Subscriber(int port, const std::string& topic, const std::string& id = "", const TlsFiles* tls = nullptr)
        : mTopic(topic)
    {
        mosquitto_lib_init();
        // Without an id libmosquitto makes one up, which it allows only with a clean session;
        // hence the same test decides both arguments.
        mMosq = mosquitto_new(id.empty() ? nullptr : id.c_str(), id.empty(), this);
        mosquitto_message_callback_set(
            mMosq, [](mosquitto*, void* self, const mosquitto_message* m) { static_cast<Subscriber*>(self)->take(m); });
        // Subscribing on every successful connect, not once, renews the subscription after a
        // reconnect too.
        mosquitto_connect_callback_set(mMosq, [](mosquitto* mosq, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0)
                mosquitto_subscribe(mosq, nullptr, s->mTopic.c_str(), 1);
            s->mConnects += rc == 0;
        });
        mosquitto_subscribe_callback_set(
            mMosq, [](mosquitto*, void* self, int, int, const int*) { ++static_cast<Subscriber*>(self)->mSubscribed; });
        // A constant delay of one second without growth, so the subscriber is soon back after a
        // broker restart.
        mosquitto_reconnect_delay_set(mMosq, 1, 1, false);
        if (tls) {
            // Only the CA is given: the broker's certificate is checked against it, and the client
            // proves itself by name and password.
            mosquitto_tls_set(mMosq, tls->ca.c_str(), nullptr, nullptr, nullptr, nullptr);
            mosquitto_username_pw_set(mMosq, TlsFiles::kUser, TlsFiles::kPassword);
        }
        mosquitto_connect_async(mMosq, "127.0.0.1", port, 5);
        mosquitto_loop_start(mMosq);
    }
    ~Subscriber()
    {
        // The order counts: the disconnect lets the loop thread end, loop_stop without force waits
        // for that end, and only then may the object the thread used be destroyed.
        mosquitto_disconnect(mMosq);
        mosquitto_loop_stop(mMosq, false);
        mosquitto_destroy(mMosq);
    }
    bool WaitSubscribed(double seconds = 10)
    {
        // The count is never reset, so this tells of the first subscription; after a broker
        // restart it is true at once.
        return WaitFor([this] { return mSubscribed.load() > 0; }, seconds);
    }
    std::vector<Message> Messages()
    {
        // Gives a copy, because the network thread may append to the list at any moment.
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    std::vector<Message> On(const std::string& suffix)
    {
        std::vector<Message> out;
        // Compares the end of the topic: "/status" finds "plant/line1/status" but not
        // "plant/status/x". An empty suffix finds every message; the order of arrival is kept.
        for (const Message& m : Messages())
            if (m.topic.size() >= suffix.size() &&
                m.topic.compare(m.topic.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(m);
        return out;
    }

private:
    void take(const mosquitto_message* m)
    {
        // Runs on the network thread. libmosquitto frees the message after the callback, so topic
        // and payload are copied, the payload by its length as it has no terminator.
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(
            {m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)), m->retain});
    }

    std::string mTopic;
    mosquitto* mMosq = nullptr;
    std::mutex mMutex;
    std::vector<Message> mMessages;
    std::atomic<int> mConnects{0}, mSubscribed{0};
};

// A number field of a measurement's JSON text; -1 when it has none.
inline long JsonNumber(const std::string& json, const std::string& key)
{
    std::smatch m;
    // Takes the first match at any depth, with no blank allowed after the colon. Only whole digits
    // are read: 12.5 gives 12. A field that really holds -1 looks like a missing one.
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9]+)")))
        return -1;
    return std::stol(m[1]);
}
inline std::string JsonText(const std::string& json, const std::string& key)
{
    std::smatch m;
    // Finds a string or a number; true, false, null, objects and arrays give "". Escapes in a
    // string are not decoded.
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":(\"[^\"]*\"|[-0-9.]+)")))
        return "";
    std::string v = m[1];
    if (!v.empty() && v[0] == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

// The state of a status message ("online", "offline"), "" when it is none.
inline std::string StatusState(const Message& m) { return JsonText(m.payload, "state"); }

// True when `text` is strictly valid UTF-8 (no overlong form, no surrogate, nothing
// beyond U+10FFFF, no cut sequence) and one JSON value, as a strict subscriber takes it.
inline bool StrictJson(const std::string& text)
{
    // p is the one cursor that all the lambdas below move. The UTF-8 pass runs first with its own
    // q and leaves p at the start.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    for (const unsigned char* q = p; q < end;) {
        int n = 0;
        // lo and hi bound the second byte, where the forbidden forms show: after E0 it starts at
        // A0 (overlong below), after ED it ends at 9F (surrogates above), after F0 it starts at
        // 90, after F4 it ends at 8F. E2 80 93 passes with n = 3 and the ordinary bounds.
        unsigned lo = 0x80, hi = 0xBF;
        if (*q < 0x80)
            n = 1;
        else if (*q >= 0xC2 && *q <= 0xDF)
            n = 2;
        else if (*q >= 0xE0 && *q <= 0xEF)
            n = 3, lo = *q == 0xE0 ? 0xA0 : 0x80, hi = *q == 0xED ? 0x9F : 0xBF;
        else if (*q >= 0xF0 && *q <= 0xF4)
            n = 4, lo = *q == 0xF0 ? 0x90 : 0x80, hi = *q == 0xF4 ? 0x8F : 0xBF;
        else
            return false;
        // The length is tested first, so q[1] and the bytes after it are read only inside the
        // text.
        if (end - q < n || (n > 1 && (q[1] < lo || q[1] > hi)))
            return false;
        for (int i = 2; i < n; ++i)
            if ((q[i] & 0xC0) != 0x80)
                return false;
        q += n;
    }
    // A std::function declared before its body, so that the body can call itself for nested
    // values.
    std::function<bool()> value;
    auto ws = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    // Expects p on the opening quote and leaves it behind the closing one. After a failure p may
    // stand anywhere, since any failure ends the whole check.
    auto string = [&] {
        if (p >= end || *p != '"')
            return false;
        for (++p; p < end && *p != '"'; ++p) {
            if (*p < 0x20)
                return false;
            if (*p == '\\') {
                ++p;
                if (p >= end)
                    return false;
                if (*p == 'u') {
                    // Stops on the last of the four digits; the step of the outer loop moves past
                    // it.
                    for (int i = 0; i < 4; ++i)
                        if (++p >= end || !std::isxdigit(*p))
                            return false;
                } else if (!std::strchr("\"\\/bfnrt", *p)) {
                    return false;
                }
            }
        }
        if (p >= end)
            return false;
        ++p;
        return true;
    };
    auto number = [&] {
        const unsigned char* s = p;
        if (p < end && *p == '-')
            ++p;
        // A leading 0 stands alone: of "01" only the 0 is taken, and the 1 left over fails in the
        // caller.
        if (p < end && *p == '0')
            ++p;
        else if (p < end && *p >= '1' && *p <= '9')
            while (p < end && std::isdigit(*p))
                ++p;
        else
            return false;
        if (p < end && *p == '.') {
            ++p;
            if (p >= end || !std::isdigit(*p))
                return false;
            while (p < end && std::isdigit(*p))
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || !std::isdigit(*p))
                return false;
            while (p < end && std::isdigit(*p))
                ++p;
        }
        return p > s;
    };
    value = [&]() -> bool {
        ws();
        if (p >= end)
            return false;
        if (*p == '{' || *p == '[') {
            const unsigned char close = *p == '{' ? '}' : ']';
            const bool object = *p == '{';
            ++p;
            ws();
            // An empty object or array is accepted only here, so "[1,]" fails: after the comma a
            // value is wanted and "]" is none.
            if (p < end && *p == close) {
                ++p;
                return true;
            }
            for (;;) {
                if (object) {
                    ws();
                    if (!string())
                        return false;
                    ws();
                    if (p >= end || *p++ != ':')
                        return false;
                }
                if (!value())
                    return false;
                ws();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < end && *p == close) {
                    ++p;
                    return true;
                }
                return false;
            }
        }
        if (*p == '"')
            return string();
        // Only the word's own letters are taken; in "nullx" the x is left over and makes the
        // caller fail.
        for (const char* word : {"true", "false", "null"}) {
            const size_t n = std::strlen(word);
            if (size_t(end - p) >= n && !std::memcmp(p, word, n)) {
                p += n;
                return true;
            }
        }
        return number();
    };
    if (!value())
        return false;
    ws();
    // Anything but white space after the value makes the text invalid, as in "{} x".
    return p == end;
}

// A retained message put on the broker as another client would (QoS 1, confirmed).
inline bool PublishRetained(int port, const std::string& topic, const std::string& payload)
{
    // Uses neither login nor TLS, so the broker must allow anonymous clients. An empty payload
    // removes the retained message of the topic, as MQTT defines it.
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    bool ok = m && mosquitto_connect(m, "127.0.0.1", port, 5) == MOSQ_ERR_SUCCESS;
    std::atomic<bool> done{false};
    if (ok) {
        mosquitto_user_data_set(m, &done);
        mosquitto_publish_callback_set(
            m, [](mosquitto*, void* flag, int) { static_cast<std::atomic<bool>*>(flag)->store(true); });
        ok = mosquitto_publish(m, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, true) ==
            MOSQ_ERR_SUCCESS;
        // No loop thread here: these calls do the network work themselves, in at most 100 rounds
        // of up to 50 ms, about 5 s. At QoS 1 the callback sets `done` when the broker's
        // confirmation arrives.
        for (int i = 0; ok && !done && i < 100; ++i)
            mosquitto_loop(m, 50, 1);
        ok = ok && done;
        mosquitto_disconnect(m);
    }
    if (m)
        mosquitto_destroy(m);
    return ok;
}
