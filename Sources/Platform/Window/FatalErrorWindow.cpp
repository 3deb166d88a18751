/*
 * Shows a modal error window through plain Xlib, with a wrapped explanation in the upper third and
 * a scrollable details box below. runErrorWindow opens its own display connection, builds the
 * window, then blocks in an event loop until a close message or the window's destruction ends it.
 * The loop feeds drawing, scrolling, key handling and selection requests, which all work on texts
 * decoded once during creation. A hook can observe the window after its first painting and ask it
 * to close through the same message a window manager sends.
 */
#include "Platform/Window/FatalErrorWindow.h"

#include "Platform/Utf8Strict.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace brm::platform {

// A work area smaller than the window gives negative coordinates, so the window overhangs both
// edges evenly.
ErrorWindowRect errorWindowPlacement(int workRight, int workBottom) {
    // C++ integer division truncates toward zero, as the placement asks.
    return {(workRight - kErrorWindowSize) / 2, (workBottom - kErrorWindowSize) / 2, kErrorWindowSize,
            kErrorWindowSize};
}

// For 600 by 600 this is 580 wide and 180 high, from y 10 to 190. Heights below 63 leave nothing
// to draw, and drawLines skips such a box.
ErrorWindowRect errorWindowExplanationRect(int width, int height) { return {10, 10, width - 20, height / 3 - 20}; }

ErrorWindowRect errorWindowDetailsRect(int width, int height) {
    // The subtraction uses the same truncated third as the explanation, so rounding never opens a
    // gap: height 600 gives y 210 and height 380, ending 10 pixels above the bottom edge.
    return {10, height / 3 + 10, width - 20, height - height / 3 - 20};
}

namespace {

std::function<void(ErrorWindowProbe&)>& shownHook() {
    // Local to the function, so it is constructed on first use whatever the order of static
    // initialisation.
    static std::function<void(ErrorWindowProbe&)> hook;
    return hook;
}

// X errors of this window (a colour, a property) must never end the host's
// process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Code points of UTF-8 text; a byte that starts no well-formed sequence
// shows as '?'.
std::vector<uint32_t> decodeUtf8(const std::string& text) { return codePointsReplacing(text, '?'); }

// Code points below 256 equal their Latin-1 bytes: U+00E9 becomes byte 0xE9, while U+20AC becomes
// '?'.
std::string latin1Of(const std::string& utf8) {
    std::string out;
    for (uint32_t cp : decodeUtf8(utf8))
        out.push_back(cp < 256 ? char(cp) : '?');
    return out;
}

// Call create() once, then run(). The display connection must still be open when the destructor
// runs, because destroy() sends requests on it.
class ErrorWindow final : public ErrorWindowProbe {
public:
    ErrorWindow(Display* display, const ErrorWindowTexts& texts) : m_display(display), m_texts(texts) {}
    ~ErrorWindow() override { destroy(); }

    void create();
    void run();

    // ErrorWindowProbe
    int workRight() const override { return m_workRight; }
    int workBottom() const override { return m_workBottom; }
    ErrorWindowRect windowRect() const override;
    std::string title() const override;
    unsigned long windowId() const override { return m_window; }
    void requestClose() override;

private:
    using Line = std::vector<XChar2b>;

    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }
    unsigned long colour(unsigned short r, unsigned short g, unsigned short b, unsigned long fallback);
    void readWorkArea();
    void loadFont();
    Line toLine(const std::vector<uint32_t>& cps, size_t from, size_t to) const;
    int widthOf(const Line& line) const;
    void prepareTexts();
    std::vector<Line> wrapExplanation(int width) const;
    void draw();
    void drawLines(const std::vector<Line>& lines, const ErrorWindowRect& box, int firstLine, int shiftX);
    void scroll(int lines, int pixels);
    void handleKey(XKeyEvent& event);
    void copyDetails();
    void answerSelectionRequest(const XSelectionRequestEvent& request);
    void destroy();

