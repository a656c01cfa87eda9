// The NTRIP protocol core: URLs, requests, answers split at every byte,
// sourcetables. Expected values are written out by hand (GGA checksum and
// Basic credentials computed with Python's functools.reduce and base64).
#include <gtest/gtest.h>
#include <regex>
#include <QEventLoop>
#include <QTimer>

#include "golden.h"
#include "ntrip_protocol.h"
#include "ntrip_sourcetable.h"
#include "event_loop.h"
#include "ntrip_client.h"

namespace tessaly::ntrip {
namespace {

using tessaly::testing::golden_check;

// The endpoint and display text of each URL in turn, or "refused":
// golden/ntrip_urls.txt.
TEST(NtripUrl, ParsesOrRefusesWithoutShowingThePassword) {
    const char* const urls[] = {"ntrip://caster.example/MOUNT", "ntrips://me:secret@h:443/M?v=2", "ntrip://me:a%40b@h/M?v=1",
                                "ntrip://[::1]:2102/M", "ntrip://h:2101", "ntrip://h:0/M", "ntrip://me:secret@h:99999/M",
                                "ntrip://h:abc/M", "ntrip://h:/M", "ntrip://me:secret@:2101/M", "ntrip://h/M?v=3",
                                "ntrip://h/M%0D%0A X\r\nEvil: 1", "ntrip://me:secret%4@h/M", "http://h/M"};
    std::string text;
    for (const char* u : urls) {
        std::string error;
        const auto url = parse_url(u, error);
        EXPECT_EQ(url.has_value(), error.empty()) << u;
        EXPECT_EQ((url ? url->display() : error).find("secret"), std::string::npos) << u;
        text += url ? url->endpoint() + " " + url->display() + "\n" : "refused\n";
    }
    EXPECT_EQ(text, golden_check(text, TESSALY_GOLDEN_DIR "/ntrip_urls.txt"));
    for (const auto& [u, why] : {std::pair{"ntrip://127.0.0.1:/M", "bad NTRIP port '': expected a number 1..65535"},
                                 std::pair{"ntrip://[::1]:/M", "bad NTRIP port '': expected a number 1..65535"},
                                 std::pair{"ntrip://h:99999/M", "bad NTRIP port '99999': expected a number 1..65535"}}) {
        std::string error;
        EXPECT_FALSE(parse_url(u, error));
        EXPECT_EQ(error, why);
    }
}

TEST(NtripRequest, BothVersionsWithCredentialsAndGga) {
    std::string error;
    const auto url = parse_url("ntrip://user:p@ss:w@caster:2102/RTCM2", error);
    ASSERT_TRUE(url) << error;
    const std::string gga = gga_sentence(50.12, -8.61, 112.5, 12, 34, 56.7);
    EXPECT_EQ(gga, "$GPGGA,123456.70,5007.20000,N,00836.60000,W,1,12,1.0,112.500,M,0.000,M,,*40\r\n");
    const std::string ua = "User-Agent: " + user_agent() + "\r\n";
    EXPECT_TRUE(user_agent().starts_with("NTRIP Tessaly/"));
    const std::string auth = "Authorization: Basic dXNlcjpwQHNzOnc=\r\n";
    EXPECT_EQ(build_request(*url, Version::v1, gga),
              "GET /RTCM2 HTTP/1.0\r\nHost: caster:2102\r\n" + ua + auth + "Connection: close\r\n\r\n" + gga);
    EXPECT_EQ(build_request(*url, Version::v2, gga),
              "GET /RTCM2 HTTP/1.1\r\nHost: caster:2102\r\nNtrip-Version: Ntrip/2.0\r\n" + ua + auth + "Ntrip-GGA: " +
                  gga.substr(0, gga.size() - 2) + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(build_sourcetable_request(*url, Version::v2).starts_with("GET / HTTP/1.1\r\n"));
}

const std::string rtcm = "fY@@ZbWx";  // RTCM 2 bytes are 0x40..0x7F
using R = AnswerParser::Result;

// Every answer gives the same outcome whole, byte by byte and cut in two at
// every position: chunk sizes, CR LF pairs and header lines split anywhere.
// The outcomes (result as its number in AnswerParser::Result, version, the
// bytes the decoder must get) are in golden/ntrip_answers.txt;
// TESSALY_UPDATE_GOLDEN=1 rewrites it (check the difference by hand).
TEST(NtripAnswer, SameOutcomeHoweverSplit) {
    const std::pair<const char*, std::string> cases[] = {
        {"Icy", "ICY 200 OK\r\n" + rtcm},
        {"IcyWithHeaders", "ICY 200 OK\r\nServer: X/1.0\r\nContent-Type: gnss/data\r\n\r\n" + rtcm},
        {"IcyHeaderThenStream", "ICY 200 OK\r\nServer: X\r\n" + rtcm},
        {"IcyStreamOfLettersOnly", "ICY 200 OK\r\nfYZb"},
        {"Http11Chunked", "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3;ext=1\r\nfY@\r\nA\r\n@ZbWx\r\n\n\r\r\r\n1\r\n!\r\n0\r\nTrailer: x\r\n\r\nLEFT"},
        {"Http10Plain", "HTTP/1.0 200 OK\r\nContent-Type: gnss/data\r\n\r\n" + rtcm},
        {"BrokenChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nfY\r\nzz\r\n@@"},
        {"SourcetableForMount", "SOURCETABLE 200 OK\r\n\r\nSTR;A;;RTCM 2.3\r\nENDSOURCETABLE\r\n"},
        {"Unauthorized", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\nno"},
        {"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n"},
        {"OtherStatus", "HTTP/1.1 503 Service Unavailable\r\n\r\n"},
        {"HtmlPage", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>"},
        {"Ssh", "SSH-2.0-OpenSSH_9.2\r\n"},
        {"RawRtcm", rtcm + rtcm},
        {"NoStatusCode", "HTTP/1.1 OK\r\n\r\n"}};
    std::string text;
    for (const auto& [name, given] : cases) {
        const std::string& answer = given;  // clang cannot capture a structured binding yet
        const auto run = [&](std::size_t first, std::size_t step) {
            AnswerParser p;
            std::string stream;
            p.feed(std::string_view(answer).substr(0, first), stream);
            for (std::size_t at = first; at < answer.size(); at += step) p.feed(std::string_view(answer).substr(at, step), stream);
            p.end_of_input(stream);
            return std::to_string(int(p.result())) + " v" + std::to_string(p.version()) + " [" +
                   std::regex_replace(std::regex_replace(stream, std::regex("\r"), "\\r"), std::regex("\n"), "\\n") + "]";
        };
        const std::string whole = run(answer.size(), 1);
        for (std::size_t cut = 0; cut < answer.size(); ++cut) EXPECT_EQ(run(cut, answer.size() + 1), whole) << name << " cut at " << cut;
        EXPECT_EQ(run(0, 1), whole) << name << " byte by byte";
        text += std::string(name) + ": " + whole + "\n";
    }
    EXPECT_EQ(text, golden_check(text, TESSALY_GOLDEN_DIR "/ntrip_answers.txt"));
}

TEST(NtripAnswer, ChunkedSourcetableEndsWithTheBody) {
    AnswerParser p;
    std::string stream;
    p.feed("HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\nTransfer-Encoding: chunked\r\n\r\n"
           "11\r\nSTR;A;;RTCM 2.3\r\n\r\n0\r\n\r\n",
           stream);
    EXPECT_EQ(p.result(), R::sourcetable);
    EXPECT_TRUE(p.sourcetable_complete());
    EXPECT_EQ(p.sourcetable(), "STR;A;;RTCM 2.3\r\n");
    EXPECT_TRUE(stream.empty());
}

TEST(NtripSourcetable, RecordsOfEveryKindShortAndLong) {
    const Sourcetable t = parse_sourcetable(
        "STR;R3;Frankfurt;RTCM 3.2;1004(1),1006(10);2;GPS+GLO;EUREF;DEU;50.09;8.66;1;0;Trimble;none;B;N;5000;x;y\r\n"
        "CAS;caster.example;2101;Caster;Operator;0;DEU;50.1;8.7;fallback;2102\r\n"
        "STR;R2;;RTCM 2.3;1(1),3(10)\r\n"
        "NET;EUREF;BKG;B;N;http://www.euref-ip.net\r\n"
        "STR;;no mountpoint\r\n"
        "ENDSOURCETABLE\r\n"
        "STR;after;the;end\r\n");
    EXPECT_TRUE(t.complete);
    ASSERT_EQ(t.streams.size(), 2u);
    const StreamRecord& r3 = t.streams[0];
    EXPECT_EQ(std::tuple(r3.mountpoint, r3.format_details, r3.country, r3.latitude, r3.longitude, r3.nmea, r3.authentication,
                         r3.bitrate, r3.misc),
              std::tuple("R3", "1004(1),1006(10)", "DEU", 50.09, 8.66, true, "B", 5000, "x;y"));
    EXPECT_EQ(std::tuple(t.streams[1].format, t.streams[1].nmea), std::tuple("RTCM 2.3", false));
    ASSERT_EQ(t.casters.size() + t.networks.size(), 2u);
    EXPECT_EQ(std::tuple(t.casters[0].port, t.casters[0].misc, t.networks[0].web),
              std::tuple(2101, "fallback;2102", "http://www.euref-ip.net"));
    const auto order = rtcm2_first(t.streams);
    EXPECT_EQ(order[0].mountpoint + order[1].mountpoint, "R2R3");
}

}  // namespace
}  // namespace tessaly::ntrip

// The NTRIP channel against a scripted caster on 127.0.0.1: each connection
// gets its answer in pieces cut at awkward places (inside the status line,
// a chunk size, a CR LF pair), each piece a read of its own, then the
// caster closes or falls silent. What reaches the owner is checked whole:
// the stream bytes, the failure kind and its exact text.
namespace tessaly {
namespace {

using Failure = NtripClient::Failure;

struct Connection {
    std::vector<QByteArray> pieces;
    bool close_after = true;  // false: stays open and silent
};

// Plays one scripted connection per client, in order; keeps the requests.
class ScriptedCaster {
public:
    explicit ScriptedCaster(std::vector<Connection> script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) play(s);
        });
    }
    int port() const { return server_.serverPort(); }
    std::vector<QByteArray> requests;

private:
    void play(QTcpSocket* s) {
        const std::size_t index = requests.size();
        requests.emplace_back();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, index] {
            requests[index] += s->readAll();
            if (!requests[index].contains("\r\n\r\n") || s->property("answered").toBool()) return;
            s->setProperty("answered", true);
            if (index >= script_.size()) return s->disconnectFromHost();
            send(s, script_[index], 0);
        });
    }
    void send(QTcpSocket* s, const Connection& c, std::size_t i) {
        if (i == c.pieces.size()) {
            if (c.close_after) s->disconnectFromHost();
            return;
        }
        s->write(c.pieces[i]);
        s->flush();
        QTimer::singleShot(15, s, [this, s, &c, i] { send(s, c, i + 1); });
    }
    QTcpServer server_;
    std::vector<Connection> script_;
};

