#include "platform/linux/X11WindowOps.h"

#include <setjmp.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "base/Log.h"

// Xlib's macros (None, Bool, Status, KeyPress ...) collide with Qt's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform {
namespace {

// A title longer than this (in 32-bit units) is cut; no window manager shows more anyway.
constexpr long kTitleLongs = 1024;
constexpr long kListLongs = 65536;
// A reparenting window manager puts the program's window one or two levels below the root.
constexpr int kFrameDepth = 2;
constexpr int kActivationPollMs = 10;

// Every operation of every instance runs under this lock: Xlib's error handlers are process-wide,
// and a connection opened without XInitThreads may be used by one thread at a time only.
std::mutex g_xMutex;
// The connection of the operation under way. Errors on other connections (another library's)
// go to the handlers that were installed before.
std::atomic<Display*> g_trapped{nullptr};
std::atomic<XErrorHandler> g_previousError{nullptr};
std::atomic<XIOErrorHandler> g_previousIo{nullptr};

// Set while this thread opens a connection: the I/O error of a server that goes away while the
// connection is being set up jumps back to the opening instead of ending the process. Xlib's
// handler must not return for a connection it is still setting up (its exit handler, which this
// file replaces only once the connection exists, ends the process), so a jump is the only way out.
thread_local sigjmp_buf* t_opening = nullptr;
thread_local Display* t_abandoned = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    if (t_opening) return 0;
    if (display == g_trapped.load()) {
        // A window that vanished between the lookup and its use, or a focus request for a window
        // that can't take it: the operation then has no effect, and the program goes on.
        LOG_DEBUG("X error {} on request {} for window 0x{:x}", int(event->error_code),
                  int(event->request_code), quint64(event->resourceid));
        return 0;
    }
    const XErrorHandler previous = g_previousError.load();
    return previous ? previous(display, event) : 0;
}

int onXIoError(Display* display) {
    if (sigjmp_buf* opening = t_opening) {
        t_abandoned = display;
        siglongjmp(*opening, 1);
    }
    // Returning hands over to the connection's exit handler, which marks it lost, where Xlib's own
    // handler would end the process.
    if (display == g_trapped.load()) return 0;
    const XIOErrorHandler previous = g_previousIo.load();
    return previous ? previous(display) : 0;
}

// This file's error handlers for one operation, the previous ones put back after it. Under g_xMutex.
class HandlerScope {
public:
    HandlerScope() {
        m_error = XSetErrorHandler(onXError);
        m_io = XSetIOErrorHandler(onXIoError);
        if (m_error != onXError) g_previousError = m_error;
        if (m_io != onXIoError) g_previousIo = m_io;
    }
    ~HandlerScope() {
        g_trapped = nullptr;
        XSetErrorHandler(m_error);
        XSetIOErrorHandler(m_io);
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    void expect(Display* display) { g_trapped = display; }

private:
    XErrorHandler m_error;
    XIOErrorHandler m_io;
};

// XOpenDisplay with the trap above set: null when the server cannot be reached or goes away while
// the connection is set up. Under g_xMutex, with this file's handlers in force. The connection
// given up half-made cannot be freed by Xlib; only its socket is closed.
Display* openTrapped(const QByteArray& name) {
    sigjmp_buf jump;
    Display* volatile opened = nullptr;
    t_abandoned = nullptr;
    t_opening = &jump;
    if (sigsetjmp(jump, 0) == 0) {
        opened = XOpenDisplay(name.constData());
    } else {
        if (t_abandoned) ::close(ConnectionNumber(t_abandoned));
        opened = nullptr;
    }
    t_opening = nullptr;
    return opened;
}

// The process that holds a local display (":N", "unix:N"): the number in the server's lock file;
// 0 when the display is not a local one or nobody holds it.
qint64 displayHolder(const QString& displayName) {
    QString rest = displayName;
    if (rest.startsWith(QLatin1String("unix:"))) rest = rest.mid(4);
    if (!rest.startsWith(QLatin1Char(':'))) return 0;
    bool ok = false;
    const int number = rest.mid(1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok || number < 0) return 0;
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    if (!lock.open(QIODevice::ReadOnly)) return 0;
    const qint64 pid = lock.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;

    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() {
        if (data) XFree(data);
    }
};

// False when the window has no such property of that type (or is gone).
bool readProperty(Display* d, Window w, Atom property, Atom type, long maxLongs, Property& out) {
    unsigned long after = 0;
    const int status = XGetWindowProperty(d, w, property, 0, maxLongs, False, type, &out.type, &out.format,
                                          &out.items, &after, &out.data);
    return status == Success && out.data && out.type != None && (type == AnyPropertyType || out.type == type);
}

std::vector<unsigned long> readList(Display* d, Window w, Atom property, Atom type) {
    Property p;
    if (!readProperty(d, w, property, type, kListLongs, p) || p.format != 32) return {};
    // Format 32 items arrive as longs, whatever their width on the wire.
    const auto* items = reinterpret_cast<const unsigned long*>(p.data);
    return std::vector<unsigned long>(items, items + p.items);
}

bool hasProperty(Display* d, Window w, Atom property) {
    Property p;
    unsigned long after = 0;
    return XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &p.type, &p.format, &p.items,
                              &after, &p.data) == Success &&
           p.type != None;
}

