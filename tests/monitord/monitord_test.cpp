// tessaly-monitord as a process: it follows a caster's sourcetable, keeps
// unchanged streams across a reload, serves metrics that Prometheus's own
// checker accepts, and refuses to start on a configuration that would leak
// a password.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "daemon_harness.h"
#include "pty_pair.h"

namespace tessaly::test {
namespace {

QByteArray demo() { return read_file(TESSALY_DEMO); }

// The streams /streams.json lists, by name, with their objects.
QMap<QString, QJsonObject> streams(Daemon& d) {
    QMap<QString, QJsonObject> out;
    for (const QJsonValue v : QJsonDocument::fromJson(d.get("/streams.json").body).array())
        out[v["stream"].toString()] = v.toObject();
    return out;
}

bool streams_are(Daemon& d, const QStringList& names) {
    const auto s = streams(d);
    if (s.keys() != names) return false;
    for (const QJsonObject& o : s)
        if (o["bytes"].toInteger() == 0) return false;
    return true;
}

TEST(Monitord, FollowsTheSourcetableOfACaster) {
    ScriptedCaster caster(demo());
    caster.mounts = {"A", "B"};
    Daemon d;
    d.configure(QString("[caster.c]\nurl=ntrip://127.0.0.1:%1?v=1\ninterval=1\n").arg(caster.port()).toUtf8());
    ASSERT_TRUE(d.start()) << d.log.constData();
    // The RTCM 3 mountpoint of the table is not watched.
    ASSERT_TRUE(spin_until([&] { return streams_are(d, {"c/A", "c/B"}); }, 10000)) << d.log.constData();
    caster.mounts = {"A", "C"};
    ASSERT_TRUE(spin_until([&] { return streams_are(d, {"c/A", "c/C"}); }, 10000)) << d.log.constData();
    EXPECT_EQ(caster.connections["A"], 1) << "a mountpoint that stays listed keeps its connection";
    const QByteArray m = d.metrics();
    EXPECT_EQ(sample(m, "tessaly_caster_mountpoints{caster=\"c\"}"), 2);
    EXPECT_EQ(sample(m, "tessaly_caster_sourcetable_changes_total{caster=\"c\"}"), 1);
    EXPECT_TRUE(d.log.contains("caster c: mountpoint B is gone from the sourcetable: its stream stops")) << d.log.constData();
    // A table cut off before its end says nothing about what is gone.
    caster.cut_table = true;
    caster.mounts = {"A"};
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) {
        return sample(t, "tessaly_caster_sourcetable_up{caster=\"c\"}") == 0;
    }));
    EXPECT_EQ(streams(d).keys(), (QStringList{"c/A", "c/C"}));
}

TEST(Monitord, ShardsSplitACasterBetweenInstances) {
    ScriptedCaster caster(demo());
    for (int i = 0; i < 10; ++i) caster.mounts << "M" + QString::number(i);
    Daemon first, second;
    QSet<QString> all;
    for (auto [d, shard] : {std::pair{&first, "1/2"}, std::pair{&second, "2/2"}}) {
        d->configure(QString("[caster.c]\nurl=ntrip://127.0.0.1:%1?v=1\n").arg(caster.port()).toUtf8());
        ASSERT_TRUE(d->start({"--shard", shard})) << d->log.constData();
    }
    ASSERT_TRUE(spin_until([&] {
        const QStringList a = streams(first).keys(), b = streams(second).keys();
        all = QSet<QString>(a.begin(), a.end()) + QSet<QString>(b.begin(), b.end());
        return a.size() + b.size() == 10 && all.size() == 10;
    })) << first.log.constData() << second.log.constData();
    EXPECT_FALSE(streams(first).isEmpty());
    EXPECT_FALSE(streams(second).isEmpty());
}

