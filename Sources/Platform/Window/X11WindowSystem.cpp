#include "Platform/Window/X11WindowSystem.h"

#include "Platform/Dispatcher.h"
#include "Platform/Thread.h"
#include "Platform/Utf8Strict.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Xlib names its window type Window; inside the class that name is the
// record of one of our windows, so the X type is written ::Window. Xlib's
// None macro also hides MouseButton::None: MouseButton{} is written instead.

namespace brm::platform {

namespace {

constexpr uint32_t kWheelNotch = 120;
constexpr size_t kMaxClipboardBytes = size_t(1) << 20;
constexpr int kClipboardWaitMs = 1000;

// ---- X errors ----
//
// Xlib has one error handler per process. While a call of ours runs, ours is
// swapped in: it counts the errors of our connection and hands those of any
// other connection to the handler it replaced. The outermost trap syncs (so
// every error of its calls has arrived) and puts the previous handler back.
//
// A lost connection (the server gone) is an I/O error, which Xlib reports to
// the process's I/O error handler and then to the connection's exit handler,
// whose default ends the process. Every connection of ours carries an exit
// handler of ours that returns, and while a call of ours runs our I/O error
// handler is swapped in the same way: for a connection of ours it returns
// (the exit handler then runs and returns, and Xlib's call fails); any other
// connection's error goes to the handler it replaced. A connection of ours
// that failed so is marked lost: nothing is asked of it again but to free
// what Xlib holds for it and to close it.

std::atomic<Display*> s_trapDisplay{nullptr};
std::atomic<XErrorHandler> s_previousHandler{nullptr};
int s_trapDepth = 0; // the UI thread's only
std::atomic<unsigned long> s_trappedErrors{0};

std::atomic<Display*> s_ownDisplay{nullptr};  // the connection of our windows
std::atomic<Display*> s_lostDisplay{nullptr}; // that connection, once it failed
std::atomic<XIOErrorHandler> s_previousIOHandler{nullptr};
std::atomic<Display*> s_closingDisplay{nullptr}; // a connection of ours being closed

int trapHandler(Display* display, XErrorEvent* error) {
    if (display == s_trapDisplay.load()) {
        s_trappedErrors.fetch_add(1);
        return 0;
    }
    const XErrorHandler previous = s_previousHandler.load();
    if (previous != nullptr && previous != &trapHandler)
        return previous(display, error);
    return 0;
}

int ioErrorHandler(Display* display) {
    if (display != nullptr &&
        (display == s_ownDisplay.load() || display == s_trapDisplay.load() || display == s_closingDisplay.load()))
        return 0; // our exit handler follows
    const XIOErrorHandler previous = s_previousIOHandler.load();
    if (previous != nullptr && previous != &ioErrorHandler)
        return previous(display);
    return 0;
}

void ioExitHandler(Display* display, void*) {
    if (display == s_ownDisplay.load())
        s_lostDisplay.store(display);
}

// A connection of ours survives its server: its I/O errors return.
void guardConnection(Display* display) { XSetIOErrorExitHandler(display, &ioExitHandler, nullptr); }

// Our I/O error handler in force for the guard's life (the outermost guard
// swaps it in and puts the previous one back).
class IOGuard {
public:
    IOGuard() {
        if (s_ioDepth++ == 0)
            s_previousIOHandler.store(XSetIOErrorHandler(&ioErrorHandler));
    }
    ~IOGuard() {
        if (--s_ioDepth == 0) {
            const XIOErrorHandler current = XSetIOErrorHandler(s_previousIOHandler.load());
            if (current != &ioErrorHandler)
                XSetIOErrorHandler(current);
        }
    }
    IOGuard(const IOGuard&) = delete;
    IOGuard& operator=(const IOGuard&) = delete;

private:
    static inline int s_ioDepth = 0; // the UI thread's only
};

// Closes a connection of ours, whose server may be gone.
void closeGuarded(Display* display) {
    IOGuard guard;
    s_closingDisplay.store(display);
    XCloseDisplay(display);
    s_closingDisplay.store(nullptr);
}

bool isLostDisplay(Display* display) { return display != nullptr && s_lostDisplay.load() == display; }

// Whether the server has processed every request sent on the connection
// (none waits in the output buffer or unanswered): then no error or event of
// ours is still to come.
bool allAnswered(Display* display) { return NextRequest(display) - 1 == LastKnownRequestProcessed(display); }

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_display(display) {
        if (m_display == nullptr)
            return;
        if (s_trapDepth++ == 0) {
            s_trapDisplay.store(display);
            s_previousHandler.store(XSetErrorHandler(&trapHandler));
        }
        m_start = s_trappedErrors.load();
    }
    ~ErrorTrap() {
        if (m_display == nullptr)
            return;
        if (--s_trapDepth == 0) {
            // The errors of requests the server has not answered yet arrive
            // with a sync; when every request sent has been processed (an
            // idle pump that drew nothing) there is nothing to wait for,
            // and the round trip is saved.
            if (!isLostDisplay(m_display) && !allAnswered(m_display))
                XSync(m_display, False);
            // Whoever replaced our handler meanwhile keeps theirs.
            const XErrorHandler current = XSetErrorHandler(s_previousHandler.load());
            if (current != &trapHandler)
                XSetErrorHandler(current);
            s_trapDisplay.store(nullptr);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// Whether a call since the trap (or the last check) failed, or the
    /// connection is lost; syncs.
    bool failed() {
        if (m_display == nullptr || isLostDisplay(m_display))
            return true;
        XSync(m_display, False);
        const unsigned long now = s_trappedErrors.load();
        const bool any = now != m_start || isLostDisplay(m_display);
        m_start = now;
        return any;
    }

private:
    IOGuard m_io;
    Display* m_display;
    unsigned long m_start = 0;
};

// A connection for one query made while none is open.
class DisplayUse {
public:
    explicit DisplayUse(void* open) : m_display(static_cast<Display*>(open)) {
        if (m_display == nullptr) {
            m_display = XOpenDisplay(nullptr);
            m_owned = true;
            if (m_display != nullptr)
                guardConnection(m_display);
        }
    }
    ~DisplayUse() {
        if (m_owned && m_display != nullptr)
            closeGuarded(m_display);
    }
    DisplayUse(const DisplayUse&) = delete;
    DisplayUse& operator=(const DisplayUse&) = delete;
    Display* get() const { return m_display; }

private:
    Display* m_display;
    bool m_owned = false;
};

void reportNoDisplay() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "brm: cannot open the X display (DISPLAY=%s); no editor window\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
}

// ---- text ----

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        uint8_t bytes[4];
        out.append(reinterpret_cast<const char*>(bytes), size_t(encodeUtf8(cp, bytes)));
    }
    return out;
}

void appendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// Strict UTF-8 (Platform/Utf8Strict.h) to UTF-16; false for anything else.
bool fromUtf8(const unsigned char* s, size_t n, std::u16string& out) {
    out.clear();
    const std::string_view bytes(reinterpret_cast<const char*>(s), n);
    size_t i = 0;
    uint32_t cp = 0;
    while (i < n) {
        if (!nextStrictUtf8(bytes, i, cp))
            return false;
        appendUtf16(out, cp);
    }
    return true;
}

// ---- keys ----

bool isDeadKeysym(KeySym sym) { return sym >= 0xFE50 && sym <= 0xFE93; }

