/*
 * Tests the UDP feed receivers for traffic and QNH, and the reader threads that feed them. The
 * tests cover repeat and overrun filtering, the QNH parsing rules, log flood limits, the feed
 * lamps, feed reset, socket error text, loopback receipt, receive buffer size and failed binds.
 * FeedTest gives each test a fresh Log.txt in a temporary folder and resets the shared globals,
 * such as realTrafficOnThisPc, readerError and the runMutex-guarded flightRunning and
 * trafficUpdateQueue. A reader is started after gf_setReaderPorts and ended with gf_stopReaders.
 * TearDown stops the readers before it restores the default ports and closes the log.
 */
#include <gtest/gtest.h>

#include "support/eventually.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/parameters.h"
#include "core/ui_port.h"
#include "link/qnh_receiver.h"
#include "link/realtraffic_state.h"
#include "link/traffic_receiver.h"
#include "link/traffic_update.h"
#include "link/udp_readers.h"
#include "link/udp_receiver.h"
#include "platform/sockets.h"
#include "support/temp_folder.h"
#include "traffic_test_support.h"

using clv::test::TempFolder;

namespace {

// Counts what reaches it.
class CountingReceiver : public clv::UdpReceiver {
public:
    // Keeps a copy of every datagram the base class passes on, so a test can see which datagrams
    // got past its repeat and overrun checks.
    void processDatagram() override { handled.emplace_back(lastDatagram); }
    // Counts stop notifications from the base class.
    void stopped() override { ++stops; }
    std::vector<std::string> handled;
    int stops = 0;
};

// Waits for a condition the other thread brings about; fails the test after a
// generous limit rather than hanging.
using clv::test::eventually;

// Shared fixture for the receiver tests: the log lives in a temporary folder, and the feed globals
// start in a known state in every test.
class FeedTest : public ::testing::Test {
protected:
    // RealTraffic on this PC is the default here, so repeated datagrams are not dropped unless a
    // test says otherwise.
    void SetUp() override {
        gf_openLog(dir.path());
        gf_nullUiPort().clear();
        realTrafficOnThisPc = true;
        realTrafficConnected = false;
        readerError = false;
        gf_resetTrafficFeed();
    }
    // The readers are stopped first, so the reader threads have finished before the ports, log and
    // flags they use are reset. The ports go back to kTrafficPort and kQnhPort because several
    // tests set them to 0 or to a port that is already held.
    void TearDown() override {
        gf_stopReaders();
        gf_setReaderPorts(clv::kTrafficPort, clv::kQnhPort);
        gf_closeLog();
        realTrafficOnThisPc = false;
        realTrafficConnected = false;
        readerError = false;
        // flightRunning and trafficUpdateQueue are touched only under runMutex, as the loopback
        // test also does when it polls the queue.
        std::lock_guard lock(runMutex);
        flightRunning = false;
        trafficUpdateQueue.clear();
    }
    // Reads the whole log again on each call, so the checks search for substrings anywhere in it.
    std::string log() const { return dir.read("Log.txt"); }

    TempFolder dir;
};

}  // namespace

// A datagram is dropped only when it equals the one just before it. The sequence a,1 a,1 b,2 a,1
// a,1 yields a,1 b,2 a,1. datagramCount still counts all 5 datagrams, dropped ones included.
TEST_F(FeedTest, RepeatsAreDroppedOnlyWhenTheFeedComesFromAnotherPc) {
    CountingReceiver r;
    realTrafficOnThisPc = false;
    for (const char* d : {"a,1", "a,1", "b,2", "a,1", "a,1"}) r.acceptDatagram(d);
    EXPECT_EQ(r.handled, (std::vector<std::string>{"a,1", "b,2", "a,1"}));
    EXPECT_EQ(r.datagramCount.load(), 5);

    CountingReceiver local;
    // With RealTraffic on this PC there is no repeat check, so both identical datagrams are
    // handled.
    realTrafficOnThisPc = true;
    for (const char* d : {"a,1", "a,1"}) local.acceptDatagram(d);
    EXPECT_EQ(local.handled.size(), 2u);
}

// A datagram that fills the whole receive buffer may have been cut short, so it is logged as an
// overrun and not processed. One byte less is processed. The log text ties kReceiveBufferSize to
// 16384.
TEST_F(FeedTest, AFullBufferIsAnOverrun) {
    CountingReceiver r;
    r.acceptDatagram(std::string(clv::kReceiveBufferSize, 'x'));
    EXPECT_TRUE(r.handled.empty());
    r.acceptDatagram(std::string(clv::kReceiveBufferSize - 1, 'y'));
    ASSERT_EQ(r.handled.size(), 1u);
    EXPECT_EQ(r.handled[0].size(), clv::kReceiveBufferSize - 1);
    EXPECT_NE(log().find("buffer overrun: 16384 bytes\n"), std::string::npos);
}