QString readTitle(Display* d, Window w) {
    {
        Property p;
        if (readProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), kTitleLongs, p) &&
            p.format == 8) {
            return QString::fromUtf8(reinterpret_cast<const char*>(p.data), qsizetype(p.items));
        }
    }
    XTextProperty text{};
    if (!XGetWMName(d, w, &text) || !text.value) return QString();
    QString title;
    const auto* bytes = reinterpret_cast<const char*>(text.value);
    if (text.encoding == XA_STRING) {
        title = QString::fromLatin1(bytes, qsizetype(text.nitems));
    } else if (text.encoding == atom(d, "UTF8_STRING")) {
        title = QString::fromUtf8(bytes, qsizetype(text.nitems));
    } else {
        // Compound text, in the old programs that still set it.
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list) {
            for (int i = 0; i < count; ++i) title += QString::fromUtf8(list[i]);
            XFreeStringList(list);
        }
    }
    XFree(text.value);
    return title;
}

bool classMatches(Display* d, Window w, const QString& className, bool titleGiven, const QString& title) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    const QString instanceName = QString::fromLatin1(hint.res_name ? hint.res_name : "");
    const QString windowClass = QString::fromLatin1(hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (instanceName.compare(className, Qt::CaseInsensitive) == 0 ||
        windowClass.compare(className, Qt::CaseInsensitive) == 0) {
        return true;
    }
    // A Windows program under Wine keeps its window classes to itself: X11 sees only the program's
    // file name (older Wine: "Wine"). The title stands in: when one is asked for it decides alone,
    // otherwise the class name must begin it (the programs looked for by class put their name first).
    if (windowClass.compare(QLatin1String("Wine"), Qt::CaseInsensitive) == 0 ||
        windowClass.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        return titleGiven || title.startsWith(className);
    }
    return false;
}

// The program's own window at or below a child of the root: the one carrying WM_STATE, which a
// window manager puts on the windows it manages; 0 when there is none within the depth.
Window clientBelow(Display* d, Window w, Atom wmState, int depth) {
    if (hasProperty(d, w, wmState)) return w;
    if (depth == 0) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && found == 0;) found = clientBelow(d, children[i], wmState, depth - 1);
    if (children) XFree(children);
    return found;
}

// The top-level windows of the programs: the window manager's list when it keeps one, otherwise
// the root's children, topmost first, each replaced by the program's window inside its frame.
std::vector<Window> topLevels(Display* d) {
    const Window root = DefaultRootWindow(d);
    const std::vector<unsigned long> clients = readList(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (!clients.empty()) return std::vector<Window>(clients.begin(), clients.end());

    std::vector<Window> list;
    Window rootOut = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootOut, &parent, &children, &count)) return list;
    const Atom wmState = atom(d, "WM_STATE");
    for (unsigned i = count; i-- > 0;) {
        const Window client = clientBelow(d, children[i], wmState, kFrameDepth);
        list.push_back(client != 0 ? client : children[i]);
    }
    if (children) XFree(children);
    return list;
}