    Display* m_display;
    // A reference: the caller's texts must outlive the window, since selection requests read the
    // details from it at any time during run().
    const ErrorWindowTexts& m_texts;
    int m_screen = 0;
    Window m_window = 0;
    GC m_gc = nullptr;
    XFontStruct* m_font = nullptr;
    // Whether the font has glyphs beyond the first 256; toLine depends on it.
    bool m_wideFont = false;
    unsigned long m_background = 0, m_text = 0, m_boxBackground = 0, m_border = 0;
    Atom m_wmProtocols = 0, m_wmDelete = 0, m_clipboard = 0, m_utf8 = 0, m_targets = 0, m_textAtom = 0;
    int m_workRight = 0, m_workBottom = 0;
    int m_width = kErrorWindowSize, m_height = kErrorWindowSize;
    std::vector<std::vector<uint32_t>> m_paragraphs; // explanation, split at line feeds
    std::vector<Line> m_details;
    // First details line shown, and the pixels the details are shifted to the left. scroll() keeps
    // both in range.
    int m_scrollLine = 0, m_scrollX = 0;
    bool m_open = true;
    bool m_hookCalled = false;
};

// Channels run from 0 to 0xFFFF. When the server cannot allocate the colour, the fallback pixel is
// used, so the caller has a usable value either way.
unsigned long ErrorWindow::colour(unsigned short r, unsigned short g, unsigned short b, unsigned long fallback) {
    XColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(m_display, DefaultColormap(m_display, m_screen), &c))
        return c.pixel;
    return fallback;
}

void ErrorWindow::readWorkArea() {
    const Window root = RootWindow(m_display, m_screen);
    // The full screen stands in when the window manager publishes no work area.
    m_workRight = DisplayWidth(m_display, m_screen);
    m_workBottom = DisplayHeight(m_display, m_screen);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, root, atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Success is also reported for a missing property or one of another type, so the type,
        // format and count decide whether the data can be read.
        if (type == XA_CARDINAL && format == 32 && count >= 4) {
            const auto* area = reinterpret_cast<const long*>(data); // format 32 comes as longs
            // The property holds x, y, width and height, so the edges are sums: 0, 30, 1920, 1050
            // gives right 1920 and bottom 1080.
            m_workRight = int(area[0] + area[2]);
            m_workBottom = int(area[1] + area[3]);
        }
        XFree(data);
    }
}