// Each case starts from 999. Whole numbers from 930 to 1080 are stored as given, and decimals are
// rounded: 1013.6 gives 1014 and 1013.4 gives 1013. Numeric strings are parsed. A bad string
// stores 1013 and logs why. Larger values are converted: 2992 gives 1013, 3100 gives 1050, and
// 1081 gives 366, which is out of range and logged as strange without a store.
TEST_F(FeedTest, QnhRules) {
    struct Case {
        std::string datagram;
        int stored;  // -1: nothing changes
        std::string logged;
    };
    const std::vector<Case> cases = {
        {R"({"QNH": 2992})", 1013, ""},
        {R"({"QNH": 1013.6})", 1014, ""},
        {R"({"QNH": 1013.4})", 1013, ""},
        {R"({"QNH": "1005"})", 1005, ""},
        {R"({"QNH": "high"})", 1013, "===> QNH string invalid arg: "},
        {R"({"QNH": "99999999999"})", 1013, "===> QNH string out of range: "},
        {R"({"QNH": 925})", -1, R"(? Strange QNH 925 found in {"QNH": 925})"},
        {R"({"QNH": 1081})", -1, R"(? Strange QNH 366 found in {"QNH": 1081})"},
        {R"({"QNH": 930})", 930, ""},
        {R"({"QNH": 1080})", 1080, ""},
        {R"({"QNH": 3100})", 1050, ""},
        {R"({"wind": 270})", -1, R"(no QNH {"wind": 270})"},
        {R"({"QNH": null})", -1, R"(no QNH {"QNH": null})"},
        {R"([1013])", -1, "no QNH [1013]"},
        {R"({"QNH": 1013)", -1, R"(, in {"QNH": 1013)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        clv::QnhReceiver r;
        // All three values start at 999, so a case that stores nothing leaves 999 visible in each
        // of them.
        r.lastQnh = 999;
        currentQnh = 999;
        qnhDisplay = 999;
        r.acceptDatagram(c.datagram);
        const int expected = c.stored < 0 ? 999 : c.stored;
        EXPECT_EQ(currentQnh.load(), expected);
        EXPECT_EQ(qnhDisplay.load(), expected);
        EXPECT_EQ(r.lastQnh.load(), expected);
        // An empty logged text means the case checks no log line, not that nothing was logged.
        if (!c.logged.empty()) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        }
    }
}

// A thousand identical bad datagrams add a single log line. The 200 bytes shown are the 8 bytes of
// the QNH prefix with its newline plus 192 x's. The newline is escaped to two characters, and the
// full size 8 + 16000 = 16008 is appended.
TEST_F(FeedTest, BadQnhDatagramsCannotFillTheLog) {
    clv::QnhReceiver r;
    const std::size_t before = log().size();
    // 1000 datagrams of 16 KB that are not JSON, each with a line feed inside.
    const std::string bad = "{\"QNH\":\n" + std::string(16000, 'x');
    for (int i = 0; i < 1000; ++i) r.acceptDatagram(bad);
    const std::string added = log().substr(before);
    // One line, with at most the first 200 bytes of the datagram, escaped.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added.substr(0, 500);
    EXPECT_LT(added.size(), 600u);
    EXPECT_NE(added.find("{\"QNH\":\\n" + std::string(192, 'x') + " ... (16008 bytes)"), std::string::npos)
        << added;
}

// Sending the value already held stores nothing, even with different spacing, as the sentinel 1
// stays. 1013 is the exception: it is stored again on every datagram.
TEST_F(FeedTest, QnhRepeatsChangeNothingExceptStandardPressure) {
    clv::QnhReceiver r;
    r.acceptDatagram(R"({"QNH": 1020})");
    EXPECT_EQ(currentQnh.load(), 1020);
    currentQnh = 1;  // shows whether the next datagram stores again
    r.acceptDatagram(R"({"QNH":1020})");
    EXPECT_EQ(currentQnh.load(), 1);

    r.acceptDatagram(R"({"QNH": 1013})");
    EXPECT_EQ(currentQnh.load(), 1013);
    currentQnh = 1;
    r.acceptDatagram(R"({"QNH":1013})");
    EXPECT_EQ(currentQnh.load(), 1013);
}