TEST(Monitord, ReloadKeepsTheStreamsThatDidNotChange) {
    ScriptedCaster caster(demo());
    caster.mounts = {"A", "B", "C"};
    const QString url = QString("ntrip://127.0.0.1:%1").arg(caster.port());
    Daemon d;
    d.configure(("[stream.x]\nsource=" + url + "/A?v=1\n[stream.y]\nsource=" + url + "/B?v=1\n").toUtf8());
    ASSERT_TRUE(d.start()) << d.log.constData();
    ASSERT_TRUE(spin_until([&] { return streams_are(d, {"x", "y"}); }, 10000)) << d.log.constData();
    d.configure(("[stream.x]\nsource=" + url + "/A?v=1\n[stream.y]\nsource=" + url + "/C?v=1\n[stream.z]\nsource=" +
                 url + "/B?v=1\nexpect=1(6)\n")
                    .toUtf8());
    const qint64 before = streams(d)["x"]["bytes"].toInteger();
    d.reload();
    ASSERT_TRUE(spin_until([&] { return streams_are(d, {"x", "y", "z"}) && streams(d)["y"]["source"].toString().endsWith("/C"); },
                           10000))
        << d.log.constData();
    EXPECT_EQ(caster.connections["A"], 1);
    EXPECT_GE(streams(d)["x"]["bytes"].toInteger(), before) << "x's counters go on";
    // A configuration with a fault changes nothing.
    d.configure("[stream.x]\nsorce=nowhere\n");
    d.reload();
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) { return sample(t, "tessaly_config_last_reload_successful") == 0; }));
    EXPECT_EQ(streams(d).keys(), (QStringList{"x", "y", "z"}));
    EXPECT_TRUE(d.log.contains("reload refused, the running configuration stays: " + d.config().toUtf8() +
                               ": line 2: unknown key 'sorce' in [stream.x]"))
        << d.log.constData();
}

TEST(Monitord, ServesMetricsThatPromtoolAccepts) {
    ScriptedCaster caster(demo());
    caster.mounts = {"A"};
    Daemon d;
    d.configure(QString("[monitord]\nsilence=2\n[stream.s]\nsource=ntrip://127.0.0.1:%1/A?v=1\nalarm.outage.recover=0\n"
                        "[stream.gone]\nsource=tcp://127.0.0.1:1\n")
                    .arg(caster.port())
                    .toUtf8());
    ASSERT_TRUE(d.start()) << d.log.constData();
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) {
        return sample(t, "tessaly_frames_total{stream=\"s\",type=\"18\"}") > 0;
    })) << d.log.constData();
    caster.drop_all();  // an outage: its alarm shows among the metrics
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) {
        return sample(t, "tessaly_alarm_active{stream=\"s\",rule=\"outage\"}") == 1 &&
               sample(t, "tessaly_stream_up{stream=\"s\"}") == 0;
    })) << d.log.constData();
    const HttpAnswer open = d.get("/metrics", "application/openmetrics-text;version=1.0.0");
    EXPECT_EQ(open.contentType, "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_TRUE(open.body.endsWith("\n# EOF\n"));
    EXPECT_EQ(d.get("/healthz").body, "ok\n");
    EXPECT_EQ(d.get("/nothing").status, 404);
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty()) GTEST_SKIP() << "promtool is not installed (Debian: prometheus): the scrape is not checked";
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    check.write(d.metrics());
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_EQ(check.readAll(), "") << "promtool found something to say";
}

double frames(const QByteArray& metrics, const QByteArray& stream) {
    double sum = 0;
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith("tessaly_frames_total{stream=\"" + stream + "\",")) sum += line.mid(line.lastIndexOf(' ') + 1).toDouble();
    return sum;
}