void ErrorWindow::loadFont() {
    // A Unicode core font where the server has one, else the 8-bit "fixed".
    for (const char* name : {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1", "fixed"}) {
        m_font = XLoadQueryFont(m_display, name);
        if (m_font)
            break;
    }
    // A max_byte1 above zero means the font is indexed by two bytes, so code points above 0xFF can
    // be drawn.
    m_wideFont = m_font && m_font->max_byte1 > 0;
}

// Turns code points [from, to) into the two-byte characters Xlib draws, high byte first: U+20AC
// becomes 0x20, 0xAC. Tabs become spaces. Other control characters, and whatever the font's index
// range or 16 bits cannot hold, become '?', so one code point always yields one character.
ErrorWindow::Line ErrorWindow::toLine(const std::vector<uint32_t>& cps, size_t from, size_t to) const {
    Line line;
    for (size_t i = from; i < to; ++i) {
        uint32_t cp = cps[i];
        if (cp == '\t')
            cp = ' ';
        if (cp > 0xFFFF || (!m_wideFont && cp > 0xFF) || cp < 0x20)
            cp = '?';
        line.push_back(XChar2b{uint8_t(cp >> 8), uint8_t(cp)});
    }
    return line;
}

int ErrorWindow::widthOf(const Line& line) const {
    return m_font ? XTextWidth16(m_font, line.data(), int(line.size())) : 0;
}

// Needs loadFont() first, because toLine reads m_wideFont. The explanation stays as code points,
// since its wrapping depends on the current width; the details are never wrapped and are converted
// here once. Both lists are appended to, so a second call would double the texts.
void ErrorWindow::prepareTexts() {
    const std::vector<uint32_t> explanation = decodeUtf8(m_texts.explanation);
    m_paragraphs.emplace_back();
    for (uint32_t cp : explanation) {
        if (cp == '\n')
            m_paragraphs.emplace_back();
        else if (cp != '\r')
            m_paragraphs.back().push_back(cp);
    }
    const std::vector<uint32_t> details = decodeUtf8(m_texts.details);
    size_t start = 0;
    // Runs one step past the end to flush a last line without a line feed. "a\r\nb\n" gives the
    // two lines "a" and "b": the carriage return is dropped, and the final line feed adds no empty
    // line. Empty lines in between are kept.
    for (size_t i = 0; i <= details.size(); ++i) {
        if (i == details.size() || details[i] == '\n') {
            size_t end = i;
            if (end > start && details[end - 1] == '\r')
                --end;
            if (i < details.size() || end > start)
                m_details.push_back(toLine(details, start, end));
            start = i + 1;
        }
    }
}

// Greedy word wrap of the explanation; a word wider than the box is broken
// wherever it has to be.
std::vector<ErrorWindow::Line> ErrorWindow::wrapExplanation(int width) const {
    std::vector<Line> lines;
    for (const auto& paragraph : m_paragraphs) {
        size_t start = 0;
        // Keeps a blank line for an empty paragraph, which the loop below would skip.
        if (paragraph.empty())
            lines.emplace_back();
        while (start < paragraph.size()) {
            size_t end = start, lastBreak = start;
            while (end < paragraph.size()) {
                // The end > start test accepts at least one character per line, so the outer loop
                // advances even when the box is narrower than a glyph.
                if (widthOf(toLine(paragraph, start, end + 1)) > width && end > start)
                    break;
                ++end;
                if (end < paragraph.size() && paragraph[end] == ' ')
                    lastBreak = end;
            }
            // Falls back to the last space that fitted. With room for five characters, "one two"
            // stops inside "two", returns to the space after "one", and "two" starts the next
            // line.
            if (end < paragraph.size() && lastBreak > start)
                end = lastBreak;
            lines.push_back(toLine(paragraph, start, end));
            start = end;
            // The spaces at a break belong to neither line.
            while (start < paragraph.size() && paragraph[start] == ' ')
                ++start;
        }
    }
    return lines;
}

// The order matters: the work area gives the placement, the font must be known before the texts
// are converted, and mapping comes last so that the window manager finds every property already
// set.
void ErrorWindow::create() {
    m_screen = DefaultScreen(m_display);
    readWorkArea();
    const ErrorWindowRect place = errorWindowPlacement(m_workRight, m_workBottom);
    m_background = colour(0xF000, 0xF000, 0xF000, WhitePixel(m_display, m_screen));
    m_boxBackground = WhitePixel(m_display, m_screen);
    m_text = BlackPixel(m_display, m_screen);
    m_border = colour(0x8000, 0x8000, 0x8000, BlackPixel(m_display, m_screen));

    const Window root = RootWindow(m_display, m_screen);
    m_window = XCreateSimpleWindow(m_display, root, place.x, place.y, unsigned(place.width), unsigned(place.height), 0,
                                   m_text, m_background);
    // StructureNotifyMask brings the ConfigureNotify and DestroyNotify events that run() handles.
    // Client messages and selection requests arrive without being selected.
    XSelectInput(m_display, m_window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);

    // The Latin-1 name is the one title() reads back; the UTF-8 property below carries the title
    // unreduced.
    XStoreName(m_display, m_window, latin1Of(m_texts.title).c_str());
    m_utf8 = atom("UTF8_STRING");
    XChangeProperty(m_display, m_window, atom("_NET_WM_NAME"), m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(m_texts.title.data()), int(m_texts.title.size()));

    XSizeHints hints{};
    // USPosition marks the place as chosen by the user, which window managers tend to respect more
    // than a program's wish.
    hints.flags = USPosition | USSize | PMinSize;
    hints.x = place.x;
    hints.y = place.y;
    hints.width = place.width;
    hints.height = place.height;
    hints.min_width = 200;
    hints.min_height = 200;
    XSetWMNormalHints(m_display, m_window, &hints);

    m_wmProtocols = atom("WM_PROTOCOLS");
    m_wmDelete = atom("WM_DELETE_WINDOW");
    // Without this protocol a window manager may close the window by cutting the connection, and
    // Xlib's default reaction to a lost connection is to exit the process.
    XSetWMProtocols(m_display, m_window, &m_wmDelete, 1);

    // A dialog kept above other windows.
    const Atom dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    // Format 32 data is passed as an array of longs, which is why the address of an Atom fits
    // here.
    XChangeProperty(m_display, m_window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    const Atom above = atom("_NET_WM_STATE_ABOVE");
    // Writing the state directly works only before mapping; on a mapped window the change has to
    // be requested from the window manager.
    XChangeProperty(m_display, m_window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);

    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_textAtom = atom("TEXT");

    loadFont();
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    if (m_font)
        XSetFont(m_display, m_gc, m_font->fid);
    prepareTexts();
    XMapRaised(m_display, m_window);
    XFlush(m_display);
}

// Draws lines from firstLine downwards, clipped to the box. Without a font nothing is drawn.
void ErrorWindow::drawLines(const std::vector<Line>& lines, const ErrorWindowRect& box, int firstLine, int shiftX) {
    if (!m_font || box.width <= 0 || box.height <= 0)
        return;
    XRectangle clip{short(box.x), short(box.y), (unsigned short)box.width, (unsigned short)box.height};
    XSetClipRectangles(m_display, m_gc, 0, 0, &clip, 1, Unsorted);
    XSetForeground(m_display, m_gc, m_text);
    const int lineHeight = m_font->ascent + m_font->descent;
    // y is the baseline, so the line's top is y minus the ascent. With ascent 11, descent 2 and a
    // box at y 10 of height 30, tops fall at 10, 23 and 36; the third line is cut by the clip, and
    // 49 ends the loop.
    int y = box.y + m_font->ascent;
    for (size_t i = size_t(std::max(firstLine, 0)); i < lines.size() && y - m_font->ascent < box.y + box.height;
         ++i, y += lineHeight) {
        if (!lines[i].empty())
            XDrawString16(m_display, m_window, m_gc, box.x - shiftX, y, lines[i].data(), int(lines[i].size()));
    }
    // The graphics context is shared: a clip left in place would cut off the details box that
    // draw() fills next.
    XSetClipMask(m_display, m_gc, None);
}

void ErrorWindow::draw() {
    XClearWindow(m_display, m_window);
    const ErrorWindowRect explanation = errorWindowExplanationRect(m_width, m_height);
    drawLines(wrapExplanation(explanation.width), explanation, 0, 0);

    const ErrorWindowRect details = errorWindowDetailsRect(m_width, m_height);
    // The bound keeps the sizes below positive before they are cast to unsigned.
    if (details.width > 2 && details.height > 2) {
        XSetForeground(m_display, m_gc, m_boxBackground);
        XFillRectangle(m_display, m_window, m_gc, details.x, details.y, unsigned(details.width),
                       unsigned(details.height));
        XSetForeground(m_display, m_gc, m_border);
        // XDrawRectangle covers one pixel more than the given width and height, so one is
        // subtracted to keep the border inside the filled box.
        XDrawRectangle(m_display, m_window, m_gc, details.x, details.y, unsigned(details.width - 1),
                       unsigned(details.height - 1));
        const ErrorWindowRect inner{details.x + 4, details.y + 3, details.width - 8, details.height - 6};
        drawLines(m_details, inner, m_scrollLine, m_scrollX);
    }
    XFlush(m_display);
}

// Moves the details by lines and pixels, clamps both, and repaints even when nothing moved.
// Callers may therefore overshoot freely.
void ErrorWindow::scroll(int lines, int pixels) {
    const int lastLine = std::max(int(m_details.size()) - 1, 0);
    m_scrollLine = std::clamp(m_scrollLine + lines, 0, lastLine);
    int widest = 0;
    for (const Line& line : m_details)
        widest = std::max(widest, widthOf(line));
    // Leaves at least 40 pixels of the widest line in reach: a widest line of 500 allows a shift
    // of up to 460.
    m_scrollX = std::clamp(m_scrollX + pixels, 0, std::max(widest - 40, 0));
    draw();
}

void ErrorWindow::handleKey(XKeyEvent& event) {
    // Index 0 is the key's unshifted symbol, so Shift does not change which branch is taken.
    const KeySym key = XLookupKeysym(&event, 0);
    const bool control = event.state & ControlMask;
    // A details box 380 high with 13-pixel lines gives 380 / 13 − 1 = 28 lines; a tiny box still
    // moves by one.
    const int page =
        m_font
            ? std::max(
                  errorWindowDetailsRect(m_width, m_height).height / std::max(m_font->ascent + m_font->descent, 1) - 1,
                  1)
            : 10;
    // Among the keys below, Home also passes −m_scrollX to return to the left edge, while End
    // keeps the horizontal shift.
    if (control && (key == XK_Insert || key == XK_KP_Insert || key == XK_c || key == XK_C))
        copyDetails();
    else if (key == XK_Up)
        scroll(-1, 0);
    else if (key == XK_Down)
        scroll(1, 0);
    else if (key == XK_Page_Up)
        scroll(-page, 0);
    else if (key == XK_Page_Down)
        scroll(page, 0);
    else if (key == XK_Home)
        scroll(-int(m_details.size()), -m_scrollX);
    else if (key == XK_End)
        scroll(int(m_details.size()), 0);
    else if (key == XK_Left)
        scroll(0, -20);
    else if (key == XK_Right)
        scroll(0, 20);
}

// The whole details text goes to the clipboard and the primary selection;
// this window serves it while it is open.
void ErrorWindow::copyDetails() {
    // Only ownership is claimed here; the bytes are sent when another client asks and
    // answerSelectionRequest runs.
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    XSetSelectionOwner(m_display, XA_PRIMARY, m_window, CurrentTime);
    XFlush(m_display);
}

void ErrorWindow::answerSelectionRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the requestor that the conversion was refused; it stays so unless a branch below
    // writes the data.
    reply.property = None;
    // Older clients may send no property; the convention is then to use the target atom as its
    // name.
    const Atom property = request.property != None ? request.property : request.target;
    // Request sizes count four-byte units, and 256 bytes are kept for the request's own header:
    // 65535 units give 261884 bytes. Longer details are refused, as they are not sent in pieces.
    const long limit = std::max(XExtendedMaxRequestSize(m_display), XMaxRequestSize(m_display)) * 4 - 256;
    if (request.target == m_targets) {
        // Must list the same targets the branches below answer.
        const Atom targets[] = {m_targets, m_utf8, XA_STRING, m_textAtom};
        XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 4);
        reply.property = property;
    } else if ((request.target == m_utf8 || request.target == m_textAtom) && long(m_texts.details.size()) < limit) {
        XChangeProperty(m_display, request.requestor, property, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_texts.details.data()), int(m_texts.details.size()));
        reply.property = property;
    } else if (request.target == XA_STRING && long(m_texts.details.size()) < limit) {
        const std::string latin1 = latin1Of(m_texts.details);
        XChangeProperty(m_display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
        reply.property = property;
    }
    // Sent after the property is written, since the requestor reads it on this event, and sent for
    // refusals too, so that it does not wait in vain.
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(m_display);
}