// The virtual key of a key event: named by the keysym of the key's first
// level, so a letter is its upper-case letter whatever the modifiers.
uint32_t virtualKeyOf(XKeyEvent& event) {
    const KeySym sym = XLookupKeysym(&event, 0);
    if (sym >= XK_a && sym <= XK_z)
        return uint32_t('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return uint32_t('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return uint32_t('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F24)
        return kKeyF1 + uint32_t(sym - XK_F1);
    switch (sym) {
    case XK_BackSpace:
        return kKeyBackspace;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return kKeyTab;
    case XK_Return:
    case XK_KP_Enter:
        return kKeyEnter;
    case XK_Escape:
        return kKeyEscape;
    case XK_space:
        return kKeySpace;
    case XK_Prior:
        return kKeyPageUp;
    case XK_Next:
        return kKeyPageDown;
    case XK_End:
        return kKeyEnd;
    case XK_Home:
        return kKeyHome;
    case XK_Left:
        return kKeyLeft;
    case XK_Up:
        return kKeyUp;
    case XK_Right:
        return kKeyRight;
    case XK_Down:
        return kKeyDown;
    case XK_Insert:
        return kKeyInsert;
    case XK_Delete:
        return kKeyDelete;
    case XK_Shift_L:
    case XK_Shift_R:
        return kKeyShift;
    case XK_Control_L:
    case XK_Control_R:
        return kKeyControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return kKeyAlt;
    default:
        return 0;
    }
}

// The keysyms a virtual key stands for, for keyState (modifiers and buttons
// are read from the pointer's state instead).
std::vector<KeySym> keysymsOf(uint32_t virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return {KeySym(XK_a + (virtualKey - 'A'))};
    if (virtualKey >= '0' && virtualKey <= '9')
        return {KeySym(XK_0 + (virtualKey - '0'))};
    if (virtualKey >= kKeyF1 && virtualKey < kKeyF1 + 24)
        return {KeySym(XK_F1 + (virtualKey - kKeyF1))};
    switch (virtualKey) {
    case kKeyBackspace:
        return {XK_BackSpace};
    case kKeyTab:
        return {XK_Tab};
    case kKeyEnter:
        return {XK_Return, XK_KP_Enter};
    case kKeyEscape:
        return {XK_Escape};
    case kKeySpace:
        return {XK_space};
    case kKeyPageUp:
        return {XK_Prior};
    case kKeyPageDown:
        return {XK_Next};
    case kKeyEnd:
        return {XK_End};
    case kKeyHome:
        return {XK_Home};
    case kKeyLeft:
        return {XK_Left};
    case kKeyUp:
        return {XK_Up};
    case kKeyRight:
        return {XK_Right};
    case kKeyDown:
        return {XK_Down};
    case kKeyInsert:
        return {XK_Insert};
    case kKeyDelete:
        return {XK_Delete};
    default:
        return {};
    }
}

// What a key produces: the character of a Unicode keysym, else the Latin-1
// text XLookupString gives; a dead key produces none.
void translateKey(XKeyEvent& event, KeyMessage& key) {
    char buffer[32];
    KeySym sym = NoSymbol;
    const int n = XLookupString(&event, buffer, int(sizeof buffer), &sym, nullptr);
    key.virtualKey = virtualKeyOf(event);
    if (isDeadKeysym(sym)) {
        key.isDeadKey = true;
        return;
    }
    std::u16string text;
    if ((sym & 0xFF000000) == 0x01000000) {
        const uint32_t cp = uint32_t(sym & 0x00FFFFFF);
        if (cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
            appendUtf16(text, cp);
    } else {
        for (int i = 0; i < n; ++i)
            text += char16_t(static_cast<unsigned char>(buffer[i]));
    }
    key.count = uint32_t(std::min<size_t>(text.size(), KeyMessage::kMaxUnits));
    std::copy_n(text.begin(), key.count, key.text);
}

// ---- pixels ----

int bitsPerPixelOf(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bpp = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bpp;
}

unsigned long scaleChannel(unsigned value, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long max = (bits >= 64) ? ~0ul : ((1ul << bits) - 1);
    return ((value * max + 127) / 255) << shift;
}

int32_t clampToInt32(long value) { return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX)); }

// Our handles start at 2^32; X ids are below it.
bool isForeignHandle(WindowHandle window) { return window != 0 && window < (WindowHandle(1) << 32); }

} // namespace

// ---- records ----

struct X11WindowSystem::Connection {
    Display* display = nullptr;
    ::Window root = 0;
    ::Window utility = 0; // selection owner and receiver of converted selections
    Cursor blank = 0;
    Atom wmProtocols = 0, wmDelete = 0, motifHints = 0, netWmState = 0, skipTaskbar = 0, skipPager = 0, netWmPid = 0,
         netWmName = 0, utf8 = 0, netActiveWindow = 0, clipboard = 0, targets = 0, clipProperty = 0, stampProperty = 0,
         incr = 0, windowType = 0, typeDropdown = 0, typeUtility = 0;
    int bpp24 = 0;

    explicit Connection(Display* d) : display(d), root(DefaultRootWindow(d)) {
        const char* names[] = {"WM_PROTOCOLS",
                               "WM_DELETE_WINDOW",
                               "_MOTIF_WM_HINTS",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_STATE_SKIP_PAGER",
                               "_NET_WM_PID",
                               "_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_ACTIVE_WINDOW",
                               "CLIPBOARD",
                               "TARGETS",
                               "BRM_CLIPBOARD",
                               "BRM_TIMESTAMP",
                               "INCR",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                               "_NET_WM_WINDOW_TYPE_UTILITY"};
        Atom atoms[std::size(names)] = {};
        XInternAtoms(d, const_cast<char**>(names), int(std::size(names)), False, atoms);
        Atom* out[] = {&wmProtocols,  &wmDelete,      &motifHints, &netWmState,      &skipTaskbar,  &skipPager,
                       &netWmPid,     &netWmName,     &utf8,       &netActiveWindow, &clipboard,    &targets,
                       &clipProperty, &stampProperty, &incr,       &windowType,      &typeDropdown, &typeUtility};
        for (size_t i = 0; i < std::size(out); ++i)
            *out[i] = atoms[i];
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = PropertyChangeMask;
        utility = XCreateWindow(d, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &a);
        bpp24 = bitsPerPixelOf(d, 24);
    }

    Cursor blankCursor() {
        if (blank == 0) {
            const char bits[1] = {0};
            const Pixmap pixmap = XCreateBitmapFromData(display, root, bits, 1, 1);
            XColor black{};
            blank = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(display, pixmap);
        }
        return blank;
    }

    // A server timestamp: the time of a zero-length property append.
    Time serverTime() {
        XChangeProperty(display, utility, stampProperty, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        struct Match {
            ::Window window;
            Atom atom;
        } match{utility, stampProperty};
        XIfEvent(
            display, &event,
            [](Display*, XEvent* e, XPointer arg) -> Bool {
                const auto* m = reinterpret_cast<const Match*>(arg);
                return e->type == PropertyNotify && e->xproperty.window == m->window && e->xproperty.atom == m->atom;
            },
            reinterpret_cast<XPointer>(&match));
        return event.xproperty.time;
    }

    // Whether the window or one of its ancestors carries this process's id in
    // _NET_WM_PID (the nearest one that carries any decides).
    bool belongsToThisProcess(::Window window) {
        for (int level = 0; window != 0 && window != root && level < 64; ++level) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success &&
                data != nullptr) {
                const bool ours = format == 32 && count == 1 &&
                                  (unsigned long)(*reinterpret_cast<long*>(data)) == (unsigned long)getpid();
                XFree(data);
                if (type == XA_CARDINAL)
                    return ours;
            } else if (data != nullptr) {
                XFree(data);
            }
            ::Window rootReturn = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &n))
                return false;
            if (children)
                XFree(children);
            window = parent;
        }
        return false;
    }
};

struct X11WindowSystem::Window final : WindowRecord {
    ::Window xid = 0;    // the X window on the open connection
    bool isGone = false; // the X window went with a foreign ancestor
    GC gc = nullptr;
    Visual* visual = nullptr;
    int xDepth = 0;
};

struct X11WindowSystem::Event {
    enum class Kind { X, WarpMove, Leave };
    Kind kind = Kind::X;
    XEvent x{};
    WindowHandle window = 0; // WarpMove: the window under the point; Leave: the window
    int32_t rootX = 0;
    int32_t rootY = 0;
    uint32_t state = 0;
};

class X11WindowSystem::Surface final : public RegionSurface {
public:
    Surface(X11WindowSystem& system, WindowHandle window, const UpdateRegion& update)
        : RegionSurface(window, update), m_system(system) {}
    /// Puts the pixels inside the clip and the update region's rectangles.
    void blit(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y) override;

private:
    void put(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, const Rect& target) override;

    X11WindowSystem& m_system;
};

class X11WindowSystem::Clipboard final : public ClipboardBackend {
public:
    explicit Clipboard(X11WindowSystem& system) : m_system(system) {}

