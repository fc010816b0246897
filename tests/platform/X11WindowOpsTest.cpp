// The X11 window operations against a private Xvfb server. The test plays the other programs (and,
// where needed, the window manager) through its own Xlib connection.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/WindowOps.h"
#include "platform/linux/X11WindowOps.h"
#include "support/HelperProgram.h"
#include "support/ScopedSeam.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"

// Xlib's macros collide with Qt's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using Ops = platform::X11WindowOps;

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_value = qgetenv(name);
    }
    ~EnvGuard() {
        if (m_had) {
            qputenv(m_name, m_value);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};

// A private X server on a display number it picks itself, so parallel tests don't collide.
class Xvfb {
public:
    ~Xvfb() { stop(); }
    // On a display number of its own choosing; or on the given one (":5"), which fails when taken.
    bool start(const QString& display = QString()) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return false;
        QStringList argv = {program, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"};
        if (!display.isEmpty()) argv.insert(1, display);
        m_server = std::make_unique<testenv::HelperProgram>(argv, testenv::HelperProgram::Output::Read);
        if (!m_server->started()) return false;
        // A loaded machine may take its time before the server says its display.
        bool ok = false;
        const int number = m_server->readLine(120000).value_or(QByteArray()).toInt(&ok);
        if (!ok) return false;
        name = QStringLiteral(":%1").arg(number);
        return true;
    }
    void stop() {
        if (m_server) m_server->end(3000, 3000);
    }

    QString name;

private:
    std::unique_ptr<testenv::HelperProgram> m_server;
};

}  // namespace

class X11WindowOps : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() && !winetest::inCi())
            GTEST_SKIP() << "no Xvfb to run against";
        ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
        d = XOpenDisplay(xvfb.name.toLocal8Bit().constData());
        ASSERT_NE(d, nullptr);
        root = DefaultRootWindow(d);
        ops = Ops::connect(xvfb.name);
        ASSERT_NE(ops, nullptr);
    }
    void TearDown() override {
        // Both connections go before the server does.
        ops.reset();
        closeTestConnection();
        xvfb.stop();
    }
    void closeTestConnection() {
        if (d) XCloseDisplay(d);
        d = nullptr;
    }

    Atom atom(const char* name) { return XInternAtom(d, name, False); }

    Window makeWindow(Window parent = 0, bool map = true) {
        const Window w = XCreateSimpleWindow(d, parent ? parent : root, 10, 10, 100, 80, 0, 0, 0);
        if (map) XMapWindow(d, w);
        XSync(d, False);
        return w;
    }
    void setTitle(Window w, const QString& title) {
        const QByteArray utf8 = title.toUtf8();
        XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()));
        XSync(d, False);
    }
    void setLatin1Name(Window w, const QString& name) {
        const QByteArray latin1 = name.toLatin1();
        XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.constData()), int(latin1.size()));
        XSync(d, False);
    }
    void setClass(Window w, const char* instanceName, const char* className) {
        QByteArray n(instanceName);
        QByteArray c(className);
        XClassHint hint{n.data(), c.data()};
        XSetClassHint(d, w, &hint);
        XSync(d, False);
    }
    void setWindows(Window on, const char* property, const std::vector<Window>& windows) {
        std::vector<unsigned long> items(windows.begin(), windows.end());
        XChangeProperty(d, on, atom(property), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
        XSync(d, False);
    }
    int mapState(Window w) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(d, w, &attributes);
        return attributes.map_state;
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(d, &w, &revert);
        return w;
    }
    // The next event of the type on the test's connection, waited for briefly.
    std::optional<XEvent> nextEvent(int type) {
        XEvent event{};
        const bool got = testenv::waitFor([&] {
            while (XPending(d)) {
                XNextEvent(d, &event);
                if (event.type == type) return true;
            }
            return false;
        });
        return got ? std::optional<XEvent>(event) : std::nullopt;
    }
    // The test takes the window manager's place: map and configure requests and the requests sent
    // to the root come to it.
    void becomeWindowManager() {
        XSelectInput(d, root, SubstructureRedirectMask);
        XSync(d, False);
    }

    Xvfb xvfb;
    Display* d = nullptr;
    Window root = 0;
    std::shared_ptr<Ops> ops;
};