void ErrorWindow::run() {
    while (m_open) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
        case Expose:
            // A count above zero announces more Expose events of the same series; painting waits
            // for the last.
            if (event.xexpose.count == 0) {
                draw();
                if (!m_hookCalled) {
                    // Set before the call, so the hook runs once, on this thread, with the first
                    // painting done.
                    m_hookCalled = true;
                    if (shownHook())
                        shownHook()(*this);
                }
            }
            break;
        case ConfigureNotify:
            // Only recorded here; the Expose event that follows a resize repaints with the new
            // size.
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_wmProtocols && Atom(event.xclient.data.l[0]) == m_wmDelete)
                m_open = false;
            break;
        case KeyPress:
            handleKey(event.xkey);
            break;
        case ButtonPress:
            // Buttons 4 and 5 are the vertical wheel: three lines a step, or 40 pixels sideways
            // with Shift. Buttons 6 and 7 are the horizontal wheel.
            if (event.xbutton.button == Button4)
                scroll((event.xbutton.state & ShiftMask) ? 0 : -3, (event.xbutton.state & ShiftMask) ? -40 : 0);
            else if (event.xbutton.button == Button5)
                scroll((event.xbutton.state & ShiftMask) ? 0 : 3, (event.xbutton.state & ShiftMask) ? 40 : 0);
            else if (event.xbutton.button == 6)
                scroll(0, -40);
            else if (event.xbutton.button == 7)
                scroll(0, 40);
            break;
        case SelectionRequest:
            answerSelectionRequest(event.xselectionrequest);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == m_window) {
                // The window is already gone, so clearing the id keeps destroy() from destroying
                // it again.
                m_window = 0;
                m_open = false;
            }
            break;
        default:
            break;
        }
    }
}

