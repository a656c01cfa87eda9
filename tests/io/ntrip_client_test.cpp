// The NTRIP channel against a scripted caster on 127.0.0.1: each connection
// gets its answer in pieces cut at awkward places (inside the status line,
// a chunk size, a CR LF pair), each piece a read of its own, then the
// caster closes or falls silent. What reaches the owner is checked whole:
// the stream bytes, the failure kind and its exact text.
#include <QEventLoop>
#include <QTimer>

#include "event_loop.h"
#include "golden.h"
#include "ntrip_client.h"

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