TEST_F(X11WindowOps, FindsWindowsByTitleAndClass) {
    const Window emulator = makeWindow();
    setTitle(emulator, QStringLiteral("FB Alpha - 未载入"));
    setClass(emulator, "fba.exe", "Wine");
    const Window dialog = makeWindow();
    setTitle(dialog, QStringLiteral("DeSmuME 0.9.11 svn0 x86-JIT"));
    setClass(dialog, "desmume.exe", "Wine");
    const Window console = makeWindow();  // an old program: Latin-1 WM_NAME only
    setLatin1Name(console, QStringLiteral("Café Console"));
    setClass(console, "console", "Console");
    const Window native = makeWindow();
    setTitle(native, QStringLiteral("Native - game"));
    setClass(native, "nativeemu", "Native Emu");
    makeWindow();  // untitled

    struct Case {
        const char* className;
        QString title;
        Window expected;
    };
    const Case cases[] = {
        {"", QStringLiteral("FB Alpha - 未载入"), emulator},
        // Wine keeps the Windows class to itself: the title stands in for it.
        {"FB Alpha", QString(), emulator},
        {"#32770", QStringLiteral("DeSmuME 0.9.11 svn0 x86-JIT"), dialog},
        {"", QStringLiteral("Café Console"), console},
        {"CONSOLE", QStringLiteral("Café Console"), console},
        {"Native Emu", QString(), native},
        // A program that tells its class is held to it.
        {"#32770", QStringLiteral("Café Console"), 0},
        {"Native", QString(), 0},
        // Titles match whole.
        {"", QStringLiteral("FB Alpha"), 0},
        {"", QStringLiteral("未载入"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ops->findWindow(QString::fromLatin1(c.className), c.title), c.expected)
            << c.className << " / " << c.title.toStdString();
    }
    EXPECT_EQ(ops->windowTitle(emulator), QStringLiteral("FB Alpha - 未载入"));
    EXPECT_EQ(ops->windowTitle(console), QStringLiteral("Café Console"));
}

// Wine makes an X window for each top-level window of a program, hidden ones included, as soon as
// the program creates it; the window the program shows is the one its process is known by.
TEST_F(X11WindowOps, FindsAProcessByItsShownWindowBeforeItsHiddenOnes) {
    const auto ownedBy = [&](Window w, unsigned long pid) {
        XChangeProperty(d, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(d, False);
    };
    const Window shown = makeWindow();
    setTitle(shown, QStringLiteral("FB Alpha - sf2"));
    ownedBy(shown, 4242);
    const Window hidden = makeWindow(0, false);  // made later, so it lies on top
    setTitle(hidden, QStringLiteral("FB Alpha"));
    ownedBy(hidden, 4242);
    ownedBy(makeWindow(), 4343);

    EXPECT_EQ(ops->findProcessWindow(4242, QString()), shown);
    EXPECT_EQ(ops->findProcessWindow(4242, QStringLiteral("FB Alpha")), shown);
    EXPECT_EQ(ops->findProcessWindow(4242, QStringLiteral("FB Alpha - ")), shown);
    EXPECT_EQ(ops->findProcessWindow(4242, QStringLiteral("DeSmuME")), 0u);
    EXPECT_EQ(ops->findProcessWindow(4444, QString()), 0u);
    // With none shown, a hidden one is still the process's window.
    XUnmapWindow(d, shown);
    XSync(d, False);
    EXPECT_EQ(ops->findProcessWindow(4242, QString()), hidden);
    EXPECT_FALSE(ops->isVisible(hidden));
}

TEST_F(X11WindowOps, PrefersTheManagersClientListAndLooksInsideFrames) {
    // A reparenting manager without a client list: the program's window sits in a frame and carries
    // WM_STATE.
    const Window frame = makeWindow();
    const Window framed = makeWindow(frame);
    const long normalState[2] = {1, 0};
    XChangeProperty(d, framed, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normalState), 2);
    setTitle(framed, QStringLiteral("Framed"));
    EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Framed")), framed);

    // Without a list the topmost of two equal titles is taken; with one, the listed window.
    const Window listed = makeWindow();
    setTitle(listed, QStringLiteral("Twin"));
    const Window topmost = makeWindow();
    setTitle(topmost, QStringLiteral("Twin"));
    EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Twin")), topmost);
    setWindows(root, "_NET_CLIENT_LIST", {listed});
    EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Twin")), listed);
}

TEST_F(X11WindowOps, MinimiseUnmapsWithoutAManagerAndAsksOneThatRuns) {
    const Window w = makeWindow();
    EXPECT_TRUE(ops->isVisible(w));
    ops->minimise(w);
    EXPECT_EQ(mapState(w), IsUnmapped);
    EXPECT_FALSE(ops->isVisible(w));
    ops->bringToFront(w);
    EXPECT_EQ(mapState(w), IsViewable);
    EXPECT_EQ(focus(), w);

    // A manager (owner of WM_S0) gets the iconify request and does the rest itself.
    const Window owner = makeWindow(0, false);
    XSetSelectionOwner(d, atom("WM_S0"), owner, CurrentTime);
    becomeWindowManager();
    ops->minimise(w);
    const std::optional<XEvent> request = nextEvent(ClientMessage);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->xclient.message_type, atom("WM_CHANGE_STATE"));
    EXPECT_EQ(request->xclient.window, w);
    EXPECT_EQ(request->xclient.data.l[0], IconicState);
    EXPECT_EQ(mapState(w), IsViewable);
}