    bool open() override {
        if (!m_system.m_thread.allows("clipboard") || m_system.m_display == nullptr || m_system.isLost() ||
            m_system.m_thread.owner() != currentThreadId())
            return false;
        ++m_opens;
        return true;
    }
    void close() override {
        if (m_opens > 0)
            --m_opens;
    }
    void empty() override {
        if (m_opens == 0)
            return;
        Connection& c = *m_system.m_connection;
        ErrorTrap trap(c.display);
        if (m_owns && XGetSelectionOwner(c.display, c.clipboard) == c.utility)
            XSetSelectionOwner(c.display, c.clipboard, 0, CurrentTime);
        m_owns = false;
        m_text.clear();
    }
    bool getText(std::u16string& out) override;
    bool setText(const std::u16string& text) override {
        if (m_opens == 0)
            return false;
        Connection& c = *m_system.m_connection;
        ErrorTrap trap(c.display);
        XSetSelectionOwner(c.display, c.clipboard, c.utility, c.serverTime());
        m_owns = XGetSelectionOwner(c.display, c.clipboard) == c.utility;
        m_text = m_owns ? toUtf8(text) : std::string();
        return m_owns;
    }

    void answer(const XSelectionRequestEvent& request);
    void lost() {
        m_owns = false;
        m_text.clear();
    }
    /// The text still owned when the connection closes (then forgotten).
    bool takeOwned(std::u16string& out) {
        const bool had = m_owns && fromUtf8(reinterpret_cast<const unsigned char*>(m_text.data()), m_text.size(), out);
        m_owns = false;
        m_text.clear();
        m_opens = 0;
        return had;
    }

private:
    X11WindowSystem& m_system;
    int m_opens = 0;
    bool m_owns = false;
    std::string m_text; // UTF-8
};

// ---- the clipboard ----

namespace {

using ClipboardDeadline = std::chrono::steady_clock::time_point;

// Milliseconds left until the deadline (0 or less: none).
long long millisecondsLeft(ClipboardDeadline deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// Checks `ready` until it answers true (true) or the deadline passes first
// (false), polling the connection at most 50 ms at a time in between.
template <class Ready>
bool waitUntil(Display* d, ClipboardDeadline deadline, Ready ready) {
    for (;;) {
        if (ready())
            return true;
        const auto left = millisecondsLeft(deadline);
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, int(std::min<long long>(left, 50)));
    }
}

// Waits for the owner's answer to a clipboard conversion on the utility
// window; false when the deadline passes first.
bool waitForSelectionNotify(Display* d, const X11WindowSystem::Connection& c, ClipboardDeadline deadline,
                            XEvent& event) {
    return waitUntil(d, deadline, [&] {
        return XCheckTypedWindowEvent(d, c.utility, SelectionNotify, &event) &&
               event.xselection.selection == c.clipboard;
    });
}

// Waits for a new value of the clipboard property on the utility window;
// false when the deadline passes first.
bool waitForNewPiece(Display* d, const X11WindowSystem::Connection& c, ClipboardDeadline deadline) {
    return waitUntil(d, deadline, [&] {
        XEvent e;
        while (XCheckTypedWindowEvent(d, c.utility, PropertyNotify, &e))
            if (e.xproperty.atom == c.clipProperty && e.xproperty.state == PropertyNewValue)
                return true;
        return false;
    });
}

// Reads the converted text from the clipboard property, whole or in pieces
// (INCR), at most kMaxClipboardBytes in all, with the type the owner gave
// it; false when it does not fit or a piece does not come in time.
bool readSelectionBytes(Display* d, const X11WindowSystem::Connection& c, ClipboardDeadline deadline,
                        std::string& bytes, Atom& textType) {
    const long longs = long(kMaxClipboardBytes / 4 + 1);
    bool pieces = false;
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, c.utility, c.clipProperty, 0, longs, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success)
            return false;
        // Deleting the property asks an owner sending pieces for the next;
        // only a change after it announces that piece.
        XEvent stale;
        while (XCheckTypedWindowEvent(d, c.utility, PropertyNotify, &stale)) {
        }
        XDeleteProperty(d, c.utility, c.clipProperty);
        const bool isStart = !pieces && type == c.incr;
        const bool fits = data != nullptr && format == 8 && after == 0 && bytes.size() + count <= kMaxClipboardBytes;
        if (!isStart && fits)
            bytes.append(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        if (isStart) {
            pieces = true;
        } else if (!fits) {
            return false;
        } else {
            textType = type;
            if (!pieces || count == 0)
                return true;
        }
        if (!waitForNewPiece(d, c, deadline))
            return false;
    }
}

} // namespace

bool X11WindowSystem::Clipboard::getText(std::u16string& out) {
    if (m_opens == 0)
        return false;
    Connection& c = *m_system.m_connection;
    Display* d = c.display;
    ErrorTrap trap(d);
    const ::Window owner = XGetSelectionOwner(d, c.clipboard);
    if (m_owns && owner == c.utility)
        return fromUtf8(reinterpret_cast<const unsigned char*>(m_text.data()), m_text.size(), out);
    lost(); // another program took it (its SelectionClear may still be queued)
    if (owner == 0)
        return false;
    XDeleteProperty(d, c.utility, c.clipProperty);
    XConvertSelection(d, c.clipboard, c.utf8, c.clipProperty, c.utility, CurrentTime);
    XFlush(d);
    // The owner is another client: wait for its answer, at most a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
    XEvent event;
    if (!waitForSelectionNotify(d, c, deadline, event) || event.xselection.property == 0)
        return false;
    // The text is outside input: at most 1 MiB in all, valid UTF-8 (or
    // Latin-1 when the owner answers with STRING), whole or in pieces (INCR).
    std::string bytes;
    Atom textType = 0;
    if (!readSelectionBytes(d, c, deadline, bytes, textType))
        return false;
    if (textType == c.utf8)
        return fromUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    if (textType == XA_STRING) {
        out.clear();
        for (unsigned char b : bytes)
            out += char16_t(b);
        return true;
    }
    return false;
}