struct Outcome {
    QByteArray stream;
    std::optional<Failure> failure;
    QString message;
    int closed = 0;
    int version = 0;
    std::optional<ntrip::Sourcetable> table;
};

Outcome run(NtripClient& client, bool table = false) {
    Outcome o;
    QObject::connect(&client, &NtripClient::streamData, [&](const QByteArray& b) { o.stream += b; });
    QObject::connect(&client, &NtripClient::failed, [&](Failure f, const QString& m) {
        o.failure = f;
        o.message = m;
    });
    QObject::connect(&client, &NtripClient::receiving, [&] { o.version = client.version(); });
    QObject::connect(&client, &NtripClient::sourcetableReceived, [&](const ntrip::Sourcetable& t) { o.table = t; });
    QObject::connect(&client, &NtripClient::closed, [&] { ++o.closed; });
    table ? client.fetchSourcetable() : client.open();
    EXPECT_TRUE(test::spin_until([&] { return o.closed > 0; }, 8000));
    return o;
}

NtripClient::Failure none() { return Failure(-1); }

const QByteArray rtcm = "fY@@ZbWxfY@@ZbWx";
const QByteArray http_chunked = "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nTransfer-Encoding: chunked\r\n\r\n";

// What reached the owner from each caster (the failure as its number in
// NtripClient::Failure, -1 for none; the version; the stream bytes; the
// text, the endpoint written %1) is in golden/ntrip_casters.txt;
// TESSALY_UPDATE_GOLDEN=1 rewrites it (check the difference by hand).
TEST(NtripClient, DeliversOnlyStreamBytesAndNamesEachFailure) {
    const std::tuple<const char*, std::vector<Connection>, const char*> cases[] = {  // name, script, query
        {"ChunkedSplitAwkwardly", {{{"HTTP/1.1 2", "00 OK\r\nNtrip-Version: Ntrip/2.0\r\nTransfer-Enc", "oding: chunked\r\n\r",
                                     "\n1", "0\r", "\nfY@@ZbWxfY@@ZbW", "x\r", "\n0\r\n\r\n"}}}, ""},
        {"Version1StreamThenClose", {{{"ICY 200 OK\r\n", rtcm.left(5), rtcm.mid(5)}}}, ""},
        {"FallsBackToVersion1", {{{"HTTP/1.1 400 Bad Request\r\n\r\n"}}, {{"ICY 200 OK\r\n" + rtcm}}}, ""},
        {"Unauthorized", {{{"HTTP/1.0 401 Unauthorized\r\n\r\n"}}}, "?v=1"},
        {"NotFound", {{{"HTTP/1.1 404 Not Found\r\n\r\n"}}}, "?v=2"},
        {"SourcetableInstead", {{{"SOURCETABLE 200 OK\r\n\r\nSTR;OTHER;;RTCM 2.3\r\n", "ENDSOURCETABLE\r\n"}}}, ""},
        {"Garbage", {{{"SSH-2.0-OpenSSH_9.2\r\n"}}}, ""},
        {"BrokenChunks", {{{http_chunked + "4\r\nfY@@\r\nqq\r\n"}}}, ""},
        {"IcyHeadersForever", {{{"ICY 200 OK\r\n" + QByteArray("X-Foo: bar\r\n").repeated(2000)}, false}}, ""},
        {"ChunkCutInside", {{{http_chunked + "10\r\nfY@@Zb"}}}, ""},
        {"ChunkCutBetween", {{{http_chunked + "4\r\nfY@@\r\n"}}}, ""},
        {"NoCarriageReturn", {{{"SSH-2.0-OpenSSH_9.2\n"}}}, ""},
        {"Silent", {{{"ICY 200 OK\r\n" + rtcm}, false}}, ""}};
    QString text;
    for (const auto& [name, script, query] : cases) {
        ScriptedCaster caster(script);
        std::string error;
        const auto url = ntrip::parse_url("ntrip://me:pa55word@127.0.0.1:" + std::to_string(caster.port()) + "/M" + query, error);
        ASSERT_TRUE(url) << error;
        NtripClient client;
        client.setUrl(*url);
        client.setSilenceLimit(1);
        const Outcome o = run(client);
        EXPECT_EQ(o.closed, 1) << name;
        text += QString("%1: %2 v%3 [%4] %5\n").arg(name).arg(int(o.failure.value_or(none()))).arg(o.version)
                    .arg(QString::fromLatin1(o.stream), QString(o.message).replace("127.0.0.1:" + QString::number(caster.port()), "%1"));
        EXPECT_FALSE(o.message.contains("pa55word")) << name;
        ASSERT_FALSE(caster.requests.empty());
        EXPECT_TRUE(caster.requests[0].contains("Authorization: Basic bWU6cGE1NXdvcmQ=\r\n")) << name;  // me:pa55word
    }
    EXPECT_EQ(text.toStdString(), testing::golden_check(text.toStdString(), TESSALY_GOLDEN_DIR "/ntrip_casters.txt"));
}