TEST_F(X11WindowOps, ActivationGoesThroughAManagerThatSupportsIt) {
    const Window w = makeWindow();
    const Window other = makeWindow();
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    // An EWMH manager: a check window naming itself, and the list of what it supports.
    const Window check = makeWindow(0, false);
    setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
    setWindows(root, "_NET_SUPPORTING_WM_CHECK", {check});
    const Atom supported[2] = {atom("_NET_ACTIVE_WINDOW"), atom("_NET_WM_STATE")};
    XChangeProperty(d, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
    becomeWindowManager();

    // The manager activates it: the window is not focused behind its back. The wait is long here,
    // so the answer counts however late a loaded machine lets the test give it.
    ops->setActivationWaitMs(120000);
    std::future<void> done = std::async(std::launch::async, [&] { ops->bringToFront(w); });
    const std::optional<XEvent> request = nextEvent(ClientMessage);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->xclient.message_type, atom("_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(request->xclient.window, w);
    EXPECT_EQ(request->xclient.data.l[0], 2);
    setWindows(root, "_NET_ACTIVE_WINDOW", {w});
    done.get();
    EXPECT_EQ(focus(), other);

    // A manager that ignores the request: the window is focused directly after a short wait.
    ops->setActivationWaitMs(Ops::kActivationWaitMs);
    setWindows(root, "_NET_ACTIVE_WINDOW", {other});
    ops->bringToFront(w);
    EXPECT_EQ(focus(), w);

    // A minimised window the manager keeps mapped but marks hidden.
    EXPECT_TRUE(ops->isVisible(w));
    const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    XChangeProperty(d, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), 1);
    XSync(d, False);
    EXPECT_FALSE(ops->isVisible(w));
}

TEST_F(X11WindowOps, TappedKeyReachesTheWindowBroughtToFront) {
    const Window w = makeWindow();
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask);
    XSync(d, False);
    ops->bringToFront(w);
    ops->tapKey(platform::WindowOps::Key::Escape);
    for (int type : {KeyPress, KeyRelease}) {
        std::optional<XEvent> key = nextEvent(type);
        ASSERT_TRUE(key.has_value()) << type;
        EXPECT_EQ(key->xkey.window, w);
        EXPECT_EQ(XLookupKeysym(&key->xkey, 0), KeySym(XK_Escape));
    }
}