void X11WindowSystem::Clipboard::answer(const XSelectionRequestEvent& request) {
    Connection& c = *m_system.m_connection;
    Display* d = c.display;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = 0;
    const Atom property = request.property != 0 ? request.property : request.target;
    if (m_owns && request.selection == c.clipboard) {
        long maxRequest = XExtendedMaxRequestSize(d);
        if (maxRequest == 0)
            maxRequest = XMaxRequestSize(d);
        const size_t maxBytes = size_t(maxRequest) * 4 - 256;
        if (request.target == c.targets) {
            const Atom list[2] = {c.targets, c.utf8};
            XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            reply.xselection.property = property;
        } else if (request.target == c.utf8 && m_text.size() <= maxBytes) {
            XChangeProperty(d, request.requestor, property, c.utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_text.data()), int(m_text.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(d, request.requestor, False, 0, &reply);
}

// ---- the system ----

X11WindowSystem::X11WindowSystem()
    : m_model(WindowHandle(1) << 32), // never an X id (they have 29 bits)
      m_clipboard(std::make_unique<Clipboard>(*this)) {
    m_events.reserve(64);
}

X11WindowSystem::~X11WindowSystem() {
    if (m_display != nullptr) {
        {
            ErrorTrap trap(static_cast<Display*>(m_display));
            m_model.forEach([&](WindowRecord& record) {
                auto& w = static_cast<Window&>(record);
                w.userData = nullptr;
                if (!w.isChild || ours(w.parent) == nullptr)
                    if (!w.isGone)
                        XDestroyWindow(static_cast<Display*>(m_display), w.xid);
                if (w.gc)
                    XFreeGC(static_cast<Display*>(m_display), w.gc);
                w.gc = nullptr;
            });
        }
        m_model.clear();
        closeDisplay();
    }
}

void* X11WindowSystem::display() const {
    // Xlib is only ever called on the layer's UI thread (never the audio
    // thread): the entries check it, this catches a slip in debug builds.
    assert(m_thread.owner() == 0 || m_thread.owner() == currentThreadId());
    return m_display;
}

X11WindowSystem::Window* X11WindowSystem::ours(WindowHandle window) const {
    return static_cast<Window*>(m_model.ours(window));
}

unsigned long X11WindowSystem::xOf(WindowHandle window) const {
    if (const Window* w = ours(window))
        return w->xid;
    return isForeignHandle(window) ? ::Window(window) : 0;
}

WindowHandle X11WindowSystem::handleOf(unsigned long xWindow) const {
    auto it = m_byX.find(xWindow);
    return it != m_byX.end() ? it->second : WindowHandle(xWindow);
}

bool X11WindowSystem::isLost() const { return isLostDisplay(static_cast<Display*>(m_display)); }

X11WindowSystem::Window* X11WindowSystem::live(WindowHandle window) const { return isLost() ? nullptr : ours(window); }

bool X11WindowSystem::openDisplay() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        reportNoDisplay();
        return false;
    }
    guardConnection(d);
    s_ownDisplay.store(d);
    {
        ErrorTrap trap(d);
        m_connection = std::make_unique<Connection>(d);
        // Held keys repeat as presses without releases.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(d, True, &supported);
    }
    m_display = d;
    ClipboardBackend& current = clipboard();
    m_previousClipboard = &current == &memoryClipboard() ? nullptr : &current;
    setClipboardBackend(m_clipboard.get());
    return true;
}

void X11WindowSystem::closeDisplay() {
    Display* d = static_cast<Display*>(m_display);
    if (d == nullptr)
        return;
    m_quietRequest = 0; // a later connection counts its requests anew
    // A text this layer still owns stays on the clipboard the process goes
    // back to.
    if (&clipboard() == m_clipboard.get())
        setClipboardBackend(m_previousClipboard);
    std::u16string owned;
    if (m_clipboard->takeOwned(owned)) {
        ClipboardBackend& board = clipboard();
        if (board.open()) {
            board.empty();
            board.setText(owned);
            board.close();
        }
    }
    if (!isLostDisplay(d)) {
        ErrorTrap trap(d);
        if (m_connection->blank != 0)
            XFreeCursor(d, m_connection->blank);
        XDestroyWindow(d, m_connection->utility);
    }
    closeGuarded(d);
    s_ownDisplay.store(nullptr);
    s_lostDisplay.store(nullptr);
    m_display = nullptr;
    m_connection.reset();
    m_events.clear();
    m_byX.clear();
    m_model.resetInput();
    m_host = 0;
    m_xButton1 = m_xButton2 = false;
    m_hasServerTime = false;
    m_appActive = false;
    m_thread.release();
}

uint64_t X11WindowSystem::eventMs(unsigned long serverTime) {
    // Server times are milliseconds that wrap at 2^32.
    serverTime &= 0xFFFFFFFFul;
    if (m_hasServerTime && serverTime < m_lastServerTime && m_lastServerTime - serverTime > 0x80000000ul)
        m_serverTimeBase += uint64_t(1) << 32;
    m_hasServerTime = true;
    m_lastServerTime = serverTime;
    return m_serverTimeBase + serverTime;
}

uint32_t X11WindowSystem::pointerState(unsigned int xState) const {
    uint32_t state = 0;
    state |= (xState & Button1Mask) ? kStateLeft : 0;
    state |= (xState & Button2Mask) ? kStateMiddle : 0;
    state |= (xState & Button3Mask) ? kStateRight : 0;
    state |= (xState & ShiftMask) ? kStateShift : 0;
    state |= (xState & ControlMask) ? kStateControl : 0;
    state |= m_xButton1 ? kStateX1 : 0;
    state |= m_xButton2 ? kStateX2 : 0;
    return state;
}

void X11WindowSystem::selectInput(const Window& w) const {
    long mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                FocusChangeMask | StructureNotifyMask;
    // Keys only while a key target is set: otherwise they pass up to the
    // host's window.
    if (m_model.keyTarget() != 0)
        mask |= KeyPressMask | KeyReleaseMask;
    XSelectInput(static_cast<Display*>(display()), w.xid, mask);
}

void X11WindowSystem::applyCursor(const Window& w) const {
    Display* d = static_cast<Display*>(display());
    if (m_model.isCursorHidden())
        XDefineCursor(d, w.xid, m_connection->blankCursor());
    else
        XUndefineCursor(d, w.xid);
}

void X11WindowSystem::applyCursorToAll() const {
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    forEachPresent([&](const Window& w) { applyCursor(w); });
    if (ours(m_model.capture()))
        XChangeActivePointerGrab(d, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask,
                                 m_model.isCursorHidden() ? m_connection->blankCursor() : 0, CurrentTime);
}

void X11WindowSystem::focusHost() {
    Display* d = static_cast<Display*>(display());
    if (d == nullptr || m_host == 0 || isLost())
        return;
    ErrorTrap trap(d);
    XSetInputFocus(d, ::Window(m_host), RevertToParent, CurrentTime);
}

WindowHandle X11WindowSystem::deepestUnderPointer(void* display, int32_t& rootX, int32_t& rootY,
                                                  uint32_t& state) const {
    Display* d = static_cast<Display*>(display);
    ::Window current = DefaultRootWindow(d);
    WindowHandle deepest = 0;
    for (int level = 0; level < 64; ++level) {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(d, current, &root, &child, &rx, &ry, &wx, &wy, &mask))
            break;
        if (level == 0) {
            rootX = rx;
            rootY = ry;
            state = pointerState(mask);
        }
        if (child == 0)
            break;
        current = child;
        deepest = child;
    }
    return handleOf(deepest);
}

// ---- messages ----

template <class F>
void X11WindowSystem::forEachPresent(F&& f) const {
    m_model.forEach([&](const WindowRecord& record) {
        const auto& w = static_cast<const Window&>(record);
        if (!w.isGone)
            f(w);
    });
}

void X11WindowSystem::selectInputOfAll() const {
    forEachPresent([&](const Window& w) { selectInput(w); });
}

// What a destroyed window held natively, let go of after the model's
// bookkeeping (children first).
void X11WindowSystem::releaseNative(Window& w, const WindowModel::Released& held) {
    Display* d = static_cast<Display*>(display());
    if (held.capture)
        XUngrabPointer(d, CurrentTime);
    if (held.keyTarget) {
        selectInputOfAll();
        focusHost();
    }
    if (held.cursorReturned)
        applyCursorToAll();
    if (w.gc) {
        XFreeGC(d, w.gc);
        w.gc = nullptr;
    }
    m_byX.erase(w.xid);
}

// ---- windows ----

namespace {

// Creates the X window of a new window under `parentX` (a child) or under
// the root (a top-level window or pop-up) and reads its attributes back.
// A parent that is gone or a window the server refuses fails with
// kErrorInvalidWindowHandle and leaves no X window.
int createXWindow(Display* d, ::Window root, const WindowParams& params, const Rect& bounds, ::Window parentX,
                  ::Window& xWindow, XWindowAttributes& attributes) {
    ErrorTrap trap(d);
    // The parent (or owner) must exist: ours, or a foreign window.
    if (params.parent != 0) {
        XWindowAttributes parentAttributes{};
        if (!XGetWindowAttributes(d, parentX, &parentAttributes) || trap.failed())
            return kErrorInvalidWindowHandle;
    }
    const bool isPopup = !params.isChild && params.isPopup;
    XSetWindowAttributes a{};
    a.background_pixmap = 0; // none: nothing is erased
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.override_redirect = isPopup ? True : False;
    const unsigned long valueMask = CWBackPixmap | CWBorderPixel | CWBitGravity | CWOverrideRedirect;
    const int screen = DefaultScreen(d);
    if (params.isChild) {
        xWindow = XCreateWindow(d, parentX, bounds.x, bounds.y, unsigned(bounds.width), unsigned(bounds.height), 0,
                                CopyFromParent, InputOutput, CopyFromParent, valueMask, &a);
    } else {
        a.colormap = DefaultColormap(d, screen);
        xWindow =
            XCreateWindow(d, root, bounds.x, bounds.y, unsigned(bounds.width), unsigned(bounds.height), 0,
                          DefaultDepth(d, screen), InputOutput, DefaultVisual(d, screen), valueMask | CWColormap, &a);
    }
    int error = 0;
    if (trap.failed()) {
        xWindow = 0;
        error = kErrorInvalidWindowHandle;
    }
    if (error == 0 && (xWindow == 0 || !XGetWindowAttributes(d, xWindow, &attributes) || trap.failed())) {
        if (xWindow != 0)
            XDestroyWindow(d, xWindow);
        error = kErrorInvalidWindowHandle;
    }
    return error;
}

// The nearest of `window`'s ancestors (or itself) that is a child of the
// root, at most 64 levels up.
::Window topLevelAncestor(Display* d, ::Window window) {
    for (int level = 0; level < 64; ++level) {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, window, &rootReturn, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        if (parent == 0 || parent == rootReturn)
            break;
        window = parent;
    }
    return window;
}

// What the window manager reads of a top-level window: the close protocol,
// class, process id, size hints, the window type or decorations, and the
// owner it is transient for.
void setWindowManagerHints(Display* d, X11WindowSystem::Connection& c, const X11WindowSystem::Window& record,
                           const WindowParams& params, const Rect& bounds, ::Window parentX) {
    const ::Window xWindow = record.xid;
    XSetWMProtocols(d, xWindow, &c.wmDelete, 1);
    XClassHint hint{};
    hint.res_name = const_cast<char*>(params.className.c_str());
    hint.res_class = const_cast<char*>(params.className.c_str());
    XSetClassHint(d, xWindow, &hint);
    const long pid = long(getpid());
    XChangeProperty(d, xWindow, c.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints size{};
    size.flags = USPosition | PPosition | USSize | PSize;
    size.x = bounds.x;
    size.y = bounds.y;
    size.width = bounds.width;
    size.height = bounds.height;
    XSetWMNormalHints(d, xWindow, &size);
    if (record.isPopup) {
        XChangeProperty(d, xWindow, c.windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&c.typeDropdown), 1);
    } else {
        // Motif hints: flags = decorations, decorations = none.
        const long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d, xWindow, c.motifHints, c.motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        if (record.isToolWindow) {
            const Atom states[2] = {c.skipTaskbar, c.skipPager};
            XChangeProperty(d, xWindow, c.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(states), 2);
        }
    }
    // Transient for the owner's top-level window.
    if (params.parent != 0)
        XSetTransientForHint(d, xWindow, topLevelAncestor(d, parentX));
}

} // namespace

