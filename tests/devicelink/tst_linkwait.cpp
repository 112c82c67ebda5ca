// The device link's one wait: what ends it, in which order, and that it keeps
// the event loop (sockets, timers, nested waits) running.
#include "LinkWait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace kovra;

class TestLinkWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsBy_data();
    void endsBy();
    void socketEventWakesTheWait();
    void nestedWaitGivesTheOuterOneBack();
};

void TestLinkWait::endsBy_data()
{
    // What a timer 30 ms into the wait makes true, and how the wait ends.
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("end");
    QTest::newRow("done") << true << false << false << int(LinkWait::End::Done);
    QTest::newRow("stop") << false << true << false << int(LinkWait::End::Stopped);
    QTest::newRow("cancel") << false << false << true << int(LinkWait::End::Cancelled);
    QTest::newRow("done before stop") << true << true << true << int(LinkWait::End::Done);
    QTest::newRow("stop before cancel") << false << true << true << int(LinkWait::End::Stopped);
    QTest::newRow("time-out") << false << false << false << int(LinkWait::End::TimedOut);
}

void TestLinkWait::endsBy()
{
    QFETCH(bool, done);
    QFETCH(bool, stop);
    QFETCH(bool, cancel);
    QFETCH(int, end);
    bool isDone = false, isStopped = false, isCancelled = false;
    LinkWait wait([&] { return isCancelled; });
    // Nothing wakes the wait when the flags change: the poll must see Cancel.
    QTimer::singleShot(30, [&] {
        isDone = done;
        isStopped = stop;
        isCancelled = cancel;
    });
    const int timeout = end == int(LinkWait::End::TimedOut) ? 300 : 60000;
    int seconds = 0;
    const LinkWait::End got = wait.run(timeout, [&] { return isDone; }, [&] { return isStopped; }, [&] { ++seconds; });
    QCOMPARE(int(got), end);
    QCOMPARE(seconds, 0);
}

void TestLinkWait::socketEventWakesTheWait()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    LinkWait wait([] { return false; });
    wait.wakeOn(&client);
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QCOMPARE(int(wait.run(10000, [&] { return client.state() == QAbstractSocket::ConnectedState; })),
             int(LinkWait::End::Done));
    wait.wakeOn(&server, &QTcpServer::newConnection);
    QCOMPARE(int(wait.run(10000, [&] { return server.hasPendingConnections(); })), int(LinkWait::End::Done));
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write("ok");
    QCOMPARE(int(wait.run(10000, [&] { return client.bytesAvailable() >= 2; })), int(LinkWait::End::Done));
    QCOMPARE(client.readAll(), QByteArray("ok"));
    peer->close();
    QCOMPARE(int(wait.run(10000, [] { return false; },
                          [&] { return client.state() == QAbstractSocket::UnconnectedState; })),
             int(LinkWait::End::Stopped));
}

// A wait started from inside another (a slot run by the outer loop) must leave
// the outer one able to see its condition, not stuck until its time-out.
void TestLinkWait::nestedWaitGivesTheOuterOneBack()
{
    LinkWait wait([] { return false; });
    bool innerStarted = false, innerDone = false, outerDone = false;
    LinkWait::End inner = LinkWait::End::TimedOut;
    QTimer::singleShot(10, [&] {
        innerStarted = true;
        QTimer::singleShot(10, [&] { innerDone = true; });
        inner = wait.run(60000, [&] { return innerDone; });
        outerDone = true;   // no event follows: only the inner wait's end can tell the outer one
    });
    // Should the outer wait never look again, this wakes it so the test fails
    // instead of hanging.
    bool rescued = false;
    QTimer::singleShot(20000, [&] {
        rescued = true;
        wait.wake();
    });
    const LinkWait::End outer = wait.run(60000, [&] { return outerDone; });
    QVERIFY(!rescued);
    QVERIFY(innerStarted);
    QCOMPARE(int(inner), int(LinkWait::End::Done));
    QCOMPARE(int(outer), int(LinkWait::End::Done));
}

QTEST_GUILESS_MAIN(TestLinkWait)
#include "tst_linkwait.moc"
