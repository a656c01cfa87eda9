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
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "asan_options.h"
#include "rtcm_encoder.h"
#include "rtcm_messages.h"
#include "tool_test_util.h"

using namespace tessaly::testing;

namespace fs = std::filesystem;

namespace {

const std::string tool = TESSALY_DECODE;
const std::string serve = TESSALY_SERVE;
const std::string demo = TESSALY_DEMO;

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

// A busy caster's pace over more than a megabyte, through both versions
// (2.0's chunks cut anywhere). A wrong password and the sourcetable's text
// are checked with the str2str caster and the serve tests.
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
    // The sourcetable entry tells that a user is asked for and the pace.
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

// Under --reconnect a failure is said at once, again only when its reason
// changes, and the outage (from the last byte, not from when the silence
// was noticed) at its end.
TEST(LiveSources, ReconnectSaysEachNewFailureAtOnce) {
    const Listener listener;
    const std::string d = read_file(demo);
    std::chrono::system_clock::time_point last_byte;
    std::thread server([&] {
        pollfd p{listener.fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        const int c = ::accept(listener.fd, nullptr, nullptr);
        ::send(c, d.data(), d.size(), MSG_NOSIGNAL);
        last_byte = std::chrono::system_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));  // silent past the limit
        ::shutdown(listener.fd, SHUT_RDWR);  // later connects are refused
        ::close(c);
    });
    const std::string source = "tcp://127.0.0.1:" + listener.port;
    Child reader(tool, {"--format", "json", "--reconnect", "--silence", "1", source});
    const std::string refused = "tessaly-decode: cannot connect to 127.0.0.1:" + listener.port + ": Connection refused; reconnecting\n";
    EXPECT_NE(reader.await_err(refused, 5000), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a third attempt, refused as well
    reader.signal(SIGINT);
    EXPECT_EQ(reader.wait(), 0);
    server.join();
    const std::string silence = "no data from " + source + " for 1 s";
    const std::string err = reader.err();
    EXPECT_TRUE(std::regex_match(err, std::regex("tessaly-decode: " + silence + "; reconnecting\n" + refused +
                                                 "tessaly-decode: outage of " + source + " from \\S+Z to \\S+Z \\([0-9.]+ s, "
                                                 "2 attempts, not over when the run ended\\): " + silence + "\n")))
        << err;
    std::smatch start;
    const std::string out = reader.out();
    ASSERT_TRUE(std::regex_search(out, start, std::regex(R"("start":"(\d+)-(\d+)-(\d+)T(\d+):(\d+):([0-9.]+)Z")"))) << out;
    std::tm tm{};
    tm.tm_year = std::stoi(start[1]) - 1900, tm.tm_mon = std::stoi(start[2]) - 1, tm.tm_mday = std::stoi(start[3]);
    tm.tm_hour = std::stoi(start[4]), tm.tm_min = std::stoi(start[5]);
    const double begun = double(::timegm(&tm)) + std::stod(start[6]);
    EXPECT_NEAR(begun, std::chrono::duration<double>(last_byte.time_since_epoch()).count(), 0.3);
}

// --live: the same frames (parity failures included), each timed now, so
// that the latency is that of the link (Z-count steps of 0.6 s), not hours.
// Every frame leaves --live with the present time: GPS frames in GPS time,
// GLONASS frames (31 to 36) in UTC as their Z-count counts, and type 14's
// week and hour with them, so that neither latency nor the clock alarm
// fires on a replayed recording.
TEST(LiveSources, LiveServingRetimesEveryFrame) {
    TempPath mixed("mixed.rtcm2");
    StreamEncoder enc;
    for (int i = 0; i < 5; ++i) {
        const auto z = std::uint16_t(100 * i);  // an old hour's times, all to be replaced
        enc.frame({.type = 1, .station = 7, .zcount = z,
                   .data = correction_words({{.id = 3}, {.id = 5}, {.id = 7}, {.id = 9, .range = 50}})});
        enc.frame({.type = 31, .station = 7, .zcount = z, .data = correction_words({{.id = 4, .range = 60}})});
        enc.frame({.type = 14, .station = 7, .zcount = z, .data = {601u << 14 | 109u << 6 | 15u}});
    }
    write_file(mixed.str(), std::string(enc.bytes().begin(), enc.bytes().end()));
    const auto gps_hours = [] { return (std::time(nullptr) + 18 - 315964800) / 3600; };
    for (const std::string& file : {demo, mixed.str()}) {
        Caster caster({file, "--rate", "0", "--live", "--port", "0"});
        const ToolResult summary = run_tool(tool, {"--format", "summary", "tcp://127.0.0.1:" + caster.port});
        EXPECT_EQ(std::tuple(summary.status, summary.err, summary.out), std::tuple(0, "", summary_of(file)));
        const auto before = gps_hours();
        const ToolResult json = run_tool(tool, {"--format", "json", "--alarms", "--leap", "18", "tcp://127.0.0.1:" + caster.port});
        const auto after = gps_hours();
        EXPECT_EQ(json.out.find("ALARM"), std::string::npos) << file << json.out;
        const std::regex latency("\"latency\":(-?[0-9.]+)");
        int frames = 0;
        for (auto it = std::sregex_iterator(json.out.begin(), json.out.end(), latency); it != std::sregex_iterator(); ++it, ++frames) {
            const double l = std::stod((*it)[1]);
            EXPECT_TRUE(l > -0.1 && l < 2) << file << ": " << l;
        }
        EXPECT_EQ(frames, file == demo ? 582 : 15);
        const std::regex week_hour("\"week\":([0-9]+),\"hour\":([0-9]+),\"leapsecs\":18");
        for (auto it = std::sregex_iterator(json.out.begin(), json.out.end(), week_hour); it != std::sregex_iterator(); ++it, --frames) {
            const long long hours = std::stoll((*it)[1]) * 168 + std::stoll((*it)[2]);
            EXPECT_TRUE(hours == before % (1024 * 168) || hours == after % (1024 * 168)) << (*it)[0];
        }
        EXPECT_EQ(frames, file == demo ? 582 : 10) << "type 14 frames re-timed";
    }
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

// An output that nobody reads (a pipe held open but never drained) must not
// keep a stop signal from ending the run: it ends at once, saying that the
// output is incomplete.
TEST(LiveSources, StopSignalEndsAWriteThatWaits) {
    for (const std::string format : {"json", "text"}) {
        TempPath fifo("fifo");
        ASSERT_EQ(::mkfifo(fifo.str().c_str(), 0600), 0);
        const int held = ::open(fifo.str().c_str(), O_RDWR | O_CLOEXEC);  // a reader that never reads
        Child reader("/bin/sh", {"-c", "exec \"$0\" \"$@\" >" + fifo.str(), tool, "--format", format, demo});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe is full by now
        reader.signal(SIGTERM);
        EXPECT_EQ(reader.wait(5000), 1) << format;
        EXPECT_EQ(reader.err(), "tessaly-decode: stopped by a signal while waiting to write to standard output: the "
                                "output is incomplete\n") << format;
        ::close(held);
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

// A caster that gives one answer to one client and closes.
struct OneAnswer {
    explicit OneAnswer(std::string answer)
        : thread([this, answer = std::move(answer)] {
              pollfd p{listener.fd, POLLIN, 0};
              if (::poll(&p, 1, 10000) <= 0) return;
              const int c = ::accept(listener.fd, nullptr, nullptr);
              char request[4096];
              (void)::read(c, request, sizeof request);
              for (std::size_t at = 0; at < answer.size();) {
                  const ssize_t n = ::send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
                  if (n <= 0) break;
                  at += std::size_t(n);
              }
              ::close(c);
          }) {}
    ~OneAnswer() { thread.join(); }
    Listener listener;
    std::thread thread;
};

// Sourcetables as hostile casters send them: larger than any real one (all
// of it, RTCM 2 first), cut off in a record (only whole records, and a
// failure), with escape sequences (made harmless); and an output that
// cannot be written.
TEST(LiveSources, SourcetablesWholeSafeOrFailed) {
    std::string big = "SOURCETABLE 200 OK\r\n\r\n", rtcm2, others;
    const std::string id(220, 'x');
    for (int i = 0; i < 42000; ++i) {
        const std::string format = i % 3 ? "RTCM 3.2" : "RTCM 2.3";
        big += "STR;M" + std::to_string(i) + ";" + id + ";" + format + "\r\n";
        (i % 3 ? others : rtcm2) += "M" + std::to_string(i) + "\t" + format + "\t\t\t0\t0\t-\t" + id + "\n";
    }
    ASSERT_GT(big.size(), 9u << 20);
    const std::string table = "SOURCETABLE 200 OK\r\n\r\nSTR;\x1b[2JM;\aId\xc2\x9b;RTCM 2.3\r\nSTR;N;;RTCM 3\r\n";
    const std::string json =
        "{\"class\":\"STR\",\"mountpoint\":\"\\u001b[2JM\",\"identifier\":\"\\u0007Id\\u00c2\\u009b\",\"format\":\"RTCM 2.3\","
        "\"format_details\":\"\",\"carrier\":0,\"nav_system\":\"\",\"network\":\"\",\"country\":\"\",\"latitude\":0,"
        "\"longitude\":0,\"nmea\":false,\"solution\":0,\"authentication\":\"\",\"fee\":\"\",\"bitrate\":0,\"rtcm2\":true}\n"
        "{\"class\":\"STR\",\"mountpoint\":\"N\",\"identifier\":\"\",\"format\":\"RTCM 3\",\"format_details\":\"\",\"carrier\":0,"
        "\"nav_system\":\"\",\"network\":\"\",\"country\":\"\",\"latitude\":0,\"longitude\":0,\"nmea\":false,\"solution\":0,"
        "\"authentication\":\"\",\"fee\":\"\",\"bitrate\":0,\"rtcm2\":false}\n";
    const std::tuple<const char*, std::string, std::vector<std::string>, int, std::string, std::string> cases[] = {
        {"Big", big + "ENDSOURCETABLE\r\n", {}, 0, rtcm2 + others, ""},
        {"Cut", table + "STR;BRO", {}, 1, "?[2JM\tRTCM 2.3\t\t\t0\t0\t-\t?Id??\nN\tRTCM 3\t\t\t0\t0\t-\t\n",
         "NTRIP caster %1/ closed the connection before the end of its sourcetable"},
        {"Json", table + "ENDSOURCETABLE\r\n", {"--format", "json"}, 0, json, ""},
        {"Full", table + "ENDSOURCETABLE\r\n", {}, 1, "", "cannot write standard output: No space left on device"}};
    for (const auto& [name, answer, args, status, out, err] : cases) {
        const OneAnswer caster(answer);
        const std::string endpoint = "127.0.0.1:" + caster.listener.port;
        // "Full" writes its standard output to /dev/full.
        std::vector<std::string> command{"-c", std::string("exec \"$0\" \"$@\"") + (name == std::string("Full") ? " >/dev/full" : ""), tool};
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.end(), {"--sourcetable", "ntrip://" + endpoint});
        const ToolResult r = run_tool("/bin/sh", command);
        const std::string expected_err = err.empty() ? "" : "tessaly-decode: " + std::regex_replace(err, std::regex("%1"), endpoint) + "\n";
        EXPECT_EQ(std::tuple(r.status, r.err), std::tuple(status, expected_err)) << name;
        EXPECT_TRUE(r.out == out) << name << ": " << r.out.size() << " bytes, " << r.out.substr(0, 200);
    }
    const ToolResult help = run_tool("/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", tool});
    EXPECT_EQ(std::tuple(help.status, help.err),
              std::tuple(1, "tessaly-decode: cannot write standard output: No space left on device\n"));
}

// A chunk cut in the middle is a broken stream, not a proper end: said so,
// and followed under --reconnect.
TEST(LiveSources, ChunkCutInsideIsABrokenStreamAndReconnects) {
    const OneAnswer caster("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nfY@@Zb");
    const std::string at = "127.0.0.1:" + caster.listener.port + "/M";
    Child reader(tool, {"--reconnect", "ntrip://" + at});
    EXPECT_NE(reader.await_err("tessaly-decode: the stream from " + at + " broke off inside a chunk; reconnecting\n"), "")
        << reader.err();
    reader.signal(SIGINT);
    EXPECT_EQ(reader.wait(), 0);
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
// promises are expected (type 3 comes every 1.2 s in the recording's first
// frames, then stops: `missing`), and the caster going away is an outage
// from the first failure to the frames' return. A few seconds of a live
// stream: the one test of the ticks end to end.
TEST(LiveSources, AlarmsOfALiveStream) {
    StreamEncoder enc;
    for (int k = 0; k < 60; ++k) {
        const std::uint16_t z = std::uint16_t(k * 2);
        enc.frame({.type = 1, .station = 7, .zcount = z, .data = correction_words({{false, 0, 5, 120, 1, 9}, {false, 1, 12, -40, 0, 3},
                                                                                  {false, 0, 17, 77, 2, 4}, {false, 1, 25, 5, 0, 8}})});
        if (k < 10) enc.frame({.type = 3, .station = 7, .zcount = z, .data = station_words(100000, 200000, 300000)});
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
    EXPECT_TRUE(await_out("begin missing alarm" + where + "type 3 not heard for 3.0 s (limit 3 x 1 s)\n")) << reader.out();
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

// tessaly-serve run as operators run it: out of file descriptors, several
// mountpoints with users from a credentials file, files it cannot serve.

namespace {

int connect_to(const std::string& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(std::stoi(port)));
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// The first bytes a client gets within five seconds.
std::string first_bytes(int fd) {
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    const ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::read(fd, buf, sizeof buf) : 0;
    return std::string(buf, std::size_t(std::max<ssize_t>(n, 0)));
}

// 60 clients against a limit of 32 descriptors: accept() fails with EMFILE.
// Once they are gone the next client is served, and the limit was named once.
TEST(Serve, KeepsAcceptingAfterRunningOutOfDescriptors) {
#ifdef TESSALY_ASAN_BUILD
    // UBSan reads an object's type through a pipe it opens for each check:
    // without a free descriptor every virtual call is reported as one on a
    // bad object. The normal build runs this test.
    GTEST_SKIP() << "the sanitizers' own checks need the file descriptors this test takes away";
#endif
    Child server("/bin/sh", {"-c", "ulimit -n 32 && exec \"$0\" \"$@\"", serve, demo, "--port", "0", "--loop"});
    const std::string port = server.await_err(R"(on 127\.0\.0\.1:(\d+))");
    ASSERT_FALSE(port.empty()) << server.err();
    std::vector<int> crowd;
    for (int i = 0; i < 60; ++i) crowd.push_back(connect_to(port));
    EXPECT_NE(server.await_err("cannot take more clients for now \\(.*\\): new ones wait\n", 5000), "") << server.err();
    for (int fd : crowd) ::close(fd);
    const int late = connect_to(port);
    const std::string got = first_bytes(late);
    EXPECT_TRUE(!got.empty() && read_file(demo).starts_with(got)) << got;
    ::close(late);
    const std::string err = server.err();
    EXPECT_EQ(err.find("cannot take more"), err.rfind("cannot take more")) << err;
}

// Words that do not start on a character (here shifted by three bits) are
// served as recorded under --live, and the server says how many.
TEST(Serve, LiveNamesTheFramesItCannotRetime) {
    StreamEncoder enc;
    for (int i = 0; i < 8; ++i)
        enc.frame({.type = 1, .station = 7, .zcount = std::uint16_t(10 * i), .data = correction_words({{.id = 3}})});
    std::string file;
    std::uint8_t before = 0;
    for (const std::uint8_t c : enc.bytes()) {
        file += char(0x40 | (before & 63) >> 3 | (c & 7) << 3);
        before = c;
    }
    const TempPath path("shifted.rtcm2");
    write_file(path.str(), file);
    // The decoder spends the first frame finding the offset.
    ASSERT_NE(summary_of(path.str()).find("\nframes: 7\n"), std::string::npos) << summary_of(path.str());
    Child server(serve, {path.str(), "--port", "0", "--live"});
    EXPECT_NE(server.await_err(R"(on 127\.0\.0\.1:(\d+))"), "");
    EXPECT_EQ(server.err().substr(0, server.err().find('\n') + 1),
              "tessaly-serve: " + path.str() +
                  ": --live re-times only frames whose words start on a character: 7 of 7 frames go out with their "
                  "recorded times\n");
}

// Each mountpoint serves its file (re-timed, at full speed) to each user of
// the credentials file; the sourcetable has a line for each. The decoder
// takes its password from a file or the environment as well as the URL.
TEST(Serve, SeveralMountpointsEachServeTheirFile) {
    TempPath half("half"), users("users"), alice("alice");
    write_file(half.str(), read_file(demo).substr(0, 20000));
    write_file(users.str(), "# who may read\nalice:s3cret\r\n\nbob:pa:ss\n");
    write_file(alice.str(), "alice:s3cret\n");
    ::chmod(users.str().c_str(), 0600);
    ::chmod(alice.str().c_str(), 0400);
    Child caster(serve, {"--ntrip", "A", "--ntrip", "B=" + half.str(), "--credentials", users.str(), "--rate", "0",
                         "--live", "--port", "0", demo});
    const std::string port = caster.await_err(R"(on 127\.0\.0\.1:(\d+))");
    ASSERT_FALSE(port.empty()) << caster.err();
    const std::string at = "127.0.0.1:" + port + "/";
    const std::string env = "TESSALY_NTRIP_PASSWORD=";
    const std::tuple<std::vector<std::string>, std::string> reads[] = {  // env and arguments, what arrives
        {{env + "x", "--credentials", alice.str(), "ntrip://" + at + "A"}, summary_of(demo)},
        {{env + "x", "--credentials", users.str(), "ntrip://bob@" + at + "B?v=1"}, summary_of(half.str())},
        {{env + "pa:ss", "ntrip://bob@" + at + "B"}, summary_of(half.str())},
        {{env + "x", "ntrip://bob:pa%3Ass@" + at + "B"}, summary_of(half.str())},
        {{env + "s3cret", "ntrip://bob@" + at + "A"}, summary_of("/dev/null")}};
    for (const auto& [args, expected] : reads) {
        std::vector<std::string> command{args[0], tool, "--format", "summary"};
        command.insert(command.end(), args.begin() + 1, args.end());
        const ToolResult r = run_tool("/usr/bin/env", command);
        EXPECT_EQ(std::tuple(r.status, r.out), std::tuple(expected.starts_with("bytes: 0\n") ? 1 : 0, expected)) << args.back() << r.err;
    }
    // Each mountpoint advertises the types its recording carries, at their
    // pace (the half recording sends its one type 16 once in 50 s).
    const std::string types = "1(5),2(30),3(10),6(20),9(30),16(%),18(1),19(1),20(5),21(5),22(40)";
    const auto line = [&](const char* mount, const char* text_pace) {
        std::string t = types;
        t.replace(t.find('%'), 1, text_pace);
        return mount + ("\tRTCM 2.3\t" + t + "\t\t0\t0\t-\tTessaly\n");
    };
    EXPECT_EQ(run_tool(tool, {"--sourcetable", "ntrip://" + at}).out, line("A", "119") + line("B", "50"));
}

// Refused at the start with the reason, never waiting: a named pipe that
// nobody writes to, a credentials file others may read or that does not
// say whose password to use.
TEST(Serve, RefusesWhatItCannotUse) {
    TempPath fifo("fifo"), open_file("users"), two("two");
    ASSERT_EQ(::mkfifo(fifo.str().c_str(), 0600), 0);
    write_file(open_file.str(), "alice:s3cret\n");
    write_file(two.str(), "alice:s3cret\nbob:pa:ss\n");
    ::chmod(open_file.str().c_str(), 0640);
    ::chmod(two.str().c_str(), 0600);
    const std::string refused = "credentials file " + open_file.str() +
                                " is readable by group (mode 0640): it must be 0600 (chmod 600 " + open_file.str() + ")\n";
    const std::string url = "ntrip://127.0.0.1:" + std::to_string(closed_port()) + "/M";
    const std::tuple<std::string, std::vector<std::string>, int, std::string> cases[] = {
        {serve, {fifo.str()}, 1, fifo.str() + " is a named pipe without a writer (or its writer sent nothing): nothing to serve\n"},
        {serve, {"--ntrip", "M", "--credentials", open_file.str(), demo}, 2, refused},
        {tool, {"--credentials", open_file.str(), url}, 2, refused},
        {tool, {"--credentials", two.str(), url}, 2,
         "credentials file " + two.str() + " holds 2 users: name the one to use in the URL (ntrip://USER@HOST/MOUNT)\n"},
        {tool, {"--credentials", two.str(), "ntrip://alice:x@127.0.0.1/M"}, 2,
         "the password is given twice: in the URL and by --credentials\n"},
        {tool, {"--credentials", two.str(), "tcp://127.0.0.1:2101"}, 2,
         "--credentials applies to ntrip:// and ntrips:// sources only\nTry 'tessaly-decode --help'.\n"}};
    for (const auto& [program, args, status, why] : cases) {
        const ToolResult r = run_tool(program, args);
        const std::string name = program == serve ? "tessaly-serve: " : "tessaly-decode: ";
        EXPECT_EQ(std::tuple(r.status, r.err), std::tuple(status, name + why));
    }
}

}  // namespace