// The window manager's EWMH check window, when one is running that keeps it up to date.
Window ewmhCheckWindow(Display* d) {
    const Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<unsigned long> fromRoot = readList(d, DefaultRootWindow(d), check, XA_WINDOW);
    if (fromRoot.empty() || fromRoot.front() == None) return None;
    // A manager that died leaves the root's entry behind; the window itself is gone then.
    const std::vector<unsigned long> fromItself = readList(d, Window(fromRoot.front()), check, XA_WINDOW);
    return !fromItself.empty() && fromItself.front() == fromRoot.front() ? Window(fromRoot.front()) : None;
}

bool windowManagerRunning(Display* d) {
    const QByteArray selection = "WM_S" + QByteArray::number(DefaultScreen(d));
    return XGetSelectionOwner(d, atom(d, selection.constData())) != None || ewmhCheckWindow(d) != None;
}

bool windowManagerSupports(Display* d, const char* name) {
    if (ewmhCheckWindow(d) == None) return false;
    const Atom wanted = atom(d, name);
    for (unsigned long a : readList(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTED"), XA_ATOM)) {
        if (Atom(a) == wanted) return true;
    }
    return false;
}

Window activeWindow(Display* d) {
    const std::vector<unsigned long> active =
        readList(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return active.empty() ? None : Window(active.front());
}

KeySym keySym(WindowOps::Key key) {
    switch (key) {
        case WindowOps::Key::Escape:
            return XK_Escape;
    }
    return NoSymbol;
}

}  // namespace

// One operation: the lock, this file's error handlers, and a working connection (or none).
class X11WindowOps::Session {
public:
    explicit Session(X11WindowOps& ops) : m_lock(g_xMutex), m_ops(ops) {
        m_scope.expect(ops.m_display);
        m_display = ops.connection();
        m_scope.expect(m_display);
    }
    ~Session() {
        // Errors of this operation's requests arrive before the handlers are put back.
        if (m_display && !m_ops.m_lost) XSync(m_display, False);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Display* display() const { return m_ops.m_lost ? nullptr : m_display; }

private:
    std::lock_guard<std::mutex> m_lock;
    X11WindowOps& m_ops;
    HandlerScope m_scope;
    Display* m_display = nullptr;
};

X11WindowOps::X11WindowOps(const QString& displayName, _XDisplay* display)
    : m_displayName(displayName), m_display(display) {
    m_clock.start();
}

std::shared_ptr<X11WindowOps> X11WindowOps::connect(const QString& displayName) {
    std::shared_ptr<X11WindowOps> ops(new X11WindowOps(displayName, nullptr));
    {
        Session session(*ops);
        if (!session.display()) return nullptr;
    }
    return ops;
}

X11WindowOps::~X11WindowOps() {
    if (!m_display) return;
    std::lock_guard<std::mutex> lock(g_xMutex);
    HandlerScope scope;
    scope.expect(m_display);
    XCloseDisplay(m_display);
}

_XDisplay* X11WindowOps::connection() {
    if (m_display && m_lost) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    if (m_display) return m_display;
    if (m_retired) return nullptr;
    if (m_opened) {
        // The server this instance talked to went away. The display's name may now be another
        // server's (a parallel test's, a new session's): only the same server is talked to again.
        const qint64 holder = displayHolder(m_displayName);
        if (m_holder == 0 || holder != m_holder) {
            m_retired = true;
            LOG_WARN("the X display {} is gone; window operations are off", m_displayName);
            return nullptr;
        }
    }
    m_lost = false;
    const QByteArray name = m_displayName.toLocal8Bit();
    m_display = openTrapped(name);
    if (!m_display) return nullptr;
    if (!m_opened) m_holder = displayHolder(m_displayName);
    m_opened = true;
    g_trapped = m_display;
    XSetIOErrorExitHandler(m_display, &X11WindowOps::onConnectionLost, this);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    return m_display;
}

void X11WindowOps::onConnectionLost(_XDisplay*, void* self) {
    auto* ops = static_cast<X11WindowOps*>(self);
    ops->m_lost = true;
    LOG_WARN("connection to the X display {} lost", ops->m_displayName);
}

WindowOps::WindowId X11WindowOps::findWindow(const QString& className, const QString& title) {
    Session session(*this);
    Display* d = session.display();
    if (!d) return 0;
    for (Window w : topLevels(d)) {
        const QString name = readTitle(d, w);
        if (!title.isEmpty() && name != title) continue;
        if (!className.isEmpty() && !classMatches(d, w, className, !title.isEmpty(), name)) continue;
        return WindowId(w);
    }
    return 0;
}

WindowOps::WindowId X11WindowOps::findProcessWindow(qint64 pid, const QString& titleStart) {
    Session session(*this);
    Display* d = session.display();
    if (!d || pid <= 0) return 0;
    const Atom pidAtom = atom(d, "_NET_WM_PID");
    // Wine makes an X window for each of a program's top-level windows, hidden ones included, as
    // soon as it creates them: a shown one is the window the program means, so it comes first.
    Window hidden = None;
    for (Window w : topLevels(d)) {
        const std::vector<unsigned long> owner = readList(d, w, pidAtom, XA_CARDINAL);
        // The program may be one its launcher started: what the runner started leads a process group.
        if (owner.empty() || (qint64(owner.front()) != pid && ::getpgid(pid_t(owner.front())) != pid_t(pid)))
            continue;
        if (!titleStart.isEmpty() && !readTitle(d, w).startsWith(titleStart)) continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return WindowId(w);
        if (hidden == None) hidden = w;
    }
    return WindowId(hidden);
}

QString X11WindowOps::windowTitle(WindowId window) {
    Session session(*this);
    Display* d = session.display();
    return d && window != 0 ? readTitle(d, Window(window)) : QString();
}

bool X11WindowOps::isVisible(WindowId window) {
    Session session(*this);
    Display* d = session.display();
    if (!d || window == 0) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, Window(window), &attributes) || attributes.map_state != IsViewable)
        return false;
    // Some window managers keep a minimised window mapped and only mark it hidden.
    const Atom hidden = atom(d, "_NET_WM_STATE_HIDDEN");
    for (unsigned long state : readList(d, Window(window), atom(d, "_NET_WM_STATE"), XA_ATOM)) {
        if (Atom(state) == hidden) return false;
    }
    return true;
}