TEST(Monitord, DecodesEveryByteOfTcpAndSerialSources) {
    if (!testing::PtyPair::available()) GTEST_SKIP() << "socat is not installed: no serial source to read";
    testing::PtyPair pty;
    ASSERT_TRUE(pty.start());
    // The TCP source sends its stream and its end together, once.
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        QTcpSocket* c = tcp.nextPendingConnection();
        if (connections++ > 0) return;
        c->write(demo());
        c->disconnectFromHost();
    });
    Daemon d;
    d.configure(QString("[stream.tcp]\nsource=tcp://127.0.0.1:%1\n[stream.serial]\nsource=%2\nbaud=4800\n")
                    .arg(tcp.serverPort())
                    .arg(pty.near)
                    .toUtf8());
    ASSERT_TRUE(d.start()) << d.log.constData();
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) { return sample(t, "tessaly_stream_connected{stream=\"serial\"}") == 1; }))
        << d.log.constData();
    pty.far.write(demo());
    // The demonstration stream's 582 frames (tessaly-decode --format summary).
    const QByteArray size = QByteArray::number(demo().size());
    ASSERT_TRUE(d.wait_metrics([&](const QByteArray& t) {
        return sample(t, "tessaly_bytes_total{stream=\"tcp\"}") == size.toDouble() &&
               sample(t, "tessaly_bytes_total{stream=\"serial\"}") == size.toDouble();
    })) << d.metrics().constData();
    const QByteArray m = d.metrics();
    EXPECT_EQ(frames(m, "tcp"), 582);
    EXPECT_EQ(frames(m, "serial"), 582);
    // The end that came with the last bytes is seen at once, not after the
    // silence limit (20 s).
    EXPECT_TRUE(spin_until([&] {
        d.log += d.process.readAllStandardError();
        return d.log.contains(QString("tcp: 127.0.0.1:%1 closed the connection").arg(tcp.serverPort()).toUtf8());
    })) << d.log.constData();
    pty.kill();  // the adapter is pulled
    ASSERT_TRUE(d.wait_metrics([](const QByteArray& t) { return sample(t, "tessaly_stream_connected{stream=\"serial\"}") == 0; }));
    EXPECT_TRUE(spin_until([&] {
        d.log += d.process.readAllStandardError();
        return d.log.contains("serial: " + pty.near.toUtf8() + " went away");
    })) << d.log.constData();
}

// The messages a Type=notify service sends systemd, on a socket of the
// test's as systemd would give it.
class NotifySocket {
public:
    NotifySocket() {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path = dir_.filePath("notify");
        std::strncpy(a.sun_path, path.toLocal8Bit().constData(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~NotifySocket() { ::close(fd_); }
    // Waits for a message holding `line`; all messages so far in `seen`.
    bool wait_for(const QByteArray& line) {
        return spin_until([&] {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) seen.append(QByteArray(buf, int(n)));
            for (; checked_ < seen.size(); ++checked_)
                if (seen[checked_].split('\n').contains(line)) return ++checked_, true;
            return false;
        });
    }
    QString path;
    QByteArrayList seen;

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    qsizetype checked_ = 0;
};

TEST(Monitord, TellsSystemdWhenItIsReadyReloadsAndLives) {
    NotifySocket systemd;
    Daemon d;
    d.configure("[monitord]\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIFY_SOCKET", systemd.path);
    env.insert("WATCHDOG_USEC", "200000");
    d.process.setProcessEnvironment(env);
    ASSERT_TRUE(d.start()) << d.log.constData();
    ASSERT_TRUE(systemd.wait_for("READY=1")) << systemd.seen.join('|').constData();
    EXPECT_TRUE(systemd.seen.back().contains("STATUS=watching 0 streams, 0 up"));
    d.reload();
    EXPECT_TRUE(systemd.wait_for("RELOADING=1")) << systemd.seen.join("|").constData();
    EXPECT_TRUE(systemd.wait_for("READY=1"));
    // Pinged from the event loop at half the watchdog's interval.
    EXPECT_TRUE(systemd.wait_for("WATCHDOG=1"));
    EXPECT_TRUE(systemd.wait_for("WATCHDOG=1"));
    d.stop();
    EXPECT_TRUE(systemd.wait_for("STOPPING=1"));
}

TEST(Monitord, RefusesToStartOnAPasswordOthersMayRead) {
    Daemon d;
    d.configure("[stream.s]\nsource=ntrip://me:secret@127.0.0.1/A\n");
    QFile::setPermissions(d.config(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_FALSE(d.start());
    ASSERT_TRUE(spin_until([&] { return d.process.state() == QProcess::NotRunning; }));
    d.log += d.process.readAllStandardError();
    EXPECT_EQ(d.process.exitCode(), 1);
    EXPECT_EQ(d.log, "tessaly-monitord: configuration file " + d.config().toUtf8() +
                         " refused: it holds a password and others may read it (mode 0604): make it 0600 (chmod 600), or "
                         "give the passwords in password_file= or systemd credentials\n");
}

}  // namespace
}  // namespace tessaly::test