TEST_F(X11WindowOps, VanishedWindowsAndALostServerAreHarmless) {
    const Window kept = makeWindow();
    setTitle(kept, QStringLiteral("Kept"));
    const Window gone = makeWindow();
    XDestroyWindow(d, gone);
    XSync(d, False);
    ops->bringToFront(gone);
    ops->minimise(gone);
    EXPECT_FALSE(ops->isVisible(gone));
    EXPECT_TRUE(ops->windowTitle(gone).isEmpty());
    EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Kept")), kept);

    // Xlib's own handling would end the process here.
    closeTestConnection();
    xvfb.stop();
    EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Kept")), 0u);
    ops->bringToFront(kept);
    ops->tapKey(platform::WindowOps::Key::Escape);
    EXPECT_FALSE(ops->isVisible(kept));
}

// Once its server is gone, the display's name may be taken by another server (a parallel test's):
// the operations never talk to that one.
TEST_F(X11WindowOps, AServerThatTookTheDisplayOverIsNeverTalkedTo) {
    const Window mine = makeWindow();
    setTitle(mine, QStringLiteral("Kept"));
    ASSERT_EQ(ops->findWindow(QString(), QStringLiteral("Kept")), mine);
    const QString name = xvfb.name;
    closeTestConnection();
    xvfb.stop();

    Xvfb other;
    // Another test may take the number first; then that one is the other server, and nothing of
    // this test's is found on it either.
    if (other.start(name)) {
        Display* od = XOpenDisplay(name.toLocal8Bit().constData());
        ASSERT_NE(od, nullptr);
        const Window w = XCreateSimpleWindow(od, DefaultRootWindow(od), 10, 10, 50, 50, 0, 0, 0);
        XMapWindow(od, w);
        const QByteArray title("Kept");
        XChangeProperty(od, w, XInternAtom(od, "_NET_WM_NAME", False), XInternAtom(od, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()),
                        int(title.size()));
        XSync(od, False);
        EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Kept")), 0u);
        EXPECT_FALSE(ops->isVisible(w));
        EXPECT_TRUE(ops->windowTitle(w).isEmpty());
        XCloseDisplay(od);
    } else {
        EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("Kept")), 0u);
    }
    ops.reset();
    other.stop();
}