ErrorWindowRect ErrorWindow::windowRect() const {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_display, m_window, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    // XGetGeometry answers relative to the parent, which may be a window manager's frame; this
    // turns the origin into root coordinates.
    XTranslateCoordinates(m_display, m_window, root, 0, 0, &x, &y, &child);
    return {x, y, int(width), int(height)};
}

std::string ErrorWindow::title() const {
    char* name = nullptr;
    std::string out;
    if (XFetchName(m_display, m_window, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// With an empty event mask the message goes to the client that created the window, which is this
// one. It waits in the queue until run() reads it, so a call from the hook returns before the
// window closes.
void ErrorWindow::requestClose() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(m_wmDelete);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, m_window, False, NoEventMask, &event);
    XFlush(m_display);
}

// Each handle is cleared once released, so a repeated call frees nothing twice.
void ErrorWindow::destroy() {
    if (m_font) {
        XFreeFont(m_display, m_font);
        m_font = nullptr;
    }
    if (m_gc) {
        XFreeGC(m_display, m_gc);
        m_gc = nullptr;
    }
    if (m_window) {
        XDestroyWindow(m_display, m_window);
        m_window = 0;
    }
    // Waits for the server, so that errors from the requests above arrive while ignoreXError is
    // still installed.
    XSync(m_display, False);
}

} // namespace

void setErrorWindowShownHook(std::function<void(ErrorWindowProbe&)> hook) { shownHook() = std::move(hook); }

ErrorWindowResult runErrorWindow(const ErrorWindowTexts& texts) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return ErrorWindowResult::NoDisplay;
    const XErrorHandler previous = XSetErrorHandler(&ignoreXError);
    {
        ErrorWindow window(display, texts);
        window.create();
        window.run();
    }
    XCloseDisplay(display);
    // Restored only after the connection is closed, so errors reported while closing still meet
    // ignoreXError.
    XSetErrorHandler(previous);
    return ErrorWindowResult::Closed;
}

} // namespace brm::platform
