// tessaly-decode on live sources, run as a child process: NTRIP from our own
// caster (tessaly-serve --ntrip) and from RTKLIB's str2str, outages and
// reconnects, signals, resets and silent links, a serial pty, and streams
// of other protocols. A stream read through any of them must give exactly
// the summary of the file it came from.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "rtcm_encoder.h"
#include "rtcm_messages.h"
#include "tool_test_util.h"

using namespace tessaly::testing;
namespace fs = std::filesystem;

namespace {

const std::string tool = TESSALY_DECODE;
const std::string serve = TESSALY_SERVE;
const std::string demo = TESSALY_DEMO;

// A program running beside the test, its output in files; killed at the end.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, int stdin_fd = -1)
        : out_("child-out"), err_("child-err") {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(stdin_fd >= 0 ? stdin_fd : ::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(out_.str().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(err_.str().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    void signal(int sig) const { ::kill(pid_, sig); }
    // The exit status, or -1 when it did not end in `ms` (or ended by a signal).
    int wait(int ms = 15000) {
        for (int waited = 0; status_ < 0 && waited < ms; waited += 10) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_ >= 1000 ? -1 : status_;
    }
    std::string out() const { return read_file(out_.str()); }
    std::string err() const { return read_file(err_.str()); }
    // Waits until standard error matches `pattern`; returns the first group.
    std::string await_err(const std::string& pattern, int ms = 10000) const {
        const std::regex re(pattern);
        for (int waited = 0; waited < ms; waited += 20) {
            std::smatch m;
            const std::string e = err();
            if (std::regex_search(e, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

private:
    TempPath out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// tessaly-serve; `port` once it listens (on a port of its choosing after "--port 0").
struct Caster : Child {
    explicit Caster(const std::vector<std::string>& args) : Child(serve, args), port(await_err(R"(on 127\.0\.0\.1:(\d+))")) {}
    std::string port;
};

std::string summary_of(const std::string& file) { return run_tool(tool, {"--format", "summary", file}).out; }

// A megabyte and more of the demonstration stream, repeated.
std::string big_file(const TempPath& path) {
    const std::string d = read_file(demo);
    std::string s;
    while (s.size() < 1100000) s += d;
    write_file(path.str(), s);
    return path.str();
}

TEST(LiveSources, NtripCasterDeliversEveryByteInBothVersions) {
    TempPath big("big");
    const std::string file = big_file(big);
    const std::string expected = summary_of(file);
    ASSERT_NE(expected.find("bytes: 1"), std::string::npos);
    // 1 MB/s, as a busy caster sends; the summary counts every byte.
    Caster caster({file, "--rate", "1000000", "--ntrip", "RTCM2", "--user", "u", "--password", "p@ss", "--port", "0"});
    ASSERT_FALSE(caster.port.empty()) << caster.err();
    for (const std::string query : {"", "?v=1", "?v=2"}) {
        const ToolResult r =
            run_tool(tool, {"--format", "summary", "ntrip://u:p%40ss@127.0.0.1:" + caster.port + "/RTCM2" + query});
        EXPECT_EQ(r.status, 0) << query << r.err;
        EXPECT_EQ(r.out, expected) << query;
    }
    const ToolResult wrong = run_tool(tool, {"ntrip://u:secret@127.0.0.1:" + caster.port + "/RTCM2"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "tessaly-decode: NTRIP caster 127.0.0.1:" + caster.port +
                             "/RTCM2 refused the user name or password (401 Unauthorized)\n");

    const ToolResult table = run_tool(tool, {"--sourcetable", "ntrip://127.0.0.1:" + caster.port});
    EXPECT_EQ(table.out, "RTCM2\tRTCM 2.3\t1(5),3(10),18(1),19(1),20(5),21(5)\t\t0\t0\t-\tTessaly\n");
    const ToolResult json = run_tool(tool, {"--format", "json", "--sourcetable", "ntrip://127.0.0.1:" + caster.port + "?v=1"});
    EXPECT_NE(json.out.find("{\"class\":\"STR\",\"mountpoint\":\"RTCM2\","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"authentication\":\"B\",\"fee\":\"N\",\"bitrate\":8000000,\"rtcm2\":true}\n"),
              std::string::npos);
}

// RTKLIB's caster passes on only what arrives after a client is there: the
// decoder connects first, then the file starts to flow from our source; the
// caster never closes, so the silence limit ends the run.
TEST(LiveSources, Str2strCasterDeliversEveryByte) {
    if (!fs::exists("/usr/bin/str2str")) GTEST_SKIP() << "str2str (Debian package rtklib) is not installed";
    const Listener input;
    std::atomic<bool> go{false};
    const std::string d = read_file(demo);
    std::thread source([&] {
        pollfd p{input.fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        const int c = ::accept(input.fd, nullptr, nullptr);
        for (int waited = 0; !go && waited < 10000; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::send(c, d.data(), d.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        ::close(c);
    });
    const std::string out_port = std::to_string(closed_port());
    Child caster("/usr/bin/str2str", {"-in", "tcpcli://127.0.0.1:" + input.port, "-out",
                                      "ntripc://user:pw@:" + out_port + "/MOUNT", "-s", "60000"});
    ToolResult r;
    for (int tries = 0; tries < 50; ++tries) {  // until str2str listens
        r = run_tool(tool, {"ntrip://user:wrong@127.0.0.1:" + out_port + "/MOUNT"});
        if (r.err.find("401") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(r.err.find("refused the user name or password (401 Unauthorized)"), std::string::npos) << r.err;
    Child reader(tool, {"--format", "summary", "--silence", "2", "ntrip://user:pw@127.0.0.1:" + out_port + "/MOUNT"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    go = true;
    EXPECT_EQ(reader.wait(20000), 1) << reader.err();
    EXPECT_EQ(reader.out(), summary_of(demo));
    EXPECT_NE(reader.err().find("for 2 s"), std::string::npos) << reader.err();
    source.join();
}

TEST(LiveSources, ReconnectFollowsACasterThatGoesAndComesBack) {
    auto caster = std::make_unique<Caster>(std::vector<std::string>{demo, "--rate", "20000", "--loop", "--ntrip", "M", "--port", "0"});
    const std::string port = caster->port;
    Child reader(tool, {"--format", "json", "--reconnect", "ntrip://127.0.0.1:" + port + "/M"});
    for (int waited = 0; reader.out().size() < 2000 && waited < 5000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    caster.reset();  // gone in the middle of the stream
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    caster = std::make_unique<Caster>(std::vector<std::string>{demo, "--port", port, "--rate", "20000", "--loop", "--ntrip", "M"});
    const std::string line = reader.await_err("outage of [^\n]*\n", 15000);
    reader.signal(SIGTERM);
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_TRUE(std::regex_match(line, std::regex("outage of ntrip://127\\.0\\.0\\.1:" + port +
                                                  "/M from \\S+Z to \\S+Z \\([0-9.]+ s, [1-9] attempts\\): NTRIP "
                                                  "caster 127\\.0\\.0\\.1:" + port + "/M closed the connection\n")))
        << line;
    const std::string out = reader.out();
    EXPECT_NE(out.find("{\"class\":\"OUTAGE\",\"source\":\"ntrip://127.0.0.1:" + port + "/M\",\"start\":"),
              std::string::npos);
    // Frames before and after the outage.
    EXPECT_GT(out.find("\"class\":\"OUTAGE\""), out.find("\"type\":"));
    EXPECT_NE(out.find("\"type\":", out.find("\"class\":\"OUTAGE\"")), std::string::npos);
}

// --live: the same frames (parity failures included), each timed now, so
// that the latency is that of the link (Z-count steps of 0.6 s), not hours.
TEST(LiveSources, LiveServingRetimesEveryFrame) {
    Caster caster({demo, "--rate", "0", "--live", "--port", "0"});
    const ToolResult summary = run_tool(tool, {"--format", "summary", "tcp://127.0.0.1:" + caster.port});
    EXPECT_EQ(std::tuple(summary.status, summary.err, summary.out), std::tuple(0, "", summary_of(demo)));
    const ToolResult json = run_tool(tool, {"--format", "json", "--leap", "18", "tcp://127.0.0.1:" + caster.port});
    const std::regex latency("\"latency\":(-?[0-9.]+)");
    int frames = 0;
    for (auto it = std::sregex_iterator(json.out.begin(), json.out.end(), latency); it != std::sregex_iterator(); ++it, ++frames) {
        const double l = std::stod((*it)[1]);
        EXPECT_TRUE(l > -0.1 && l < 2) << l;
    }
    EXPECT_EQ(frames, 582);
}

TEST(LiveSources, StopSignalsStillWriteTheSummary) {
    const std::string expected = summary_of(demo);
    for (int sig : {SIGINT, SIGTERM}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        Child reader(tool, {"--format", "summary"}, fds[0]);
        ::close(fds[0]);
        const std::string d = read_file(demo);
        ASSERT_EQ(::write(fds[1], d.data(), d.size()), ssize_t(d.size()));  // and the pipe stays open
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.signal(sig);
        EXPECT_EQ(reader.wait(), 0) << sig;
        EXPECT_EQ(reader.out(), expected) << sig;
        ::close(fds[1]);
    }
}

// A server that sends the file and then resets the connection or falls
// silent without closing (a cut link): the run ends with status 1 and the
// summary of everything that arrived.
TEST(LiveSources, ResetOrSilentLinkStillWritesTheSummary) {
    const std::string d = read_file(demo);
    for (bool reset : {true, false}) {
        const Listener listener;
        const std::string& port = listener.port;
        std::thread server([&] {
            const int c = ::accept(listener.fd, nullptr, nullptr);
            ::send(c, d.data(), d.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(reset ? 400 : 3000));
            const linger l{1, 0};  // close with RST
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(c);
        });
        const ToolResult r = run_tool(tool, {"--format", "summary", "--silence", "1", "tcp://127.0.0.1:" + port});
        server.join();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, summary_of(demo)) << reset;
        EXPECT_EQ(r.err, reset ? "tessaly-decode: cannot read tcp://127.0.0.1:" + port + ": Connection reset by peer\n"
                               : "tessaly-decode: no data from tcp://127.0.0.1:" + port + " for 1 s\n");
    }
}

TEST(LiveSources, SerialDeviceOnAPseudoTerminal) {
    if (!fs::exists("/usr/bin/socat")) GTEST_SKIP() << "socat is not installed";
    TempPath near("pty-near"), far("pty-far");
    Child socat("/usr/bin/socat", {"-d", "-d", "pty,raw,echo=0,link=" + near.str(), "pty,raw,echo=0,link=" + far.str()});
    ASSERT_FALSE(socat.await_err("starting data transfer loop").empty());
    Child reader(tool, {"--format", "summary", "--baud", "4800", "--silence", "1", near.str()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_file(far.str(), read_file(demo));
    EXPECT_EQ(reader.wait(), 1);
    EXPECT_EQ(reader.out(), summary_of(demo));
    EXPECT_EQ(reader.err(), "tessaly-decode: no data from " + near.str() + " for 1 s\n");
    EXPECT_EQ(run_tool(tool, {"--baud", "1234", near.str()}).status, 2);
}

TEST(LiveSources, OtherProtocolsAreNamed) {
    // CRC-24Q computed with a bitwise Python loop: types 1005 and 1077.
    const std::string f1005 = std::string("\xd3\x00\x13\x3e\xd0", 5) + std::string(17, '\0') + "\xf2\x4b\xf4";
    const std::string f1077 = std::string("\xd3\x00\x08\x43\x50", 5) + std::string(6, '\0') + "\x04\x7b\x82";
    const std::string gga = "$GPGGA,123456.70,5007.20000,N,00836.60000,W,1,12,1.0,112.500,M,0.000,M,,*40\r\n";
    const std::string stem = "tessaly-decode: ";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {f1005 + f1077 + f1005 + f1077 + f1005.substr(0, 10), stem + "RTCM 3 stream: this monitor decodes RTCM 2\n",
         "stations:\nrtcm3 type 1005: 2\nrtcm3 type 1077: 2\n"},
        {f1005 + f1005, "", "stations:\nrtcm3 type 1005: 2\n"},
        {gga + gga, stem + "NMEA stream: this monitor decodes RTCM 2\n", "stations:\n"},
        {"HTTP/1.1 200 OK\r\n\r\n<!DOCTYPE html>", stem + "HTML page: the source is a web server, not an RTCM 2 stream\n",
         "stations:\n"}};
    for (const auto& [input, err, summary_tail] : cases) {
        const ToolResult r = run_tool(tool, {"--format", "summary"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, err);
        EXPECT_TRUE(r.out.ends_with(summary_tail)) << r.out;
    }
}

// The alarms of a live NTRIP stream: the types its sourcetable entry
// promises are expected (18 and 19 never come: `missing`), and the caster
// going away is an outage from the first failure to the frames' return.
// A few seconds of a live stream: the one test of the ticks end to end.
TEST(LiveSources, AlarmsOfALiveStream) {
    StreamEncoder enc;
    for (int k = 0; k < 60; ++k) {
        const std::uint16_t z = std::uint16_t(k * 5);
        enc.frame({.type = 1, .station = 7, .zcount = z, .data = correction_words({{false, 0, 5, 120, 1, 9}, {false, 1, 12, -40, 0, 3},
                                                                                  {false, 0, 17, 77, 2, 4}, {false, 1, 25, 5, 0, 8}})});
        if (k % 2 == 0) enc.frame({.type = 3, .station = 7, .zcount = z, .data = station_words(100000, 200000, 300000)});
    }
    TempPath file("types-1-3"), rules("rules.ini");
    const auto& b = enc.bytes();
    write_file(file.str(), std::string(b.begin(), b.end()));
    write_file(rules.str(), "[outage]\nrecover=0\n");
    const std::vector<std::string> serving{file.str(), "--live", "--loop", "--rate", "400", "--ntrip", "M"};
    auto args = serving;
    args.insert(args.end(), {"--port", "0"});
    auto caster = std::make_unique<Caster>(args);
    const std::string port = caster->port;
    Child reader(tool, {"--format", "alarms", "--reconnect", "--rules", rules.str(), "ntrip://127.0.0.1:" + port + "/M"});
    const std::string where = " station 7 127.0.0.1:" + port + "/M: ";
    const auto await_out = [&](const std::string& text) {
        for (int waited = 0; reader.out().find(text) == std::string::npos && waited < 10000; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return reader.out().find(text) != std::string::npos;
    };
    EXPECT_TRUE(await_out("begin missing alarm" + where + "type 18 not heard for 3.0 s (limit 3 x 1 s)\n")) << reader.out();
    caster.reset();
    EXPECT_TRUE(await_out("begin outage alarm" + where + "NTRIP caster 127.0.0.1:" + port + "/M closed the connection\n"))
        << reader.out();
    args = serving;
    args.insert(args.end(), {"--port", port});
    caster = std::make_unique<Caster>(args);
    EXPECT_TRUE(await_out("end outage alarm" + where + "frames again after ")) << reader.out();
    reader.signal(SIGTERM);
    EXPECT_EQ(reader.wait(), 0);
    std::set<std::string> rules_seen;
    static const std::regex line("^\\S+ (begin|end) (\\S+) ");
    std::istringstream in(reader.out());
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) rules_seen.insert(m[2]);
    }
    EXPECT_EQ(rules_seen, (std::set<std::string>{"missing", "outage"})) << reader.out();
}

}  // namespace