int X11WindowSystem::createWindow(const WindowParams& params, WindowHandle& window) {
    if (!m_thread.allows("createWindow"))
        return kErrorAccessDenied;
    WindowProcedure procedure = nullptr;
    Rect bounds;
    if (const int error = WindowModel::checkParams(params, procedure, bounds); error != 0)
        return error;
    // A parent is one of our live windows or a foreign window's X id; a
    // handle of ours that is gone names nothing.
    if (params.parent != 0 && ours(params.parent) == nullptr && !isForeignHandle(params.parent))
        return kErrorInvalidWindowHandle;
    if (isLost()) // the windows of the lost connection must go first
        return kErrorAccessDenied;
    if (!m_thread.claim("createWindow"))
        return kErrorAccessDenied;
    if (m_display == nullptr && !openDisplay()) {
        if (m_model.liveCount() == 0)
            m_thread.release();
        return kErrorAccessDenied;
    }
    Display* d = static_cast<Display*>(display());
    Connection& c = *m_connection;

    // The X id of the parent (or owner): ours, or the foreign window's own.
    const ::Window parentX = xOf(params.parent);
    ::Window xWindow = 0;
    XWindowAttributes attributes{};
    if (const int error = createXWindow(d, c.root, params, bounds, parentX, xWindow, attributes); error != 0) {
        // The trap has ended: the connection may close now.
        if (m_model.liveCount() == 0 && m_pumpDepth == 0)
            closeDisplay();
        return error;
    }

    ErrorTrap trap(d);
    auto record = std::make_unique<Window>();
    m_model.init(*record, params, procedure, bounds);
    record->xid = xWindow;
    record->visual = attributes.visual;
    record->xDepth = attributes.depth;
    record->gc = XCreateGC(d, xWindow, 0, nullptr);
    XSetGraphicsExposures(d, record->gc, False);
    if (!record->isChild)
        setWindowManagerHints(d, c, *record, params, bounds, parentX);

    window = record->handle;
    if (record->isChild && ours(params.parent) == nullptr && m_host == 0)
        m_host = params.parent;
    Window& w = *record;
    m_byX[xWindow] = window;
    m_model.add(std::move(record));
    selectInput(w);
    if (m_model.isCursorHidden())
        applyCursor(w);
    return 0;
}

bool X11WindowSystem::destroy(WindowHandle window) {
    if (!m_thread.allows("destroy"))
        return false;
    Window* w = ours(window);
    if (w == nullptr)
        return false;
    {
        Display* d = static_cast<Display*>(display());
        ErrorTrap trap(d);
        const bool isGone = w->isGone;
        const ::Window xid = w->xid;
        m_model.destroy(*w, [&](WindowRecord& gone, const WindowModel::Released& held) {
            releaseNative(static_cast<Window&>(gone), held);
        });
        if (!isGone)
            XDestroyWindow(d, xid);
    }
    if (m_model.liveCount() == 0 && m_pumpDepth == 0)
        closeDisplay();
    return true;
}

bool X11WindowSystem::show(WindowHandle window, bool activate) {
    if (!m_thread.allows("show"))
        return false;
    Window* w = live(window);
    if (w == nullptr)
        return false;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    m_model.show(*w);
    XMapWindow(d, w->xid);
    if (activate && !w->isChild) {
        XRaiseWindow(d, w->xid);
        // Ask a window manager to activate it, and take the focus where no
        // manager stands between (the window is viewable at once).
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = m_connection->netActiveWindow;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1; // an application's request
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, m_connection->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, w->xid, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
    }
    return true;
}

bool X11WindowSystem::setTitle(WindowHandle window, const std::u16string& title) {
    if (!m_thread.allows("setTitle"))
        return false;
    Window* w = live(window);
    if (w == nullptr)
        return false;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    const std::string utf8 = toUtf8(title);
    XChangeProperty(d, w->xid, m_connection->netWmName, m_connection->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    std::string latin1;
    for (char16_t u : title)
        latin1 += u < 0x100 ? char(u) : '?';
    XChangeProperty(d, w->xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    return true;
}

bool X11WindowSystem::setUserData(WindowHandle window, void* data) {
    return m_thread.allows("setUserData") && m_model.setUserData(window, data);
}

void* X11WindowSystem::userData(WindowHandle window) const {
    return m_thread.allows("userData") ? m_model.userData(window) : nullptr;
}

// ---- geometry ----

bool X11WindowSystem::setBounds(WindowHandle window, double x, double y, double width, double height, bool move) {
    if (!m_thread.allows("setBounds"))
        return false;
    Window* w = live(window);
    Rect r;
    const bool valid = (!move || (toNativePosition(x, r.x) && toNativePosition(y, r.y))) &&
                       toNativeSize(width, r.width) && toNativeSize(height, r.height);
    if (w == nullptr || !valid)
        return false;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    if (move)
        XMoveResizeWindow(d, w->xid, r.x, r.y, unsigned(r.width), unsigned(r.height));
    else
        XResizeWindow(d, w->xid, unsigned(r.width), unsigned(r.height));
    if (!w->isChild) {
        XSizeHints size{};
        size.flags = USPosition | PPosition | USSize | PSize;
        Rect now;
        windowRect(window, now);
        size.x = move ? r.x : now.x;
        size.y = move ? r.y : now.y;
        size.width = r.width;
        size.height = r.height;
        XSetWMNormalHints(d, w->xid, &size);
    }
    m_model.resize(*w, r.width, r.height);
    return true;
}

bool X11WindowSystem::windowRect(WindowHandle window, Rect& rect) const {
    if (!m_thread.allows("windowRect"))
        return false;
    const ::Window x = xOf(window);
    if (x == 0 || isLost())
        return false;
    DisplayUse use(m_display);
    Display* d = use.get();
    if (d == nullptr)
        return false;
    ErrorTrap trap(d);
    ::Window root = 0, child = 0;
    int gx = 0, gy = 0, sx = 0, sy = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, x, &root, &gx, &gy, &gw, &gh, &border, &depth))
        return false;
    if (!XTranslateCoordinates(d, x, root, 0, 0, &sx, &sy, &child))
        return false;
    if (trap.failed())
        return false;
    rect = Rect{sx, sy, int32_t(gw), int32_t(gh)};
    return true;
}

Rect X11WindowSystem::desktopRect() const {
    if (!m_thread.allows("desktopRect") || isLost())
        return Rect{};
    DisplayUse use(m_display);
    Display* d = use.get();
    if (d == nullptr)
        return Rect{};
    ErrorTrap trap(d);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth))
        return Rect{};
    return Rect{0, 0, int32_t(w), int32_t(h)};
}

bool X11WindowSystem::workArea(const Rect&, Rect& area) const {
    if (!m_thread.allows("workArea") || isLost())
        return false;
    DisplayUse use(m_display);
    Display* d = use.get();
    if (d == nullptr)
        return false;
    const Rect screen = desktopRect();
    if (screen.isEmpty())
        return false;
    area = screen;
    ErrorTrap trap(d);
    // The root's _NET_WORKAREA (x, y, width, height per desktop), of the
    // current desktop; the screen when it is missing or makes no sense.
    const Atom workAreaAtom = XInternAtom(d, "_NET_WORKAREA", False);
    const Atom currentAtom = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    long desktop = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), currentAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1)
            desktop = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), workAreaAtom, 0, 4 * 64, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        const long* v = reinterpret_cast<long*>(data);
        if (format == 32 && count >= 4) {
            if (desktop < 0 || (unsigned long)(desktop + 1) * 4 > count)
                desktop = 0;
            const long* a = v + desktop * 4;
            const Rect candidate = intersectRects(
                Rect{clampToInt32(a[0]), clampToInt32(a[1]), clampToInt32(a[2]), clampToInt32(a[3])}, screen);
            if (!candidate.isEmpty())
                area = candidate;
        }
        XFree(data);
    }
    return true;
}