// An accepted QNH switches a silent weather lamp to receiving and asks for a repaint. A stopped
// lamp is not switched back on.
TEST_F(FeedTest, AcceptedQnhRelightsASilentWeatherLamp) {
    clv::QnhReceiver r;
    weatherLamp = kLampSilent;
    const int repaints = gf_nullUiPort().repaintRequests();
    r.acceptDatagram(R"({"QNH": 1021})");
    EXPECT_EQ(weatherLamp.load(), kLampReceiving);
    EXPECT_GT(gf_nullUiPort().repaintRequests(), repaints);
    weatherLamp = kLampStopped;
    r.acceptDatagram(R"({"QNH": 1022})");
    EXPECT_EQ(weatherLamp.load(), kLampStopped);
}

// Each gf_updateFeedLamps call compares the receivers' counters with those taken at the previous
// call. The first call only sets the baseline, so the second call, with nothing received between
// them, shows both lamps silent.
TEST_F(FeedTest, LampsShowSilenceAndReceiving) {
    realTrafficConnected = true;
    gf_updateFeedLamps();  // takes the counters as they are
    gf_updateFeedLamps();
    EXPECT_EQ(weatherLamp.load(), kLampSilent);
    EXPECT_EQ(trafficLamp.load(), kLampSilent);

    qnhReceiver.acceptDatagram(R"({"QNH": 1017})");
    gf_updateFeedLamps();
    EXPECT_EQ(weatherLamp.load(), kLampReceiving);
    EXPECT_EQ(trafficLamp.load(), kLampSilent);

    // Even a datagram that is not a valid traffic line counts as receipt for the traffic lamp.
    trafficReceiver.acceptDatagram("x");
    qnhReceiver.acceptDatagram(R"({"QNH": 1018})");
    gf_updateFeedLamps();
    EXPECT_EQ(trafficLamp.load(), kLampReceiving);
    EXPECT_EQ(weatherLamp.load(), kLampReceiving);

    // Without RealTraffic the lamps are left alone.
    realTrafficConnected = false;
    gf_updateFeedLamps();
    EXPECT_EQ(trafficLamp.load(), kLampReceiving);
}

// The reset clears the timestamp and the collected callsigns, clears both stop flags, sets lastQnh
// back to 1013 and relights both lamps. currentQnh is left as it was.
TEST_F(FeedTest, ResetForgetsTheFeedState) {
    trafficReceiver.dataTimestamp = 5.0;
    trafficReceiver.startCollectingCallsigns();
    trafficReceiver.noteCallsign("ABC123");
    trafficReceiver.stop = true;
    qnhReceiver.stop = true;
    qnhReceiver.lastQnh = 1020;
    currentQnh = 1020;
    trafficLampLit = false;
    weatherLampLit = false;
    gf_resetTrafficFeed();
    EXPECT_EQ(trafficReceiver.dataTimestamp.load(), 0.0);
    EXPECT_TRUE(trafficReceiver.takeSeenCallsigns().empty());
    EXPECT_FALSE(trafficReceiver.stop.load());
    EXPECT_FALSE(qnhReceiver.stop.load());
    EXPECT_EQ(qnhReceiver.lastQnh.load(), 1013);
    EXPECT_EQ(currentQnh.load(), 1020);
    EXPECT_TRUE(trafficLampLit.load());
    EXPECT_TRUE(weatherLampLit.load());
}

// The text is the error code followed by its description. Codes without a known description get a
// fallback text, spelled exactly as asserted.
TEST(WsaErrorText, CodeAndText) {
    EXPECT_EQ(gf_wsaErrorText(10048), "10048 Address already in use");
    EXPECT_EQ(gf_wsaErrorText(10054), "10054 Connection reset by peer");
    EXPECT_EQ(gf_wsaErrorText(11004), "11004 No host data of that type was found");
    EXPECT_EQ(gf_wsaErrorText(10090), "10090 Unknown errror code");
}