namespace {

// An X server that answers the connection's setup and then goes away: a server that ends while a
// client connects to it. Listens on 127.0.0.1 at the port of a display number it finds free.
class VanishingXServer {
public:
    VanishingXServer() {
        for (int number = 40; number < 100 && m_listener < 0; ++number) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::listen(fd, 4) == 0) {
                m_listener = fd;
                m_number = number;
            } else {
                ::close(fd);
            }
        }
        if (m_listener >= 0) m_thread = std::thread([this] { serveOne(); });
    }
    ~VanishingXServer() {
        if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    bool listening() const { return m_listener >= 0; }
    QString display() const { return QStringLiteral("127.0.0.1:%1").arg(m_number); }
    bool answered() const { return m_answered; }

private:
    // The next `size` bytes from the client; empty when it went away first.
    static std::vector<char> readAll(int fd, std::size_t size) {
        std::vector<char> buffer(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd, buffer.data() + got, size - got, 0);
            if (n <= 0) return {};
            got += std::size_t(n);
        }
        return buffer;
    }
    static std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

    void serveOne() {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) return;
        // The setup request: byte order, version, then the lengths of the authorisation's name and
        // data, each padded to four bytes.
        const std::vector<char> request = readAll(client, 12);
        if (!request.empty()) {
            const auto u16 = [&request](std::size_t at) {
                return std::size_t(uint8_t(request[at])) | std::size_t(uint8_t(request[at + 1])) << 8;
            };
            const std::size_t authorisation = padded(u16(6)) + padded(u16(8));
            if (authorisation == 0 || !readAll(client, authorisation).empty()) {
                const std::string reply = setupReply();
                m_answered =
                    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
            }
        }
        // Gone before the client's first request is answered.
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    // A successful setup (least significant byte first): one screen of one depth with one visual.
    static std::string setupReply() {
        std::string out;
        const auto u8 = [&out](unsigned v) { out += char(v & 0xFF); };
        const auto u16 = [&u8](unsigned v) {
            u8(v);
            u8(v >> 8);
        };
        const auto u32 = [&u16](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        u8(1), u8(0), u16(11), u16(0), u16(29);                // success, version 11.0, 29 words follow
        u32(1), u32(0x00200000), u32(0x001FFFFF), u32(256);    // release, id base and mask, motion buffer
        u16(4), u16(65535), u8(1), u8(1);                      // vendor length, max request, screens, formats
        u8(0), u8(0), u8(32), u8(32), u8(8), u8(255), u32(0);  // orders, scanline, keycodes, unused
        out += "fake";
        u8(24), u8(32), u8(32), u8(0), u32(0);                 // pixmap format: depth 24, 32 bits per pixel
        u32(0x100), u32(0x20), u32(0xFFFFFF), u32(0), u32(0);  // root, colormap, white, black, masks
        u16(320), u16(240), u16(85), u16(64), u16(1), u16(1);  // size in pixels and mm, colormaps
        u32(0x21), u8(0), u8(0), u8(24), u8(1);  // root visual, backing, save-unders, depth, depths
        u8(24), u8(0), u16(1), u32(0);           // depth 24 with one visual
        u32(0x21), u8(4), u8(8), u16(256), u32(0xFF0000), u32(0xFF00), u32(0xFF), u32(0);  // TrueColor
        return out;
    }

    int m_listener = -1;
    int m_number = 0;
    std::atomic<bool> m_answered{false};
    std::thread m_thread;
};

}  // namespace

// A server that goes away while the connection to it is being set up ends the attempt, not the
// process (Xlib's own handling would end it).
TEST(X11WindowOpsConnect, AServerThatGoesAwayWhileConnectingIsHarmless) {
    VanishingXServer server;
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(Ops::connect(server.display()), nullptr);
    EXPECT_TRUE(server.answered());
}

TEST_F(X11WindowOps, TheProcessWideInstanceUsesTheDisplayInTheEnvironment) {
    const Window w = makeWindow();
    setTitle(w, QStringLiteral("Picked"));
    {
        EnvGuard display("DISPLAY");
        qputenv("DISPLAY", xvfb.name.toLocal8Bit());
        // The default as start-up would make it now, from this DISPLAY.
        ScopedSeam fresh(platform::WindowOps::seam(), platform::WindowOps::seam().makeDefault());
        const std::shared_ptr<platform::WindowOps> picked = platform::WindowOps::instance();
        EXPECT_TRUE(picked->available());
        EXPECT_EQ(picked->findWindow(QString(), QStringLiteral("Picked")), w);
    }
}

TEST(WindowOps, WithoutAReachableDisplayTheLaunchersGetTheNoOp) {
    EnvGuard display("DISPLAY");
    for (const char* value : {static_cast<const char*>(nullptr), "", ":65000"}) {
        if (value) {
            qputenv("DISPLAY", value);
        } else {
            qunsetenv("DISPLAY");
        }
        ScopedSeam fresh(platform::WindowOps::seam(), platform::WindowOps::seam().makeDefault());
        const std::shared_ptr<platform::WindowOps> ops = platform::WindowOps::instance();
        EXPECT_FALSE(ops->available()) << (value ? value : "unset");
        EXPECT_EQ(ops->findWindow(QString(), QStringLiteral("anything")), 0u);
    }
}