TEST(NtripClient, ConnectFailuresAreNamed) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const int port = closed.serverPort();
    closed.close();
    for (const auto& [text, failure, message] :
         {std::tuple{"ntrip://u:secret@127.0.0.1:" + std::to_string(port) + "/M", Failure::refused,
                     "cannot connect to 127.0.0.1:" + QString::number(port) + "/M: connection refused"},
          std::tuple{std::string("ntrip://u:secret@no-such-host.invalid/M"), Failure::host_not_found,
                     QString("cannot find host no-such-host.invalid (no-such-host.invalid:2101/M)")}}) {
        std::string error;
        NtripClient client;
        client.setUrl(*ntrip::parse_url(text, error));
        const Outcome o = run(client);
        EXPECT_EQ(o.failure.value_or(none()), failure);
        EXPECT_EQ(o.message, message);
    }
}

TEST(NtripClient, SourcetableAndGgaInTheRequest) {
    ScriptedCaster caster({{{"HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;A;;RTCM 3.2\r\nSTR;B;;RTCM 2.3\r\n",
                             "ENDSOURCETABLE\r\n"},
                            false},
                           {{"ICY 200 OK\r\n"}, false}});
    std::string error;
    NtripClient client;
    client.setUrl(*ntrip::parse_url("ntrip://127.0.0.1:" + std::to_string(caster.port()) + "/B?v=1", error));
    const Outcome t = run(client, true);
    ASSERT_TRUE(t.table);
    ASSERT_EQ(t.table->streams.size(), 2u);
    EXPECT_EQ(t.table->streams[1].mountpoint, "B");
    EXPECT_FALSE(t.failure);
    client.setGga(NtripClient::GgaPosition{50.12, -8.61, 112.5}, 1);
    client.setSilenceLimit(3);
    QObject::connect(&client, &NtripClient::receiving, [&] {
        // One sentence with the request, one more a second later.
        EXPECT_TRUE(test::spin_until([&] { return caster.requests[1].count("$GPGGA") == 2; }, 4000));
        client.close();
    });
    run(client);
    EXPECT_TRUE(caster.requests[1].startsWith("GET /B HTTP/1.0\r\n"));
    EXPECT_EQ(caster.requests[1].count("$GPGGA,"), 2);
    EXPECT_TRUE(caster.requests[1].contains(",5007.20000,N,00836.60000,W,1,12,1.0,112.500,M,0.000,M,,*"));
}