// Port 0 lets the system pick free ports, and boundPort reports the port actually bound. Starting
// the readers switches both lamps to receiving. One traffic line and one QNH datagram sent over
// loopback must end up as one queued update and a stored QNH of 1009.
TEST_F(FeedTest, ReadersReceiveOverLoopbackAndStopOnRequest) {
    gf_setReaderPorts(0, 0);
    {
        std::lock_guard lock(runMutex);
        flightRunning = true;
    }
    trafficReceiver.setRangeCentre({47.45, 8.56});
    lateralRangeNm = 40.0;
    gf_startQnhReader();
    gf_startTrafficReader();
    ASSERT_TRUE(eventually([] { return trafficReceiver.boundPort() != 0 && qnhReceiver.boundPort() != 0; }));
    EXPECT_EQ(trafficLamp.load(), kLampReceiving);
    EXPECT_EQ(weatherLamp.load(), kLampReceiving);

    clv::platform::Socket sender(clv::platform::openUdpSocket());
    const std::string line = clv::test::joinFields(clv::test::baseTrafficFields());
    ASSERT_TRUE(clv::platform::sendDatagram(sender.handle(), "127.0.0.1", trafficReceiver.boundPort(), line));
    ASSERT_TRUE(clv::platform::sendDatagram(sender.handle(), "127.0.0.1", qnhReceiver.boundPort(), R"({"QNH":1009})"));
    EXPECT_TRUE(eventually([] {
        std::lock_guard lock(runMutex);
        return trafficUpdateQueue.size() == 1;
    }));
    EXPECT_TRUE(eventually([] { return currentQnh.load() == 1009; }));

    // Stopping releases the traffic port, reports 0, marks the lamp stopped and raises no error.
    gf_stopReaders();
    EXPECT_EQ(trafficReceiver.boundPort(), 0);
    EXPECT_EQ(trafficLamp.load(), kLampStopped);
    EXPECT_FALSE(readerError.load());
    const std::string text = log();
    EXPECT_NE(text.find("          Traffic Reader connected\n"), std::string::npos);
    EXPECT_NE(text.find("          QNH Reader connected\n"), std::string::npos);
    EXPECT_NE(text.find("Traffic Reader has stopped\n"), std::string::npos);
    EXPECT_NE(text.find("QNH Reader has stopped\n"), std::string::npos);
}

// An 8 MB request may be capped, so the test compares the reader's socket with what a probe socket
// is granted. The buffer must exceed the system default only when that grant does.
TEST_F(FeedTest, TheTrafficSocketGetsAReceiveBufferOfSeveralMegabytes) {
    // What this system gives a socket that asks for 8 MB (it may cap the request).
    clv::platform::Socket probe(clv::platform::openUdpSocket());
    const int allowed = clv::platform::setReceiveBuffer(probe.handle(), 8 * 1024 * 1024);
    ASSERT_GT(allowed, 0);
    clv::platform::Socket plain(clv::platform::openUdpSocket());
    const int systemDefault = clv::platform::receiveBufferSize(plain.handle());

    gf_setReaderPorts(0, 0);
    gf_startTrafficReader();
    ASSERT_TRUE(eventually([] { return trafficReceiver.boundPort() != 0; }));
    const int given = clv::platform::receiveBufferSize(trafficReceiver.socket.handle());
    gf_stopReaders();
    EXPECT_GE(given, allowed);
    if (allowed > systemDefault) {
        EXPECT_GT(given, systemDefault);
    }
}

// The holder keeps the port bound, so gf_qnhReader, called directly on this thread, fails to bind
// and returns. That failure sets readerError and writes the error to the status line, the log and
// the QNH notice, but not to the error lines.
TEST_F(FeedTest, AReaderThatCannotBindReportsAnError) {
    clv::platform::Socket holder(clv::platform::openUdpSocket());
    ASSERT_TRUE(clv::platform::bindIpv4(holder.handle(), true, 0));
    const std::uint16_t port = clv::platform::localPort(holder.handle());
    gf_qnhReader(port);  // returns at once: the port is taken
    EXPECT_TRUE(readerError.load());
    // The reader's own words go to the status line; the run shows its error when it notices.
    EXPECT_TRUE(gf_nullUiPort().errorLines().empty());
    ASSERT_EQ(gf_nullUiPort().statusLines().size(), 1u);
    // The port, and who holds it, beside the error.
    const std::string held = " (UDP port " + std::to_string(port) + " on 127.0.0.1: another program holds it)";
    EXPECT_EQ(gf_nullUiPort().statusLines()[0],
              "The WeatherReader has stopped with an error: bind to stream socket failed with error: 10048 Address "
              "already in use" + held);
    EXPECT_NE(log().find("The WeatherReader has stopped with an error: bind"), std::string::npos) << log();
    // The reason stands on the strip beside the error that ends the run, which empties the status line.
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::QnhReader),
              "The WeatherReader has stopped with an error: bind to stream socket failed with error: 10048 Address "
              "already in use" + held + " (details in Log.txt)");
    EXPECT_NE(log().find("          QNH Reader disconnected\n"), std::string::npos);
    EXPECT_FALSE(qnhReceiver.socket.isOpen());

    gf_nullUiPort().clear();
    gf_trafficReader(port);
    ASSERT_EQ(gf_nullUiPort().statusLines().size(), 1u);
    EXPECT_EQ(gf_nullUiPort().statusLines()[0],
              "The TrafficReader  has stopped with an error: bind to stream socket failed with error: 10048 Address "
              "already in use" + held);
    EXPECT_NE(log().find("          Traffic Reader disconnected\n"), std::string::npos);

    // RealTraffic on another PC: the reader binds any address.
    gf_nullUiPort().clear();
    realTrafficOnThisPc = false;
    gf_trafficReader(port);
    ASSERT_EQ(gf_nullUiPort().statusLines().size(), 1u);
    EXPECT_EQ(gf_nullUiPort().statusLines()[0],
              "The TrafficReader  has stopped with an error: bind to stream socket failed with error: 10048 Address "
              "already in use (UDP port " + std::to_string(port) + " on any address: another program holds it)");
}