WindowHandle X11WindowSystem::nextBelow(WindowHandle window) const {
    if (!m_thread.allows("nextBelow"))
        return 0;
    const Window* w = ours(window);
    if (xOf(window) == 0 || m_display == nullptr || isLost())
        return 0;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    const auto parentOf = [&](::Window x) -> ::Window {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, x, &rootReturn, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        return parent;
    };
    const ::Window root = m_connection->root;
    // The child of the root that holds a window (a managed window's frame).
    const auto topOf = [&](::Window x) -> ::Window {
        for (int level = 0; level < 64 && x != 0; ++level) {
            const ::Window parent = parentOf(x);
            if (parent == 0)
                return 0;
            if (parent == root)
                return x;
            x = parent;
        }
        return 0;
    };
    ::Window parent = 0;
    ::Window self = xOf(window);
    const bool topLevel = w ? !w->isChild : (parentOf(self) == root);
    if (topLevel) {
        parent = root;
        self = topOf(self);
    } else {
        parent = parentOf(self);
    }
    if (parent == 0 || self == 0)
        return 0;
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &rootReturn, &parentReturn, &children, &n))
        return 0;
    WindowHandle below = 0;
    for (unsigned int i = 0; i < n; ++i) // bottom to top
        if (children[i] == self) {
            if (i > 0)
                below = children[i - 1];
            break;
        }
    if (children)
        XFree(children);
    if (topLevel && below != 0) {
        // Name our top-level window rather than the frame a manager put it in.
        WindowHandle ourTop = 0;
        m_model.forEach([&](const WindowRecord& other) {
            if (ourTop == 0 && !other.isChild && topOf(static_cast<const Window&>(other).xid) == ::Window(below))
                ourTop = other.handle;
        });
        if (ourTop != 0)
            return ourTop;
    }
    return handleOf(below);
}

// ---- painting ----

bool X11WindowSystem::invalidate(WindowHandle window, const Rect& rect) {
    if (!m_thread.allows("invalidate"))
        return false;
    Window* w = ours(window);
    if (w == nullptr)
        return false;
    m_model.invalidate(*w, rect);
    return true;
}

void X11WindowSystem::Surface::blit(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x,
                                    int32_t y) {
    const Window* w = m_system.ours(window());
    if (w == nullptr || w->isGone || !isBlock(pixels, stride, width, height) || m_system.isLost())
        return;
    putInside(*w, pixels, stride, width, height, x, y);
}

void X11WindowSystem::Surface::put(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, const Rect& target) {
    Window* w = m_system.ours(window());
    Display* d = static_cast<Display*>(m_system.display());
    ErrorTrap trap(d);
    XRectangle clip{short(target.x), short(target.y), (unsigned short)target.width, (unsigned short)target.height};
    XSetClipRectangles(d, w->gc, 0, 0, &clip, 1, YXBanded);
    const uint8_t* origin = pixels + (int64_t(target.y) - y) * stride + (int64_t(target.x) - x) * 4;
    const Visual* v = w->visual;
    const bool direct = v != nullptr && v->c_class == TrueColor && w->xDepth == 24 &&
                        m_system.m_connection->bpp24 == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
                        v->blue_mask == 0xFF;
    if (direct) {
        // Our rows are the server's pixels already (B, G, R, x little-endian).
        XImage image{};
        image.width = target.width;
        image.height = target.height;
        image.xoffset = 0;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(const_cast<uint8_t*>(origin));
        image.byte_order = LSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = 24;
        image.bytes_per_line = stride;
        image.bits_per_pixel = 32;
        image.red_mask = 0xFF0000;
        image.green_mask = 0xFF00;
        image.blue_mask = 0xFF;
        if (XInitImage(&image))
            XPutImage(d, w->xid, w->gc, &image, 0, 0, target.x, target.y, unsigned(target.width),
                      unsigned(target.height));
        return;
    }
    // Any other visual: each pixel converted (TrueColor and DirectColor by
    // their masks, with the bits outside them, an alpha channel, set; other
    // classes as black or white by luminance).
    XImage* image = XCreateImage(d, w->visual, unsigned(w->xDepth), ZPixmap, 0, nullptr, unsigned(target.width),
                                 unsigned(target.height), 32, 0);
    if (image == nullptr)
        return;
    image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), size_t(target.height)));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return;
    }
    const bool isTrue = v != nullptr && (v->c_class == TrueColor || v->c_class == DirectColor);
    const unsigned long depthMask = w->xDepth >= 32 ? 0xFFFFFFFFul : ((1ul << w->xDepth) - 1);
    const unsigned long extra = isTrue ? depthMask & ~(v->red_mask | v->green_mask | v->blue_mask) : 0;
    const int screen = DefaultScreen(d);
    for (int32_t row = 0; row < target.height; ++row) {
        const uint8_t* p = origin + int64_t(row) * stride;
        for (int32_t col = 0; col < target.width; ++col, p += 4) {
            unsigned long pixel = 0;
            if (isTrue) {
                pixel = scaleChannel(p[2], v->red_mask) | scaleChannel(p[1], v->green_mask) |
                        scaleChannel(p[0], v->blue_mask) | extra;
            } else {
                const unsigned luminance = (p[2] * 299u + p[1] * 587u + p[0] * 114u) / 1000u;
                pixel = luminance >= 128 ? WhitePixel(d, screen) : BlackPixel(d, screen);
            }
            XPutPixel(image, col, row, pixel);
        }
    }
    XPutImage(d, w->xid, w->gc, image, 0, 0, target.x, target.y, unsigned(target.width), unsigned(target.height));
    XDestroyImage(image);
}

// ---- mouse and keyboard ----

bool X11WindowSystem::capture(WindowHandle window) {
    if (!m_thread.allows("capture"))
        return false;
    Window* w = live(window);
    if (w == nullptr)
        return false;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    // Best effort: another client's grab may refuse ours; the messages still
    // go to the capture window for as long as ours are the pointer's events.
    if (!w->isGone)
        XGrabPointer(d, w->xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask,
                     GrabModeAsync, GrabModeAsync, 0, m_model.isCursorHidden() ? m_connection->blankCursor() : 0,
                     CurrentTime);
    m_model.setCapture(window);
    return true;
}

void X11WindowSystem::releaseCapture() {
    if (!m_thread.allows("releaseCapture"))
        return;
    if (m_model.capture() == 0 || m_display == nullptr || isLost()) {
        m_model.setCapture(0);
        return;
    }
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    XUngrabPointer(d, CurrentTime);
    m_model.setCapture(0);
    queueLeaves();
}

void X11WindowSystem::queueLeave(WindowHandle window) {
    Event e;
    e.kind = Event::Kind::Leave;
    e.window = window;
    m_events.push_back(e);
}

void X11WindowSystem::queueLeaves() {
    int32_t x = 0, y = 0;
    uint32_t state = 0;
    for (WindowHandle left : m_model.leavesDue(deepestUnderPointer(display(), x, y, state)))
        queueLeave(left);
}

bool X11WindowSystem::trackLeave(WindowHandle window) {
    if (!m_thread.allows("trackLeave"))
        return false;
    Window* w = live(window);
    if (w == nullptr)
        return false;
    if (!m_model.trackLeave(*w))
        return true;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    int32_t x = 0, y = 0;
    uint32_t state = 0;
    if (m_model.hasLeft(window, deepestUnderPointer(d, x, y, state)))
        queueLeave(window);
    return true;
}

bool X11WindowSystem::setFocus(WindowHandle window) {
    if (!m_thread.allows("setFocus"))
        return false;
    if (window == 0) {
        focusHost();
        return true;
    }
    Window* w = live(window);
    if (w == nullptr)
        return false;
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
    return true;
}