// An owner's failure handler that runs an event loop (a modal box) in
// which the retry starts: the socket of the failed run is still on the
// stack and must outlive the handler; the retry's run goes on after it.
TEST(NtripClient, RetryInsideTheFailureHandler) {
    const Connection refused{{"HTTP/1.1 401 Unauthorized\r\n\r\n"}, false};
    ScriptedCaster caster({refused, {{"ICY 200 OK\r\n" + rtcm}, false}});
    std::string error;
    NtripClient client;
    client.setUrl(*ntrip::parse_url("ntrip://127.0.0.1:" + std::to_string(caster.port()) + "/M?v=1", error));
    QStringList failures;
    QByteArray stream;
    QObject::connect(&client, &NtripClient::streamData, [&](const QByteArray& b) { stream += b; });
    QObject::connect(&client, &NtripClient::failed, [&](Failure, const QString& m) {
        failures << m;
        QEventLoop box;
        QTimer::singleShot(20, &box, [&] {
            client.close();
            client.open();
        });
        QTimer::singleShot(300, &box, &QEventLoop::quit);
        box.exec();
    });
    client.open();
    ASSERT_TRUE(test::spin_until([&] { return stream.size() == rtcm.size(); }));
    EXPECT_EQ(failures, QStringList{"NTRIP caster 127.0.0.1:" + QString::number(caster.port()) +
                                    "/M refused the user name or password (401 Unauthorized)"});
    EXPECT_EQ(client.state(), NtripClient::State::receiving);
}

}  // namespace
}  // namespace tessaly