// The start of a reader returns once the reader holds its port or has failed to:
// the run's look at the reader's error just after finds a failed bind whatever
// the threads did meanwhile, and a reader started holds its port.
TEST_F(FeedTest, AReadersStartReturnsOnceItHoldsItsPortOrHasFailedTo) {
    clv::platform::Socket holder(clv::platform::openUdpSocket());
    ASSERT_TRUE(clv::platform::bindIpv4(holder.handle(), true, 0));
    const std::uint16_t held = clv::platform::localPort(holder.handle());
    // Twenty rounds give a race between the start and the reader thread a chance to show.
    // readerError is read at once, with no waiting, because the start returns only after the bind
    // has succeeded or failed.
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE(start);
        readerError = false;
        gf_setReaderPorts(held, 0);
        gf_startTrafficReader();
        EXPECT_TRUE(readerError.load());
        gf_startQnhReader();
        EXPECT_NE(qnhReceiver.boundPort(), 0);
        gf_stopReaders();
        // gf_stopReaders leaves the stop flags set, so they are cleared before the next round
        // starts the readers again.
        qnhReceiver.stop = false;
        trafficReceiver.stop = false;
    }
    // Only the traffic reader ever failed, so only its notice names the held port.
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::QnhReader), "");
    EXPECT_NE(gf_nullUiPort().notice(clv::Notice::TrafficReader).find("(UDP port " + std::to_string(held)),
              std::string::npos);
}

// The two readers set to one port (the settings and variables do not keep them
// apart): the second one's error names the program's own reader that holds the
// port, not another program. Either reader may be the first.
TEST_F(FeedTest, ReadersSetToOnePortSayTheProgramsOwnReaderHoldsIt) {
    struct Case {
        bool qnhFirst;
        const char* stopped;  // the reader that cannot bind, as its error names it
        const char* holder;
    };
    // Both start orders are tried. The names follow the readers' own message texts, including the
    // trailing space after TrafficReader.
    for (const Case c : {Case{true, "TrafficReader ", "QNH Reader"}, Case{false, "WeatherReader", "Traffic Reader"}}) {
        SCOPED_TRACE(c.holder);
        gf_nullUiPort().clear();
        readerError = false;
        qnhReceiver.stop = false;
        trafficReceiver.stop = false;
        // The first reader takes a port the system gives it, and holds it.
        gf_setReaderPorts(0, 0);
        if (c.qnhFirst) {
            gf_startQnhReader();
        } else {
            gf_startTrafficReader();
        }
        // The cast gives the conditional operator one common type, since the two receivers have
        // different classes.
        clv::UdpReceiver& first = c.qnhFirst ? static_cast<clv::UdpReceiver&>(qnhReceiver) : trafficReceiver;
        ASSERT_TRUE(eventually([&] { return first.boundPort() != 0; }));
        const std::uint16_t port = first.boundPort();
        if (c.qnhFirst) {
            // The second reader is run directly on the first reader's port, so its bind fails
            // before the call returns.
            gf_trafficReader(port);
        } else {
            gf_qnhReader(port);
        }
        EXPECT_TRUE(readerError.load());
        ASSERT_EQ(gf_nullUiPort().statusLines().size(), 1u);
        EXPECT_EQ(gf_nullUiPort().statusLines()[0],
                  std::string("The ") + c.stopped +
                      " has stopped with an error: bind to stream socket failed with error: 10048 Address already in "
                      "use (UDP port " + std::to_string(port) + " on 127.0.0.1: this program's own " + c.holder +
                      " holds it (both readers are set to this port))");
        gf_stopReaders();
    }
}