bool X11WindowSystem::keyState(uint32_t virtualKey) const {
    if (!m_thread.allows("keyState") || virtualKey >= kKeyCount)
        return false;
    if (virtualKey == kKeyXButton1)
        return m_xButton1;
    if (virtualKey == kKeyXButton2)
        return m_xButton2;
    if (isLost())
        return false;
    DisplayUse use(m_display);
    Display* d = use.get();
    if (d == nullptr)
        return false;
    ErrorTrap trap(d);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    switch (virtualKey) {
    case kKeyLeftButton:
    case kKeyRightButton:
    case kKeyMiddleButton:
    case kKeyShift:
    case kKeyControl:
    case kKeyAlt: {
        if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        const unsigned int bit = virtualKey == kKeyLeftButton     ? Button1Mask
                                 : virtualKey == kKeyRightButton  ? Button3Mask
                                 : virtualKey == kKeyMiddleButton ? Button2Mask
                                 : virtualKey == kKeyShift        ? ShiftMask
                                 : virtualKey == kKeyControl      ? ControlMask
                                                                  : Mod1Mask;
        return (mask & bit) != 0;
    }
    default:
        break;
    }
    const std::vector<KeySym> syms = keysymsOf(virtualKey);
    if (syms.empty())
        return false;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (KeySym sym : syms) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code != 0 && (keys[code / 8] >> (code % 8)) & 1)
            return true;
    }
    return false;
}

bool X11WindowSystem::setKeyTarget(WindowHandle window) {
    if (!m_thread.allows("setKeyTarget"))
        return false;
    Window* w = live(window);
    Display* d = static_cast<Display*>(display());
    bool ok = w != nullptr && !w->isGone;
    if (ok) {
        ErrorTrap trap(d);
        XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
        ok = !trap.failed();
    }
    const bool hadTarget = m_model.keyTarget() != 0;
    m_model.setKeyTarget(ok ? window : 0);
    if (d != nullptr && hadTarget != (m_model.keyTarget() != 0)) {
        ErrorTrap trap(d);
        selectInputOfAll();
    }
    return ok;
}

void X11WindowSystem::clearKeyTarget() {
    if (!m_thread.allows("clearKeyTarget"))
        return;
    if (m_model.keyTarget() == 0)
        return;
    m_model.setKeyTarget(0);
    if (m_display == nullptr || isLost())
        return;
    {
        ErrorTrap trap(static_cast<Display*>(display()));
        selectInputOfAll();
    }
    focusHost();
}

bool X11WindowSystem::hasKeyTarget() const {
    if (!m_thread.allows("hasKeyTarget"))
        return false;
    return m_model.keyTarget() != 0;
}

void X11WindowSystem::setDoubleClickTime(uint32_t ms) {
    if (!m_thread.allows("setDoubleClickTime"))
        return;
    m_model.doubleClick().setTimeMs(ms);
}

// ---- cursor ----

bool X11WindowSystem::cursorPos(int32_t& x, int32_t& y) const {
    if (!m_thread.allows("cursorPos") || isLost())
        return false;
    DisplayUse use(m_display);
    Display* d = use.get();
    if (d == nullptr)
        return false;
    ErrorTrap trap(d);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    x = rx;
    y = ry;
    return true;
}

bool X11WindowSystem::setCursorPos(double x, double y) {
    if (!m_thread.allows("setCursorPos") || isLost())
        return false;
    int32_t px = 0;
    int32_t py = 0;
    if (!toNativePosition(x, px) || !toNativePosition(y, py))
        return false;
    if (m_display == nullptr) {
        // No window of ours: nothing to tell.
        DisplayUse use(nullptr);
        if (use.get() == nullptr)
            return false;
        ErrorTrap trap(use.get());
        XWarpPointer(use.get(), 0, DefaultRootWindow(use.get()), 0, 0, 0, 0, px, py);
        return true;
    }
    Display* d = static_cast<Display*>(display());
    ErrorTrap trap(d);
    // Everything the server sent before the warp is taken first, so what
    // comes after it is the warp's doing (or motion racing it).
    XSync(d, False);
    drainQueue();
    const size_t before = m_events.size();
    XWarpPointer(d, 0, m_connection->root, 0, 0, 0, 0, px, py);
    XSync(d, False);
    // Where the pointer is now: the warp may have been confined, or merged.
    Event move;
    move.kind = Event::Kind::WarpMove;
    move.window = deepestUnderPointer(d, move.rootX, move.rootY, move.state);
    drainQueue();
    // The motion the warp caused becomes the one move, in the place of the
    // first such motion; none at all gets one synthesised.
    size_t place = m_events.size();
    for (size_t i = before; i < m_events.size();) {
        if (m_events[i].kind == Event::Kind::X && m_events[i].x.type == MotionNotify) {
            place = std::min(place, i);
            m_events.erase(m_events.begin() + long(i));
        } else {
            ++i;
        }
    }
    place = std::min(place, m_events.size());
    m_events.insert(m_events.begin() + long(place), move);
    return true;
}

int X11WindowSystem::showCursor(WindowHandle window, bool show) {
    if (!m_thread.allows("showCursor"))
        return m_model.cursorCounter();
    Window* w = ours(window);
    if (w == nullptr)
        return m_model.cursorCounter();
    const bool wasHidden = m_model.isCursorHidden();
    const int counter = m_model.showCursor(*w, show);
    if (wasHidden != m_model.isCursorHidden())
        applyCursorToAll();
    return counter;
}

// ---- the loop ----

void X11WindowSystem::drainQueue() {
    Display* d = static_cast<Display*>(display());
    while (XPending(d) > 0) {
        Event e;
        XNextEvent(d, &e.x);
        if (e.x.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.x.xmapping);
            continue;
        }
        m_events.push_back(e);
    }
}

namespace {

// The button (and its state bit) or the wheel step of X button `xButton`;
// false for a button nothing follows: the wheel's release, 6 and 7 (the
// horizontal wheel) and others.
bool mapButton(unsigned int xButton, bool down, MouseButton& button, uint32_t& own, int32_t& wheel) {
    switch (xButton) {
    case Button1:
        button = MouseButton::Left;
        own = kStateLeft;
        return true;
    case Button2:
        button = MouseButton::Middle;
        own = kStateMiddle;
        return true;
    case Button3:
        button = MouseButton::Right;
        own = kStateRight;
        return true;
    case Button4:
    case Button5:
        if (!down)
            return false;
        wheel = xButton == Button4 ? int32_t(kWheelNotch) : -int32_t(kWheelNotch);
        return true;
    case 8:
        button = MouseButton::X1;
        own = kStateX1;
        return true;
    case 9:
        button = MouseButton::X2;
        own = kStateX2;
        return true;
    default:
        return false;
    }
}

} // namespace

bool X11WindowSystem::deliverPointer(const Event& e) {
    Display* d = static_cast<Display*>(display());
    uint32_t message = kMessageMouseMove;
    MouseButton button{};
    int32_t wheel = 0;
    int32_t rootX = 0, rootY = 0, x = 0, y = 0;
    uint32_t state = 0;
    WindowHandle source = 0;
    uint64_t ms = 0;
    if (e.kind == Event::Kind::WarpMove) {
        rootX = e.rootX;
        rootY = e.rootY;
        state = e.state;
        source = e.window;
    } else if (e.x.type == MotionNotify) {
        const XMotionEvent& m = e.x.xmotion;
        source = handleOf(m.window);
        rootX = m.x_root;
        rootY = m.y_root;
        x = m.x;
        y = m.y;
        state = pointerState(m.state);
        eventMs(m.time);
    } else {
        const XButtonEvent& b = e.x.xbutton;
        const bool down = b.type == ButtonPress;
        source = handleOf(b.window);
        rootX = b.x_root;
        rootY = b.y_root;
        x = b.x;
        y = b.y;
        ms = eventMs(b.time);
        uint32_t own = 0;
        if (!mapButton(b.button, down, button, own, wheel))
            return false;
        if (b.button == 8)
            m_xButton1 = down;
        else if (b.button == 9)
            m_xButton2 = down;
        state = pointerState(b.state);
        state = down ? (state | own) : (state & ~own);
        message = wheel != 0 ? kMessageMouseWheel : (down ? kMessageButtonDown : kMessageButtonUp);
    }
    const WindowHandle target = m_model.pointerTarget(source);
    if (target == 0)
        return false;
    MouseMessage m;
    m.button = button;
    m.wheelDistance = wheel;
    m.state = state;
    if (message == kMessageMouseWheel) {
        m.x = rootX;
        m.y = rootY;
    } else if (target == source && e.kind == Event::Kind::X) {
        m.x = x;
        m.y = y;
    } else {
        int tx = 0, ty = 0;
        ::Window child = 0;
        if (ours(target)->isGone ||
            !XTranslateCoordinates(d, m_connection->root, ours(target)->xid, rootX, rootY, &tx, &ty, &child))
            return false;
        m.x = tx;
        m.y = ty;
    }
    return m_model.deliverPointer(target, message, m, rootX, rootY, ms);
}