void X11WindowOps::bringToFront(WindowId window) {
    Session session(*this);
    Display* d = session.display();
    if (!d || window == 0) return;
    const Window w = Window(window);
    if (windowManagerSupports(d, "_NET_ACTIVE_WINDOW")) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // asked for by a pager, which managers honour over focus-stealing rules
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(d);
        // A key tapped next must reach this window, so the activation is waited for (briefly).
        const qint64 start = nowMs();
        for (;;) {
            if (activeWindow(d) == w) return;
            if (nowMs() - start >= m_activationWaitMs) break;
            sleepMs(kActivationPollMs);
        }
        LOG_DEBUG("window manager left window 0x{:x} inactive; focusing it directly", window);
    }
    XMapRaised(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
}

void X11WindowOps::minimise(WindowId window) {
    Session session(*this);
    Display* d = session.display();
    if (!d || window == 0) return;
    if (windowManagerRunning(d)) {
        XIconifyWindow(d, Window(window), DefaultScreen(d));
    } else {
        // Nobody would act on an iconify request: taking the window off the screen is all there is.
        XUnmapWindow(d, Window(window));
    }
}

void X11WindowOps::tapKey(Key key) {
    Session session(*this);
    Display* d = session.display();
    if (!d) return;
    if (!m_xtest) {
        if (!m_warnedNoXtest)
            LOG_WARN("the X display {} has no XTEST extension; keys are not sent", m_displayName);
        m_warnedNoXtest = true;
        return;
    }
    const KeyCode code = XKeysymToKeycode(d, keySym(key));
    if (code == 0) return;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
}

qint64 X11WindowOps::nowMs() {
    return m_clock.elapsed();
}

void X11WindowOps::sleepMs(int ms) {
    QThread::msleep(ulong(ms > 0 ? ms : 0));
}

}  // namespace platform