bool X11WindowSystem::deliverKey(const Event& e) {
    if (m_model.liveKeyTarget() == 0)
        return false;
    XKeyEvent key = e.x.xkey;
    eventMs(key.time);
    KeyMessage k;
    translateKey(key, k);
    return m_model.deliverKey(key.type == KeyPress, k);
}

void X11WindowSystem::deliverFocus(const Event& e, int& delivered) {
    const XFocusChangeEvent& f = e.x.xfocus;
    Window* w = ours(handleOf(f.window));
    if (w == nullptr)
        return;
    if (f.detail == NotifyPointer || f.detail == NotifyInferior || f.detail == NotifyPointerRoot ||
        f.detail == NotifyDetailNone || f.mode == NotifyGrab || f.mode == NotifyUngrab)
        return;
    const WindowHandle handle = w->handle;
    if (f.type == FocusIn) {
        m_appActive = true;
        if (!w->isChild) {
            m_model.setActive(handle);
            delivered += m_model.deliver(handle, kMessageActivate, 0, 0) ? 1 : 0;
        }
        return;
    }
    Display* d = static_cast<Display*>(display());
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const WindowHandle to = (focus == 0 || focus == PointerRoot) ? 0 : handleOf(focus);
    if (!w->isChild) {
        if (m_model.active() == handle)
            m_model.setActive(0);
        delivered += m_model.deliver(handle, kMessageDeactivate, 0, 0) ? 1 : 0;
    }
    delivered += m_model.deliver(handle, kMessageFocusLost, to, 0) ? 1 : 0;
    // The application loses the activation when the focus goes to no window,
    // or to one of another process.
    const bool stays = to != 0 && (ours(to) != nullptr || m_connection->belongsToThisProcess(focus));
    if (m_appActive && !stays) {
        m_appActive = false;
        std::vector<WindowHandle> tops;
        m_model.forEach([&](const WindowRecord& other) {
            if (!other.isChild)
                tops.push_back(other.handle);
        });
        for (WindowHandle h : tops)
            delivered += m_model.deliver(h, kMessageAppDeactivate, 0, 0) ? 1 : 0;
    }
}

bool X11WindowSystem::deliverEvent(Event& e) {
    if (e.kind == Event::Kind::WarpMove)
        return deliverPointer(e);
    if (e.kind == Event::Kind::Leave)
        return m_model.deliverLeave(e.window);
    XEvent& x = e.x;
    switch (x.type) {
    case Expose:
        if (Window* w = ours(handleOf(x.xexpose.window)))
            m_model.invalidate(*w, Rect{x.xexpose.x, x.xexpose.y, x.xexpose.width, x.xexpose.height});
        return false;
    case ConfigureNotify:
        if (Window* w = ours(handleOf(x.xconfigure.window));
            w && x.xconfigure.window == x.xconfigure.event &&
            (x.xconfigure.width != w->width || x.xconfigure.height != w->height))
            m_model.resize(*w, std::max(1, x.xconfigure.width), std::max(1, x.xconfigure.height));
        return false;
    case DestroyNotify:
        // Gone with a foreign ancestor: the record stays until destroy().
        if (Window* w = ours(handleOf(x.xdestroywindow.window)))
            w->isGone = true;
        return false;
    case MotionNotify:
    case ButtonPress:
    case ButtonRelease:
        return deliverPointer(e);
    case LeaveNotify: {
        // While the window holds the capture its leave waits: releasing the
        // capture queues the leaves of the windows the pointer is outside.
        // A grab that ends with the pointer elsewhere (NotifyUngrab) leaves
        // as a plain move out does; a grab that starts does not.
        Window* w = ours(handleOf(x.xcrossing.window));
        if (w == nullptr || x.xcrossing.mode == NotifyGrab || w->handle == m_model.capture())
            return false;
        return m_model.deliverLeave(w->handle);
    }
    case KeyPress:
    case KeyRelease:
        return deliverKey(e);
    case FocusIn:
    case FocusOut: {
        int delivered = 0;
        deliverFocus(e, delivered);
        return delivered > 0;
    }
    case ClientMessage:
        if (ours(handleOf(x.xclient.window)) && x.xclient.message_type == m_connection->wmProtocols &&
            x.xclient.format == 32 && Atom(x.xclient.data.l[0]) == m_connection->wmDelete)
            return m_model.deliver(handleOf(x.xclient.window), kMessageCloseRequest, 0, 0);
        return false;
    case SelectionRequest:
        if (x.xselectionrequest.owner == m_connection->utility)
            m_clipboard->answer(x.xselectionrequest);
        return false;
    case SelectionClear:
        if (x.xselectionclear.window == m_connection->utility && x.xselectionclear.selection == m_connection->clipboard)
            m_clipboard->lost();
        return false;
    default:
        return false;
    }
}

int X11WindowSystem::pump() {
    if (!m_thread.allows("pump"))
        return 0;
    int delivered = 0;
    if (m_display != nullptr && !isLost()) {
        ++m_pumpDepth;
        Display* d = static_cast<Display*>(display());
        if (!isQuiet(d)) {
            ErrorTrap trap(d);
            // Everything the server has sent so far, in order; what the
            // procedures cause meanwhile waits for the next pump. The round
            // trip waits for what our own requests caused; when every
            // request has been answered and nothing has arrived, there is
            // nothing to wait for, and what another client causes from now
            // on comes at the next pump either way.
            if (!allAnswered(d) || XEventsQueued(d, QueuedAfterReading) > 0) {
                XSync(d, False);
                drainQueue();
            }
            // Every request answered and every event taken: until another
            // request goes out, nothing can be read but from the socket.
            m_quietRequest = allAnswered(d) ? NextRequest(d) : 0;
            std::vector<Event> batch;
            batch.swap(m_events);
            for (Event& e : batch)
                delivered += deliverEvent(e) ? 1 : 0;
            // Then one paint per shown window with an update rectangle.
            delivered += paintPending();
        }
        --m_pumpDepth;
    }
    // Then the thread's posted messages and timers.
    delivered += Dispatcher::current().pump();
    if (m_pumpDepth == 0 && m_model.liveCount() == 0 && m_display != nullptr)
        closeDisplay();
    return delivered;
}

bool X11WindowSystem::isQuiet(void* connection) const {
    Display* d = static_cast<Display*>(connection);
    // No request since a pump found nothing queued and nothing unanswered:
    // no reply has been read since, so whatever the server sent is still
    // in the socket. With the socket empty as well, and nothing taken
    // earlier or to paint, a pump has nothing to do on the connection.
    if (m_quietRequest == 0 || NextRequest(d) != m_quietRequest || QLength(d) != 0 || !m_events.empty())
        return false;
    pollfd socket{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&socket, 1, 0) != 0)
        return false;
    return !m_model.isAnyPaintDue(
        [&](const WindowRecord& w) { return !static_cast<const Window&>(w).isGone && !isLost(); });
}

int X11WindowSystem::paint() {
    if (!m_thread.allows("paint"))
        return 0;
    if (m_display == nullptr || isLost())
        return 0;
    int delivered = 0;
    // Nothing to paint: no trap and no call on the connection; an error a
    // request of the idle caused is read by the next pump, inside its trap.
    if (m_model.isAnyPaintDue([&](const WindowRecord& w) { return !static_cast<const Window&>(w).isGone; })) {
        ++m_pumpDepth;
        {
            // The trap's sync puts the pixels on the server before the return.
            ErrorTrap trap(static_cast<Display*>(display()));
            delivered = paintPending();
        }
        --m_pumpDepth;
    }
    if (m_pumpDepth == 0 && m_model.liveCount() == 0 && m_display != nullptr)
        closeDisplay();
    return delivered;
}

int X11WindowSystem::paintPending() {
    return m_model.paintPending<Surface>(
        *this, [&](const WindowRecord& w) { return !static_cast<const Window&>(w).isGone && !isLost(); });
}

void X11WindowSystem::requestQuit() {
    if (!m_thread.allows("requestQuit"))
        return;
    m_model.requestQuit();
}

} // namespace brm::platform
