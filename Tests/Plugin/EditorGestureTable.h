#pragma once
// One table of a person's gestures on the shipped editor, run through the
// dlopen host on either window backend: each row is a gesture (press, drag,
// release, double click, right click, wheel) at places computed from the
// editor's layout (the views' rectangles the plug-in reports, and the
// envelope editor's axes: a logarithmic frequency axis from 20 Hz to 20 kHz
// across its width and the edited envelope's value range, linear, up its
// height), and what must follow: the calls the host sees (every automation
// inside begin-edit … end-edit of its parameter), the values read back from
// the plug-in, the length of the undo history and changed pixels over the
// control. Rows marked audible also render a block of a 1 kHz tone before
// and after the gesture and require the output to differ.
//
// A backend supplies the pointer (window client pixels) and the picture.
#include "EditorHostSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brm::vsthost::gestures {

/// Modifier keys held during a press.
enum Modifier : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
/// Buttons (the input request's numbering).
inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;

/// The pointer and the picture of one window backend.
class Backend {
public:
    virtual ~Backend() = default;
    /// The window the pointer and the picture use from now on: `window`
    /// names it (a "window-position-id"; empty: the main window), `place`
    /// is a view's box in it, which carries the window's native id and
    /// its client area's place on the screen.
    virtual void target(const std::string& window, const EditorDriver::Box& place) = 0;
    /// A move to the target window's client (x, y); `held`: the left button.
    virtual void moveTo(int x, int y, bool held) = 0;
    virtual void press(int x, int y, int button, unsigned modifiers) = 0;
    virtual void release(int x, int y, int button, unsigned modifiers) = 0;
    /// `notches` wheel notches at (x, y), positive away from the user.
    virtual void wheel(int x, int y, int notches) = 0;
    /// The host idles (timers tick, input is delivered, the editor paints).
    virtual void idleFor(int ms) = 0;
    /// The target window's pixels (blue, green, red, unused).
    virtual std::vector<uint8_t> picture(int32_t& width, int32_t& height) = 0;
    /// Whether Alt can be held on this backend.
    virtual bool canHoldAlt() const = 0;
    /// The windows shown (the editor's and its pop-ups).
    virtual int windowCount() = 0;
    /// The clock the events are stamped with, in milliseconds: the
    /// person's, which a loaded machine's delays do not advance where the
    /// backend keeps them out.
    virtual int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// ---- The shipped document's places ----

inline constexpr const char* kSurface =
    "graph-area.eq-parametric.main-container.control-surface-container.control-surface";
inline constexpr const char* kCurveButtons = "graph-area.eq-parametric.curve-row.curve-selector.button#+";
inline constexpr const char* kEnvelopeParams = "plugin.modMain.modMorvelance.env-";

/// The nine envelopes in the curve row's order: the parameter's name, the
/// button's title and the value range of its second component (the first
/// is the frequency, 20 Hz … 20 kHz on a logarithmic scale), in the units
/// the editor shows (dB for the gains, whose parameters keep amplitudes).
struct Envelope {
    const char* name;
    const char* title;
    double low;
    double high;
    bool logarithmic;
};
inline const Envelope kEnvelopes[9] = {
    {"threshold", "Threshold", -54.0, -6.0, false}, {"ratio", "Ratio", 0.0, 1.0, false},
    {"range", "Range", 0.0, 30.0, false},           {"attack", "Attack", 0.1, 400.0, false},
    {"release", "Release", 1.0, 2000.0, false},     {"chlink", "Chn linking", 0.0, 100.0, false},
    {"sidemix", "Side chn mix", 0.0, 100.0, false}, {"pan", "Panning", -100.0, 100.0, false},
    {"outgain", "Output gain", -24.0, 24.0, false},
};

/// A point of an envelope: frequency in Hz and its value.
struct Point {
    double freq = 0.0;
    double value = 0.0;
};

/// Everything a row reaches.
class Context {
public:
    Context(VstInstance& instance, EditorDriver& editor, Backend& backend)
        : instance(instance), editor(editor), backend(backend) {}

    VstInstance& instance;
    EditorDriver& editor;
    Backend& backend;

    // ---- read back from the plug-in ----
    /// The values of group 0 of an audio parameter below the instance root.
    std::vector<double> paramValues(const std::string& path) {
        EditorInputRequest r;
        r.kind = EditorInputKind::ParamValues;
        std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
        r.x = 0;
        if (!editor.ask(r))
            return {};
        return std::vector<double>(r.values, r.values + std::min(r.valueCount, EditorInputRequest::kMaxValues));
    }
    std::vector<Point> envelope(const char* name) {
        const std::vector<double> v = paramValues(std::string(kEnvelopeParams) + name);
        std::vector<Point> points;
        // Gain envelopes keep amplitudes; the editor's axis is in dB.
        const bool gain = std::strcmp(name, "threshold") == 0 || std::strcmp(name, "outgain") == 0;
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            points.push_back(Point{v[i], gain ? 20.0 * std::log10(v[i + 1]) : v[i + 1]});
        return points;
    }
    int undoCount() {
        EditorInputRequest r;
        r.kind = EditorInputKind::UndoState;
        return editor.ask(r) ? r.undoCount : -1;
    }
    int undoPosition() {
        EditorInputRequest r;
        r.kind = EditorInputKind::UndoState;
        return editor.ask(r) ? r.undoPosition : -1;
    }
    int windowCount() { return backend.windowCount(); }

    // ---- the envelope editor's axes ----
    EditorDriver::Box surface() { return editor.view(kSurface); }
    /// Pixel of a point of the envelope `e` (rounded to the nearest pixel).
    void pixelOf(const Envelope& e, const Point& p, int& x, int& y) {
        const EditorDriver::Box s = surface();
        const double nx = std::log(p.freq / 20.0) / std::log(1000.0);
        const double ny = (p.value - e.low) / (e.high - e.low);
        x = int(std::lround(s.x + nx * s.width));
        y = int(std::lround(s.y + (1.0 - ny) * s.height));
    }
    /// The point at a pixel.
    Point pointAt(const Envelope& e, double x, double y) {
        const EditorDriver::Box s = surface();
        const double nx = (x - s.x) / s.width;
        const double ny = 1.0 - (y - s.y) / s.height;
        return Point{20.0 * std::pow(1000.0, nx), e.low + ny * (e.high - e.low)};
    }
    /// One pixel's worth of frequency (as a ratio) and of value.
    double pixelRatio() { return std::pow(1000.0, 1.0 / surface().width); }
    double pixelValue(const Envelope& e) { return (e.high - e.low) / surface().height; }

    // ---- gestures ----
    /// Two presses near one place within the double-click time join into a
    /// double click: a gesture that starts near the last press waits that
    /// time out first.
    void beforePress(int x, int y) {
        const int waited = int(backend.nowMs() - m_lastPressMs);
        if (std::abs(x - m_lastX) <= 8 && std::abs(y - m_lastY) <= 8 && waited < kDoubleClickMs)
            backend.idleFor(kDoubleClickMs - waited);
    }
    void pressed(int x, int y) {
        m_lastPressMs = backend.nowMs();
        m_lastX = x;
        m_lastY = y;
    }
    void click(int x, int y, int button = kLeft, unsigned modifiers = kNone) {
        beforePress(x, y);
        backend.moveTo(x, y, false);
        backend.idleFor(10);
        backend.press(x, y, button, modifiers);
        pressed(x, y);
        backend.idleFor(10);
        backend.release(x, y, button, modifiers);
        backend.idleFor(40);
    }
    void doubleClick(int x, int y, unsigned modifiers = kNone) {
        beforePress(x, y);
        backend.moveTo(x, y, false);
        backend.idleFor(20);
        for (int i = 0; i < 2; ++i) {
            backend.press(x, y, kLeft, modifiers);
            backend.idleFor(15);
            backend.release(x, y, kLeft, modifiers);
            backend.idleFor(15);
        }
        pressed(x, y);
        backend.idleFor(60);
    }
    /// A wheel turn over (x, y); the wheel's buttons are no presses.
    void wheel(int x, int y, int notches) {
        backend.moveTo(x, y, false);
        backend.idleFor(30);
        backend.wheel(x, y, notches);
        backend.idleFor(60);
    }
    /// A left drag in `steps` moves.
    void drag(int x0, int y0, int x1, int y1, unsigned modifiers = kNone, int steps = 6) {
        beforePress(x0, y0);
        backend.moveTo(x0, y0, false);
        backend.idleFor(20);
        backend.press(x0, y0, kLeft, modifiers);
        pressed(x0, y0);
        backend.idleFor(20);
        for (int i = 1; i <= steps; ++i) {
            backend.moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, true);
            backend.idleFor(12);
        }
        backend.release(x1, y1, kLeft, modifiers);
        backend.idleFor(80);
    }

    // ---- audio ----
    /// The output level (RMS over the second half of 16 blocks of 512
    /// frames) of a 1 kHz tone at -26 dB RMS on both channels (between the
    /// thresholds the rows set there), processed now.
    double outputLevel() {
        constexpr int32_t kFrames = 512;
        // The plug-in's eight channels; the tone on the first two.
        constexpr int32_t kChannels = 8;
        PlanarBuffers<float> in(kChannels, kFrames), out(kChannels, kFrames);
        double sum = 0.0;
        int64_t count = 0;
        for (int block = 0; block < 16; ++block) {
            for (int32_t i = 0; i < kFrames; ++i) {
                const double t = double(m_frame + i) / 44100.0;
                const float s = float(0.07 * std::sin(2.0 * M_PI * 1000.0 * t));
                in.data[0][size_t(i)] = s;
                in.data[1][size_t(i)] = s;
            }
            m_frame += kFrames;
            instance.process(in.get(), out.get(), kFrames);
            if (block >= 8)
                for (int32_t i = 0; i < kFrames; ++i, ++count)
                    sum += double(out.data[0][size_t(i)]) * out.data[0][size_t(i)];
        }
        return std::sqrt(sum / double(count));
    }

private:
    /// Above the double-click time of the editor's window layer.
    static constexpr int kDoubleClickMs = 560;
    int64_t m_frame = 0;
    int64_t m_lastPressMs = 0;
    int m_lastX = -1000;
    int m_lastY = -1000;
};

/// What a row expects of the host's calls.
struct HostCalls {
    /// The host parameter that must be edited (-1: no host parameter may be
    /// automated at all, unless `several`).
    int32_t index = -1;
    /// Several host parameters change (a preset's load): at least one is
    /// automated, each inside its own begin/end edit.
    bool several = false;
    /// With `several`: whether one must be automated at all (false: a
    /// program that may hold the same host values as the one before).
    bool required = true;
};

/// Checks that every automation lies inside begin-edit … end-edit of its
/// own parameter, that begins and ends pair up, and (index ≥ 0) that the
/// parameter was automated at least once; returns the last automated value
/// of `index`.
inline float checkHostCalls(const std::vector<VstInstance::Edit>& edits, const HostCalls& expected) {
    std::vector<int> open;
    float last = -1.0f;
    int automated = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
        const VstInstance::Edit& e = edits[i];
        if (e.index < 0)
            continue;
        if (size_t(e.index) >= open.size())
            open.resize(size_t(e.index) + 1, 0);
        int& depth = open[size_t(e.index)];
        if (e.opcode == vst::audioMasterBeginEdit) {
            ++depth;
        } else if (e.opcode == vst::audioMasterEndEdit) {
            EXPECT_GT(depth, 0) << "end-edit of " << e.index << " without its begin (call " << i << ")";
            --depth;
        } else if (e.opcode == vst::audioMasterAutomate) {
            EXPECT_GT(depth, 0) << "automation of " << e.index << " outside begin/end edit (call " << i << ")";
            if (e.index == expected.index) {
                last = e.value;
                ++automated;
            }
        }
    }
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(open[i], 0) << "edit of " << i << " left open";
    if (expected.index >= 0) {
        EXPECT_GE(automated, 1) << "the host heard nothing of parameter " << expected.index;
    } else if (expected.several) {
        int any = 0;
        for (const VstInstance::Edit& e : edits)
            any += e.opcode == vst::audioMasterAutomate ? 1 : 0;
        if (expected.required) {
            EXPECT_GE(any, 1) << "the host heard of no parameter";
        }
    } else
        for (const VstInstance::Edit& e : edits)
            EXPECT_NE(e.opcode, vst::audioMasterAutomate) << "unexpected automation of " << e.index;
    return last;
}

/// One row of the table.
struct Row {
    const char* name;
    /// The control's view (its pixels must change).
    std::string view;
    /// The gesture and the checks of its outcome (values, host values);
    /// called with the host's calls cleared before.
    std::function<void(Context&)> gesture;
    std::function<void(Context&)> check;
    HostCalls host;
    /// Undo entries the gesture adds (-1: not checked).
    int undoSteps = 1;
    /// Render before and after and require the output to differ.
    bool audible = false;
    /// Holds Alt: skipped where the backend cannot hold it.
    bool needsAlt = false;
    /// The control's pixels change (false: they must stay).
    bool changesPixels = true;
    /// The window of the control ("window-position-id"; empty: the main
    /// window), open when the row starts.
    std::string window;
    /// Whether the control's pixels are compared at all (a button that
    /// opens or closes a window looks as before once released; its
    /// outcome is the window).
    bool pixelsChecked = true;
};

/// Runs the rows in order on one open editor.
inline void runRows(Context& context, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsAlt && !context.backend.canHoldAlt()) {
            std::printf("  (row \"%s\" needs Alt, which this backend cannot hold)\n", row.name);
            continue;
        }
        const EditorDriver::Box box = context.editor.view(row.view, row.window);
        ASSERT_GT(box.width, 0) << "the view " << row.view << " is laid out";
        context.backend.target(row.window, box);
        double levelBefore = 0.0;
        if (row.audible)
            levelBefore = context.outputLevel();
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> before =
            row.pixelsChecked ? context.backend.picture(width, height) : std::vector<uint8_t>();
        const int undoBefore = context.undoCount();
        context.instance.clearEdits();

        row.gesture(context);
        context.backend.idleFor(120);

        const std::vector<VstInstance::Edit> edits = context.instance.edits();
        checkHostCalls(edits, row.host);
        if (row.undoSteps >= 0) {
            EXPECT_EQ(context.undoCount() - undoBefore, row.undoSteps) << "undo history length";
        }
        if (row.check)
            row.check(context);
        if (row.pixelsChecked) {
            int32_t w2 = 0, h2 = 0;
            std::vector<uint8_t> after = context.backend.picture(w2, h2);
            auto changed = [&] {
                return boxDiffers(before, after, width, std::max(box.x, 0), std::max(box.y, 0),
                                  std::min(box.width, width - std::max(box.x, 0)),
                                  std::min(box.height, height - std::max(box.y, 0)));
            };
            // A row whose control must change gives a loaded machine (the
            // editor's timers and the display server share it with other
            // tests) up to two more seconds to show the change; a control
            // that never redraws still fails.
            for (int i = 0; row.changesPixels && i < 40 && !before.empty() && w2 == width && h2 == height && !changed();
                 ++i) {
                context.backend.idleFor(50);
                after = context.backend.picture(w2, h2);
            }
            if (!before.empty() && w2 == width && h2 == height)
                EXPECT_EQ(changed(), row.changesPixels) << "the control's pixels changed";
            else
                ADD_FAILURE() << "no picture of the control's window";
        }
        if (row.audible) {
            const double levelAfter = context.outputLevel();
            EXPECT_GT(std::fabs(20.0 * std::log10(levelAfter / levelBefore)), 0.1)
                << "the output changed: " << levelBefore << " → " << levelAfter;
        }
    }
}

// ---- The rows of the shipped main window ----

/// The point of `points` nearest to `p` on the editor's axes (index), -1
/// for none.
inline int nearest(const std::vector<Point>& points, const Envelope& e, const Point& p) {
    int best = -1;
    double distance = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double dx = std::log(points[i].freq / p.freq) / std::log(1000.0);
        const double dy = (points[i].value - p.value) / (e.high - e.low);
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < distance) {
            best = int(i);
            distance = d;
        }
    }
    return best;
}

/// A point of `points` lies at `p` within a pixel's worth (plus the half
/// pixel of rounding the pointer's place).
inline void expectPointAt(Context& c, const Envelope& e, const std::vector<Point>& points, const Point& p) {
    const int i = nearest(points, e, p);
    ASSERT_GE(i, 0) << "no point";
    EXPECT_NEAR(std::log(points[size_t(i)].freq / p.freq), 0.0, 1.5 * std::log(c.pixelRatio()))
        << points[size_t(i)].freq << " Hz, expected " << p.freq << " Hz";
    EXPECT_NEAR(points[size_t(i)].value, p.value, 1.5 * c.pixelValue(e))
        << points[size_t(i)].value << ", expected " << p.value;
}

/// The output gain knob's host parameter and its default (0 dB of -12 …
/// 12 dB).
inline constexpr float kOutGainDefault = 0.5f;

/// State carried from row to row.
struct Carried {
    std::vector<Point> before;
    Point moved;
    float knob = 0.0f;
};

/// The envelope editor's rows, the curve row's and the history's, in the
/// order they run (each starts from what the one before left). The undo
/// history keeps 32 steps: the rows of one editor stay below that.
inline std::vector<Row> envelopeEditorRows() {
    const Envelope& threshold = kEnvelopes[0];
    auto carried = std::make_shared<Carried>();
    std::vector<Row> rows;

    rows.push_back(Row{"envelope: a double click on empty space adds a point there", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, Point{600.0, -30.0}, x, y);
                           c.doubleClick(x, y);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size() + 1);
                           expectPointAt(c, threshold, after, Point{600.0, -30.0});
                       },
                       HostCalls{}, 1, true});

    rows.push_back(Row{"envelope: a second point, at 200 Hz", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, Point{200.0, -40.0}, x, y);
                           c.doubleClick(x, y);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size() + 1);
                           expectPointAt(c, threshold, after, Point{200.0, -40.0});
                       },
                       HostCalls{}, 1, false});

    rows.push_back(Row{
        "envelope: dragging a point moves it with the pointer", kSurface,
        [=](Context& c) {
            const std::vector<Point> points = c.envelope(threshold.name);
            const int i = nearest(points, threshold, Point{600.0, -30.0});
            ASSERT_GE(i, 0);
            const Point from = points[size_t(i)];
            int x = 0, y = 0;
            c.pixelOf(threshold, from, x, y);
            // The point keeps where it was grabbed: it moves by the drag.
            const EditorDriver::Box s = c.surface();
            const double nx = std::log(from.freq / 20.0) / std::log(1000.0) + 37.0 / s.width;
            const double ny = (from.value - threshold.low) / (threshold.high - threshold.low) - 23.0 / s.height;
            carried->moved = Point{20.0 * std::pow(1000.0, nx), threshold.low + ny * (threshold.high - threshold.low)};
            carried->before = points;
            c.drag(x, y, x + 37, y + 23);
        },
        [=](Context& c) {
            const std::vector<Point> after = c.envelope(threshold.name);
            ASSERT_EQ(after.size(), carried->before.size());
            expectPointAt(c, threshold, after, carried->moved);
        },
        HostCalls{}, 1, true});

    rows.push_back(Row{"envelope: a wheel notch over a point raises it", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, carried->moved, x, y);
                           c.wheel(x, y, 1);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           const int i = nearest(carried->before, threshold, carried->moved);
                           ASSERT_GE(i, 0);
                           EXPECT_NEAR(after[size_t(i)].freq, carried->before[size_t(i)].freq, 1e-6)
                               << "the frequency stays";
                           EXPECT_GT(after[size_t(i)].value, carried->before[size_t(i)].value) << "the point went up";
                           carried->moved = after[size_t(i)];
                       },
                       HostCalls{}, 1, false});

    rows.push_back(Row{"envelope: a rectangle selects two points and they drag together", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           // From empty space above the curve down past both points.
                           int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                           c.pixelOf(threshold, Point{120.0, -8.0}, x0, y0);
                           c.pixelOf(threshold, Point{3000.0, -53.0}, x1, y1);
                           c.drag(x0, y0, x1, y1);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, carried->moved, x, y);
                           c.drag(x, y, x, y - 20);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           const double up = 20.0 * c.pixelValue(threshold);
                           for (const Point& p : {Point{200.0, -40.0}, carried->moved}) {
                               const int i = nearest(carried->before, threshold, p);
                               ASSERT_GE(i, 0);
                               EXPECT_NEAR(after[size_t(i)].value - carried->before[size_t(i)].value, up,
                                           c.pixelValue(threshold));
                               EXPECT_NEAR(std::log(after[size_t(i)].freq / carried->before[size_t(i)].freq), 0.0,
                                           std::log(c.pixelRatio()));
                           }
                       },
                       HostCalls{}, 1, true});

    rows.push_back(Row{"envelope: dragging a line moves both its ends", kSurface,
                       [=](Context& c) {
                           // A click on empty space clears the selection first.
                           int ex = 0, ey = 0;
                           c.pixelOf(threshold, Point{60.0, -50.0}, ex, ey);
                           c.click(ex, ey);
                           carried->before = c.envelope(threshold.name);
                           const int a = nearest(carried->before, threshold, Point{200.0, -40.0});
                           const int b = a + 1;
                           ASSERT_LT(size_t(b), carried->before.size());
                           int xa = 0, ya = 0, xb = 0, yb = 0;
                           c.pixelOf(threshold, carried->before[size_t(a)], xa, ya);
                           c.pixelOf(threshold, carried->before[size_t(b)], xb, yb);
                           const int x = (xa + xb) / 2, y = (ya + yb) / 2;
                           c.drag(x, y, x, y + 15);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           const int a = nearest(carried->before, threshold, Point{200.0, -40.0});
                           for (int i : {a, a + 1})
                               EXPECT_NEAR(after[size_t(i)].value - carried->before[size_t(i)].value,
                                           -15.0 * c.pixelValue(threshold), c.pixelValue(threshold))
                                   << "end " << i;
                       },
                       HostCalls{}, 1, true});

    rows.push_back(Row{"envelope: a double click on a point removes it", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           const int i = nearest(carried->before, threshold, Point{200.0, -40.0});
                           ASSERT_GE(i, 0);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, carried->before[size_t(i)], x, y);
                           c.doubleClick(x, y);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size() + 1, carried->before.size());
                           for (const Point& p : after)
                               EXPECT_GT(std::fabs(std::log(p.freq / 200.0)), 0.2) << "the 200 Hz point is gone";
                       },
                       HostCalls{}, 1, false});

    // The main editor runs in simple x-y mode, where the right button opens
    // no filter-type pop-up: a right click on a point that is not selected
    // selects every point of the edited envelope and changes no value.
    rows.push_back(Row{"envelope: a right click on a point opens no pop-up and selects every point", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           const int i = nearest(carried->before, threshold, carried->moved);
                           ASSERT_GE(i, 0);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, carried->before[size_t(i)], x, y);
                           carried->knob = float(c.windowCount());
                           c.click(x, y, kRight);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           for (size_t i = 0; i < after.size(); ++i) {
                               EXPECT_EQ(after[i].freq, carried->before[i].freq);
                               EXPECT_EQ(after[i].value, carried->before[i].value);
                           }
                           EXPECT_EQ(float(c.windowCount()), carried->knob) << "no pop-up window";
                       },
                       HostCalls{}, 0, false});

    // Zooming is off in the shipped document as well: an Alt drag on empty
    // space is an area selection and zooms nothing.
    rows.push_back(Row{"envelope: an Alt drag (zooming off) selects, moves and zooms nothing", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                           c.pixelOf(threshold, Point{30.0, -50.0}, x0, y0);
                           c.pixelOf(threshold, Point{400.0, -7.0}, x1, y1);
                           c.drag(x0, y0, x1, y1, kAlt);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           for (size_t i = 0; i < after.size(); ++i)
                               EXPECT_EQ(after[i].value, carried->before[i].value);
                           const EditorDriver::Box s = c.surface();
                           EXPECT_GT(s.width, 600) << "the surface keeps its size";
                       },
                       HostCalls{}, 0, false, true});

    // Zooming is off in the shipped document: an Alt double click is an
    // ordinary double click and adds a point.
    rows.push_back(Row{"envelope: an Alt double click (zooming off) adds a point", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           int x = 0, y = 0;
                           c.pixelOf(threshold, Point{5000.0, -45.0}, x, y);
                           c.doubleClick(x, y, kAlt);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size() + 1);
                           expectPointAt(c, threshold, after, Point{5000.0, -45.0});
                       },
                       HostCalls{}, 1, false, true});

    // Each curve button switches the envelope the editor edits: a double
    // click then adds its point to that envelope alone.
    // Threshold last: its button is the chosen one at the start, and a
    // click on the chosen button chooses none.
    for (int n = 1; n <= 9; ++n) {
        const int k = n % 9;
        const Envelope& e = kEnvelopes[k];
        const double freq = 40.0 * std::pow(1.9, k);
        rows.push_back(Row{e.title, kSurface,
                           [=](Context& c) {
                               const EditorDriver::Box button =
                                   c.editor.view(std::string(kCurveButtons) + std::to_string(k));
                               ASSERT_GT(button.width, 0) << "curve button " << k;
                               c.click(button.centerX(), button.centerY());
                               c.backend.idleFor(100);
                               carried->before = c.envelope(e.name);
                               const EditorDriver::Box s = c.surface();
                               const int x = int(std::lround(s.x + std::log(freq / 20.0) / std::log(1000.0) * s.width));
                               c.doubleClick(x, s.y + s.height / 4);
                           },
                           [=](Context& c) {
                               const std::vector<double> selected = c.paramValues("plugin.modMain.selected-curve");
                               ASSERT_FALSE(selected.empty());
                               EXPECT_EQ(selected[0], double(k + 1)) << "the curve chosen";
                               const std::vector<Point> after = c.envelope(e.name);
                               ASSERT_EQ(after.size(), carried->before.size() + 1) << e.name << " gained the point";
                               bool found = false;
                               for (const Point& p : after)
                                   found = found || std::fabs(std::log(p.freq / freq)) < 2.0 * std::log(c.pixelRatio());
                               EXPECT_TRUE(found) << "a point at " << freq << " Hz";
                           },
                           HostCalls{}, -1, k == 8});
    }

    // The curve row's "Reset": the edited envelope (Threshold, chosen
    // last above) back to its two default points.
    rows.push_back(Row{"curve row: Reset restores the edited envelope", "graph-area.eq-parametric.curve-row.reset",
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           const EditorDriver::Box reset = c.editor.view("graph-area.eq-parametric.curve-row.reset");
                           c.click(reset.centerX(), reset.centerY());
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), 2u);
                           EXPECT_NEAR(after[0].freq, 20.0, 1e-9);
                           EXPECT_NEAR(after[1].freq, 20000.0, 1e-9);
                           EXPECT_NEAR(after[0].value, -20.0, 1e-9);
                           EXPECT_NEAR(after[1].value, -20.0, 1e-9);
                       },
                       HostCalls{}, 1, true});

    // The history's undo and redo buttons step through that reset.
    const std::string undoButton = "button-row.history.button-undo";
    const std::string redoButton = "button-row.history.button-redo";
    rows.push_back(Row{"history: undo brings the envelope back", undoButton,
                       [=](Context& c) {
                           carried->moved.freq = double(c.undoPosition());
                           const EditorDriver::Box b = c.editor.view(undoButton);
                           c.click(b.centerX(), b.centerY());
                       },
                       [=](Context& c) {
                           EXPECT_EQ(double(c.undoPosition()), carried->moved.freq - 1.0);
                           EXPECT_EQ(c.envelope(threshold.name).size(), carried->before.size());
                       },
                       HostCalls{}, 0, true});
    rows.push_back(Row{"history: redo resets it again", redoButton,
                       [=](Context& c) {
                           const EditorDriver::Box b = c.editor.view(redoButton);
                           c.click(b.centerX(), b.centerY());
                       },
                       [=](Context& c) {
                           EXPECT_EQ(double(c.undoPosition()), carried->moved.freq);
                           EXPECT_EQ(c.envelope(threshold.name).size(), 2u);
                       },
                       HostCalls{}, 0, true});

    return rows;
}

/// The knob panel's rows and the button row's (A/B, copy, the buttons that
/// open windows), in the order they run.
inline std::vector<Row> controlRows() {
    auto carried = std::make_shared<Carried>();
    std::vector<Row> rows;

    // The knob panel's output gain (host parameter 7).
    rows.push_back(Row{"knob: a drag is one gesture", kOutGainKnobPath,
                       [=](Context& c) {
                           const EditorDriver::Box knob = c.editor.view(kOutGainKnobPath);
                           carried->knob = c.instance.effect()->getParameter(c.instance.effect(), kOutGainParam);
                           c.drag(knob.centerX(), knob.centerY(), knob.centerX(), knob.centerY() - 40);
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           const float now = e->getParameter(e, kOutGainParam);
                           EXPECT_GT(now, carried->knob);
                           EXPECT_NEAR(checkHostCalls(c.instance.edits(), HostCalls{kOutGainParam}), now, 1e-6);
                       },
                       HostCalls{kOutGainParam}, 1, false});
    rows.push_back(Row{"knob: a wheel notch steps it down", kOutGainKnobPath,
                       [=](Context& c) {
                           const EditorDriver::Box knob = c.editor.view(kOutGainKnobPath);
                           carried->knob = c.instance.effect()->getParameter(c.instance.effect(), kOutGainParam);
                           c.wheel(knob.centerX(), knob.centerY(), -1);
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_LT(e->getParameter(e, kOutGainParam), carried->knob);
                       },
                       HostCalls{kOutGainParam}, 1, false});
    rows.push_back(Row{"knob: a click without a move changes nothing", kOutGainKnobPath,
                       [=](Context& c) {
                           const EditorDriver::Box knob = c.editor.view(kOutGainKnobPath);
                           carried->knob = c.instance.effect()->getParameter(c.instance.effect(), kOutGainParam);
                           c.click(knob.centerX() - 9, knob.centerY());
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_EQ(e->getParameter(e, kOutGainParam), carried->knob);
                       },
                       // The click leaves an undo step that restores the same value (the
                       // controller's closed drag records its unchanged element); not
                       // counted here.
                       HostCalls{}, -1, false, false, false});
    rows.push_back(Row{"knob: a double click resets it", kOutGainKnobPath,
                       [=](Context& c) {
                           const EditorDriver::Box knob = c.editor.view(kOutGainKnobPath);
                           c.doubleClick(knob.centerX() + 9, knob.centerY());
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_NEAR(e->getParameter(e, kOutGainParam), kOutGainDefault, 1e-6);
                           EXPECT_NEAR(checkHostCalls(c.instance.edits(), HostCalls{kOutGainParam}), kOutGainDefault,
                                       1e-6);
                       },
                       // The reset is one step; the double click's first click adds its own
                       // (see the row above), so the count is not checked.
                       HostCalls{kOutGainParam}, -1, true});

    // A/B: the first switch makes B a copy of A; a knob change in B; back
    // to A restores the value, as a gesture the host hears of.
    rows.push_back(Row{"A/B: switching to B changes nothing yet", kABButtonPath,
                       [=](Context& c) {
                           const EditorDriver::Box ab = c.editor.view(kABButtonPath);
                           carried->knob = c.instance.effect()->getParameter(c.instance.effect(), kOutGainParam);
                           c.click(ab.centerX() - 12, ab.centerY());
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_NEAR(e->getParameter(e, kOutGainParam), carried->knob, 1e-6);
                       },
                       // Each of A and B keeps its own undo history: not counted.
                       HostCalls{}, -1, false});
    rows.push_back(Row{"A/B: a knob drag in B", kOutGainKnobPath,
                       [=](Context& c) {
                           const EditorDriver::Box knob = c.editor.view(kOutGainKnobPath);
                           c.drag(knob.centerX(), knob.centerY(), knob.centerX(), knob.centerY() - 40);
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_GT(e->getParameter(e, kOutGainParam), carried->knob + 0.01f);
                       },
                       HostCalls{kOutGainParam}, 1, false});
    rows.push_back(Row{"A/B: switching back to A restores A as a gesture", kABButtonPath,
                       [=](Context& c) {
                           const EditorDriver::Box ab = c.editor.view(kABButtonPath);
                           c.click(ab.centerX() + 12, ab.centerY());
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_NEAR(e->getParameter(e, kOutGainParam), carried->knob, 1e-6);
                           EXPECT_NEAR(checkHostCalls(c.instance.edits(), HostCalls{kOutGainParam}), carried->knob,
                                       1e-6);
                       },
                       HostCalls{kOutGainParam}, -1, true});
    rows.push_back(Row{"A/B: copy makes the other state this one", "button-row.copy",
                       [=](Context& c) {
                           const EditorDriver::Box copy = c.editor.view("button-row.copy");
                           c.click(copy.centerX(), copy.centerY());
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_NEAR(e->getParameter(e, kOutGainParam), carried->knob, 1e-6);
                       },
                       HostCalls{}, -1, false});
    // Every knob of the knob panel: a drag up raises its value, as one
    // gesture for the host where it is a host parameter.
    struct Knob {
        const char* name;
        const char* param;
        int32_t host;
    };
    static const Knob kKnobs[] = {
        {"slope", "plugin.modMain.modMorvelance.slope", 4},
        {"slopeout", "plugin.modMain.modMorvelance.slopeout", 5},
        {"outgain", "plugin.modMain.modOutGain.gain", kOutGainParam},
        {"meter-rmstime", "plugin.modMain.meter-rmstime", -1},
        {"meter-releasetime", "plugin.modMain.meter-releasetime", -1},
        {"meter-peaktime", "plugin.modMain.meter-peaktime", -1},
    };
    for (const Knob& knob : kKnobs) {
        const std::string path = std::string("graph-area.knob-panel.") + knob.name + ".knob.knob-base";
        rows.push_back(Row{knob.name, path,
                           [=](Context& c) {
                               const std::vector<double> v = c.paramValues(knob.param);
                               ASSERT_FALSE(v.empty()) << knob.param;
                               carried->moved.value = v[0];
                               const EditorDriver::Box b = c.editor.view(path);
                               c.drag(b.centerX(), b.centerY(), b.centerX(), b.centerY() - 30);
                           },
                           [=](Context& c) {
                               const std::vector<double> v = c.paramValues(knob.param);
                               ASSERT_FALSE(v.empty());
                               EXPECT_GT(v[0], carried->moved.value) << knob.param;
                           },
                           // The meters' times are no host parameters and keep no undo
                           // steps (settings of the display).
                           HostCalls{knob.host}, knob.host >= 0 ? 1 : -1, false});
    }
    // The buttons of the button row that open a window: a click opens it
    // (the window opener makes it on its timer), a second click closes it.
    for (const char* name : {"preset-manager", "settings", "routing"}) {
        const std::string path = std::string("button-row.") + name;
        rows.push_back(Row{name, path,
                           [=](Context& c) {
                               const EditorDriver::Box b = c.editor.view(path);
                               carried->before.assign(2, Point{});
                               carried->before[0].freq = c.windowCount();
                               c.click(b.centerX(), b.centerY());
                               c.backend.idleFor(450);
                               carried->before[0].value = c.windowCount();
                               c.click(b.centerX(), b.centerY());
                               c.backend.idleFor(450);
                               carried->before[1].freq = c.windowCount();
                           },
                           [=](Context& c) {
                               EXPECT_GT(carried->before[0].value, carried->before[0].freq) << "a window opened";
                               EXPECT_EQ(carried->before[1].freq, carried->before[0].freq) << "and closed again";
                           },
                           HostCalls{}, 0, false});
    }
    return rows;
}

// ---- The settings window ----

inline constexpr const char* kSettingsWindow = "settings";

/// The buttons of a selector row in an open window: the boxes of its
/// children "button", in order.
inline std::vector<EditorDriver::Box> selectorButtons(Context& c, const std::string& selector,
                                                      const std::string& window) {
    std::vector<EditorDriver::Box> buttons;
    for (int k = 0; k < 32; ++k) {
        const EditorDriver::Box b = c.editor.view(selector + ".button#+" + std::to_string(k), window);
        if (b.width <= 0)
            break;
        buttons.push_back(b);
    }
    return buttons;
}

/// Opening or closing a window by a click on a button: `window` is then
/// open (or closed), seen through the view `probe` in it.
inline Row windowToggleRow(const char* name, const std::string& button, const std::string& buttonWindow,
                           const std::string& window, const std::string& probe, bool opens) {
    return Row{name,
               button,
               [=](Context& c) {
                   const EditorDriver::Box b = c.editor.view(button, buttonWindow);
                   c.click(b.centerX(), b.centerY());
                   // The window opener makes the window on its timer.
                   for (int waited = 0; waited < 1500 && (c.editor.view(probe, window).width > 0) != opens;
                        waited += 30)
                       c.backend.idleFor(30);
               },
               [=](Context& c) {
                   EXPECT_EQ(c.editor.view(probe, window).width > 0, opens)
                       << "the window \"" << window << "\" " << (opens ? "opened" : "closed");
               },
               HostCalls{},
               0,
               false,
               false,
               true,
               buttonWindow,
               false};
}

/// The settings window's rows, opened from the main window's button and
/// closed by it at the end.
inline std::vector<Row> settingsWindowRows() {
    std::vector<Row> rows;
    const std::string w = kSettingsWindow;
    rows.push_back(
        windowToggleRow("settings: the button opens the window", "button-row.settings", "", w, "row-ui-scale", true));

    // The colour scheme: a click on another palette's button makes it the
    // editor's palette (the whole window takes its colours).
    const std::string palettes = "row-color-scheme.palette-selector";
    auto palette = std::make_shared<std::string>();
    rows.push_back(Row{"settings: a colour scheme button sets the palette", palettes,
                       [=](Context& c) {
                           *palette = c.editor.attribute("ui.local-data.ui-color-scheme", "palette-name");
                           const std::vector<EditorDriver::Box> buttons = selectorButtons(c, palettes, w);
                           ASSERT_GE(buttons.size(), 2u) << "palettes to choose from";
                           // The first button that is not the palette in use.
                           for (const EditorDriver::Box& b : buttons) {
                               c.click(b.centerX(), b.centerY());
                               if (c.editor.attribute("ui.local-data.ui-color-scheme", "palette-name") != *palette)
                                   break;
                           }
                       },
                       [=](Context& c) {
                           const std::string now = c.editor.attribute("ui.local-data.ui-color-scheme", "palette-name");
                           EXPECT_FALSE(now.empty());
                           EXPECT_NE(now, *palette) << "the palette changed";
                           EXPECT_EQ(c.editor.attribute("ui.main-window#1", "palette"), now)
                               << "the main window's palette";
                       },
                       HostCalls{}, 0, false, false, true, w});

    // The interface scale: 80 %, 100 %, 125 % (used from the next start).
    const std::string scales = "row-ui-scale.ui-scale-selector";
    rows.push_back(Row{"settings: a scale button stores the scale", scales,
                       [=](Context& c) {
                           const std::vector<EditorDriver::Box> buttons = selectorButtons(c, scales, w);
                           ASSERT_EQ(buttons.size(), 3u) << "80 %, 100 %, 125 %";
                           c.click(buttons[2].centerX(), buttons[2].centerY());
                       },
                       [=](Context& c) {
                           EXPECT_NEAR(std::atof(c.editor.attribute("ui.local-data.ui-scale", "scale").c_str()), 1.25,
                                       1e-9);
                       },
                       HostCalls{}, 0, false, false, true, w});
    rows.push_back(Row{"settings: and back to 100 %", scales,
                       [=](Context& c) {
                           const std::vector<EditorDriver::Box> buttons = selectorButtons(c, scales, w);
                           ASSERT_EQ(buttons.size(), 3u);
                           c.click(buttons[1].centerX(), buttons[1].centerY());
                       },
                       [=](Context& c) {
                           EXPECT_NEAR(std::atof(c.editor.attribute("ui.local-data.ui-scale", "scale").c_str()), 1.0,
                                       1e-9);
                       },
                       HostCalls{}, 0, false, false, true, w});

    // Oversampling: minimum or linear phase, the plug-in's own setting.
    const std::string oversampling = "row-oversampling.selector-shared-attr";
    auto phase = std::make_shared<double>(0.0);
    rows.push_back(Row{"settings: the oversampling buttons switch linear phase", oversampling,
                       [=](Context& c) {
                           const std::vector<double> v = c.paramValues("plugin.modMain.lp-oversampling-enable");
                           ASSERT_FALSE(v.empty());
                           *phase = v[0];
                           const std::vector<EditorDriver::Box> buttons = selectorButtons(c, oversampling, w);
                           ASSERT_EQ(buttons.size(), 2u) << "Min-Phase, Lin-Phase";
                           const EditorDriver::Box& b = buttons[v[0] > 0.5 ? 0 : 1];
                           c.click(b.centerX(), b.centerY());
                       },
                       [=](Context& c) {
                           const std::vector<double> v = c.paramValues("plugin.modMain.lp-oversampling-enable");
                           ASSERT_FALSE(v.empty());
                           EXPECT_EQ(v[0], *phase > 0.5 ? 0.0 : 1.0) << "linear phase switched";
                       },
                       HostCalls{}, -1, false, false, true, w});

    // The windows opened from here: each button opens its window (centred
    // over this one); closing the settings window from the main window's
    // button closes it with the window inside it, and a click there opens
    // the settings window again.
    const struct {
        const char* name;
        const char* button;
        const char* window;
    } windows[] = {
        {"settings: What's New opens its window", "row-windows.whats-new", "whatsnew"},
        {"settings: Global Settings opens its window", "row-windows.global-settings", "global-settings"},
    };
    for (const auto& entry : windows) {
        rows.push_back(windowToggleRow(entry.name, entry.button, w, entry.window, "window-status", true));
        rows.push_back(windowToggleRow("settings: closing the settings window closes the one inside it",
                                       "button-row.settings", "", entry.window, "window-status", false));
        rows.push_back(windowToggleRow("settings: the button opens the window again", "button-row.settings", "", w,
                                       "row-ui-scale", true));
    }

    rows.push_back(
        windowToggleRow("settings: the button closes the window", "button-row.settings", "", w, "row-ui-scale", false));
    return rows;
}

// ---- The preset manager ----

inline constexpr const char* kPresetWindow = "preset-manager";

/// The middle of line `line` of one of the preset manager's lists (the
/// lists' font keeps its lines 14 to 18 pixels high at the interface scale
/// 1: the middle of line k at 16 pixels a line, times the scale, stays
/// inside it for the first lines).
inline void listLine(Context& c, const std::string& list, int line, int& x, int& y) {
    const EditorDriver::Box b = c.editor.view(list, kPresetWindow);
    double scale = std::atof(c.editor.attribute("ui.local-data.ui-scale", "scale").c_str());
    if (!(scale > 0.0))
        scale = 1.0;
    x = b.x + int(std::lround(24 * scale));
    y = b.y + int(std::lround((16 * line + 8) * scale));
}

/// Every host parameter's value.
inline std::vector<float> hostValues(Context& c) {
    vst::AEffect* e = c.instance.effect();
    std::vector<float> values;
    for (int32_t i = 0; i < e->numParams; ++i)
        values.push_back(e->getParameter(e, i));
    return values;
}

/// The preset manager's rows, opened from the main window's button and
/// closed by the window's own close button.
inline std::vector<Row> presetManagerRows() {
    std::vector<Row> rows;
    const std::string w = kPresetWindow;
    const std::string banks = "c.banks.frame.list";
    const std::string presets = "c.presets.frame.list";
    rows.push_back(windowToggleRow("presets: the button opens the preset manager", "button-row.preset-manager", "", w,
                                   presets, true));

    // The bank list's line 0 holds the session's programs: one of them
    // selected and activated becomes the current program, and the host
    // hears of it (audioMasterUpdateDisplay) to show the program it now has.
    auto displays = std::make_shared<int32_t>(0);
    rows.push_back(Row{"presets: a program chosen here becomes the host's current program", presets,
                       [=](Context& c) {
                           *displays = c.instance.counters().updateDisplay.load();
                           ASSERT_NE(c.instance.dispatch(vst::effGetProgram), 3);
                           int x = 0, y = 0;
                           listLine(c, banks, 0, x, y);
                           c.click(x, y);
                           listLine(c, presets, 3, x, y);
                           c.click(x, y);
                           const EditorDriver::Box b = c.editor.view("c.presets.buttons.activate", kPresetWindow);
                           c.click(b.centerX(), b.centerY());
                           for (int waited = 0; waited < 1500 && c.instance.dispatch(vst::effGetProgram) != 3;
                                waited += 50)
                               c.backend.idleFor(50);
                       },
                       [=](Context& c) {
                           EXPECT_EQ(c.instance.dispatch(vst::effGetProgram), 3);
                           EXPECT_GT(c.instance.counters().updateDisplay.load(), *displays) << "the host was not told";
                       },
                       // The host reads the program's values back on the notice.
                       HostCalls{}, -1, false, false, true, w, false});

    // The bank list's line 1 is the factory bank: choosing it lists the
    // factory presets in place of the session's programs.
    rows.push_back(Row{"presets: choosing the factory bank lists its presets", presets,
                       [=](Context& c) {
                           int x = 0, y = 0;
                           listLine(c, banks, 1, x, y);
                           c.click(x, y);
                       },
                       nullptr, HostCalls{}, 0, false, false, true, w});
    // A preset line: the list shows it selected.
    rows.push_back(Row{"presets: a click selects a preset", presets,
                       [=](Context& c) {
                           int x = 0, y = 0;
                           listLine(c, presets, 2, x, y);
                           c.click(x, y);
                       },
                       nullptr, HostCalls{}, 0, false, false, true, w});
    // "Activate" loads the selected factory preset into the plug-in: its
    // parameters take the preset's values.
    auto values = std::make_shared<std::vector<float>>();
    rows.push_back(Row{"presets: Activate loads the selected preset", "c.presets.buttons.activate",
                       [=](Context& c) {
                           *values = hostValues(c);
                           const EditorDriver::Box b = c.editor.view("c.presets.buttons.activate", kPresetWindow);
                           c.click(b.centerX(), b.centerY());
                           // The preset arrives from the audio side.
                           for (int waited = 0; waited < 1500 && hostValues(c) == *values; waited += 50)
                               c.backend.idleFor(50);
                       },
                       [=](Context& c) {
                           const std::vector<float> now = hostValues(c);
                           ASSERT_EQ(now.size(), values->size());
                           int changed = 0;
                           for (size_t i = 0; i < now.size(); ++i)
                               changed += std::fabs(now[i] - (*values)[i]) > 1e-6f ? 1 : 0;
                           EXPECT_GT(changed, 0) << "the preset's values reached the plug-in";
                       },
                       // The host hears of every changed parameter, each bracketed.
                       HostCalls{-1, true}, -1, true, false, true, w, false});

    // Back on the session's programs: a double click on a program's name
    // activates it, as "Activate" does, and starts no rename: no edit box
    // (with its on-screen keyboard) opens, however long the editor idles
    // after it, and the program keeps its name. The first time the line is
    // not selected before the double click, the second time it is (its
    // first click then asks for the click-to-edit rename, which the double
    // click cancels).
    for (const int line : {1, 1}) {
        rows.push_back(Row{"presets: a double click on a program activates it and renames nothing", presets,
                           [=](Context& c) {
                               c.instance.dispatch(vst::effSetProgram, 0, 0);
                               int x = 0, y = 0;
                               listLine(c, banks, 0, x, y);
                               c.click(x, y);
                               listLine(c, presets, line, x, y);
                               c.doubleClick(x, y);
                               for (int waited = 0; waited < 1500 && c.instance.dispatch(vst::effGetProgram) != line;
                                    waited += 50)
                                   c.backend.idleFor(50);
                               // Past the list's click-to-edit delay (0.5 s).
                               c.backend.idleFor(1000);
                           },
                           [=](Context& c) {
                               EXPECT_EQ(c.instance.dispatch(vst::effGetProgram), line);
                               EXPECT_EQ(c.editor.attribute(presets + ".temp-editbox", "z-index", kPresetWindow), "")
                                   << "an edit box opened on the program's name";
                               char name[32] = {};
                               c.instance.dispatch(vst::effGetProgramName, 0, 0, name);
                               EXPECT_STREQ(name, "Tape Compression");
                           },
                           // The host may hear of the program's values, each bracketed.
                           HostCalls{-1, true, false}, -1, false, false, true, w, false});
    }

    // A new shared bank: the bank list gains its line.
    rows.push_back(Row{"presets: Add makes a shared bank", banks,
                       [=](Context& c) {
                           const EditorDriver::Box b = c.editor.view("c.banks.buttons.add", kPresetWindow);
                           c.click(b.centerX(), b.centerY());
                       },
                       nullptr, HostCalls{}, 0, false, false, true, w});

    rows.push_back(windowToggleRow("presets: the close button closes the window", "window-title.close-button", w, w,
                                   presets, false));
    return rows;
}

// ---- The main window's remaining controls ----

inline constexpr const char* kPopup = "*popup";
inline constexpr const char* kScaleControls =
    "graph-area.eq-parametric.main-container.control-surface-container.scale-controls";

/// The rows of the envelope's scale buttons, the history's list and the
/// underlay drop-down, in the order they run on one editor.
inline std::vector<Row> mainWindowMoreRows() {
    const Envelope& threshold = kEnvelopes[0];
    auto carried = std::make_shared<Carried>();
    std::vector<Row> rows;
    const std::string inv = std::string(kScaleControls) + ".scale-invert";
    const std::string drag = std::string(kScaleControls) + ".scale-drag";

    // A point off the middle first, so that scaling shows.
    rows.push_back(Row{"scale: a point to scale", kSurface,
                       [=](Context& c) {
                           int x = 0, y = 0;
                           c.pixelOf(threshold, Point{1000.0, -45.0}, x, y);
                           c.doubleClick(x, y);
                       },
                       nullptr, HostCalls{}, 1, false});
    // Inv mirrors every value about the middle of the value range: the
    // threshold at the tone's frequency moves, which is heard.
    rows.push_back(Row{"scale: Inv mirrors the edited envelope", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           const EditorDriver::Box b = c.editor.view(inv);
                           c.click(b.centerX(), b.centerY());
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           // Every value moves to the other side of one middle value.
                           ASSERT_GE(after.size(), 2u);
                           const double middle = (after[0].value + carried->before[0].value) / 2.0;
                           for (size_t i = 0; i < after.size(); ++i) {
                               EXPECT_NEAR(after[i].freq, carried->before[i].freq, 1e-6);
                               EXPECT_NEAR((after[i].value + carried->before[i].value) / 2.0, middle, 0.01)
                                   << "point " << i;
                           }
                           EXPECT_NE(after[0].value, carried->before[0].value);
                       },
                       HostCalls{}, 1, true, false, true, "", false});
    rows.push_back(Row{"scale: a drag on the scale button scales the envelope", kSurface,
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           const EditorDriver::Box b = c.editor.view(drag);
                           c.drag(b.centerX(), b.centerY(), b.centerX(), b.centerY() - 40);
                       },
                       [=](Context& c) {
                           const std::vector<Point> after = c.envelope(threshold.name);
                           ASSERT_EQ(after.size(), carried->before.size());
                           double spreadBefore = 0.0, spreadAfter = 0.0;
                           for (size_t i = 1; i < after.size(); ++i) {
                               spreadBefore += std::fabs(carried->before[i].value - carried->before[0].value);
                               spreadAfter += std::fabs(after[i].value - after[0].value);
                           }
                           EXPECT_NE(spreadAfter, spreadBefore) << "the envelope's spread changed";
                       },
                       HostCalls{}, 1, false, false, true, "", false});

    // The history's list button opens the change log; a click on its
    // first line goes back to the start.
    const std::string select = "button-row.history.button-select";
    rows.push_back(windowToggleRow("history: the list button opens the change log", select, "", kPopup, "list", true));
    rows.push_back(Row{"history: the log's first line goes back to the start", "list",
                       [=](Context& c) {
                           carried->before = c.envelope(threshold.name);
                           carried->knob = float(c.undoPosition());
                           const EditorDriver::Box list = c.editor.view("list", kPopup);
                           c.click(list.x + list.width / 2, list.y + 8);
                           // The chosen line closes the log (on its window's timers).
                           for (int waited = 0; waited < 1500 && c.editor.view("list", kPopup).width > 0; waited += 30)
                               c.backend.idleFor(30);
                       },
                       [=](Context& c) {
                           EXPECT_EQ(c.editor.view("list", kPopup).width, 0) << "the log closed";
                           EXPECT_LT(float(c.undoPosition()), carried->knob) << "the history went back";
                           EXPECT_EQ(c.envelope(threshold.name).size(), carried->before.size() - 1)
                               << "the added point is gone";
                       },
                       HostCalls{}, 0, false, false, true, kPopup, false});

    // The underlay: its drop-down lists the envelopes to show under the
    // edited one; a line chooses one (the parameter "underlay-curve").
    const std::string underlay = "graph-area.eq-parametric.curve-row.underlay.underlay-selector";
    rows.push_back(windowToggleRow("underlay: the drop-down opens its list", underlay, "", kPopup, "list", true));
    rows.push_back(Row{"underlay: a line chooses the envelope under the edited one", "list",
                       [=](Context& c) {
                           const std::vector<double> v = c.paramValues("plugin.modMain.underlay-curve");
                           ASSERT_FALSE(v.empty());
                           carried->moved.value = v[0];
                           const EditorDriver::Box list = c.editor.view("list", kPopup);
                           c.click(list.x + list.width / 2, list.y + 16 * 2 + 8);
                           for (int waited = 0; waited < 1500 && c.editor.view("list", kPopup).width > 0; waited += 30)
                               c.backend.idleFor(30);
                       },
                       [=](Context& c) {
                           const std::vector<double> v = c.paramValues("plugin.modMain.underlay-curve");
                           ASSERT_FALSE(v.empty());
                           EXPECT_NE(v[0], carried->moved.value) << "the underlay chosen";
                           EXPECT_EQ(c.editor.view("list", kPopup).width, 0) << "the list closed";
                       },
                       HostCalls{}, -1, false, false, true, kPopup, false});
    return rows;
}

/// The preset manager's Save and Load through the file dialog: a dialog
/// program that answers the path in the file `answer` (a stand-in the
/// test puts first on PATH; the Offscreen backend starts no program).
/// Save writes the plug-in's state to `file`; the output gain then moves;
/// Load brings the saved value back.
inline std::vector<Row> presetFileRows(const std::string& answer, const std::string& file) {
    auto carried = std::make_shared<Carried>();
    std::vector<Row> rows;
    const std::string w = kPresetWindow;
    const std::string save = "c.presets.buttons.save";
    const std::string load = "c.presets.buttons.load";
    constexpr int32_t kOutGain = 7;
    rows.push_back(windowToggleRow("preset file: the button opens the preset manager", "button-row.preset-manager", "",
                                   w, "c.presets.frame.list", true));
    rows.push_back(Row{"preset file: Save writes the chosen file", save,
                       [=](Context& c) {
                           std::ofstream(answer) << file << "\n";
                           std::remove(file.c_str());
                           carried->knob = c.instance.effect()->getParameter(c.instance.effect(), kOutGain);
                           const EditorDriver::Box b = c.editor.view(save, kPresetWindow);
                           c.click(b.centerX(), b.centerY());
                           // The dialog program answers; the preset comes from the audio side.
                           for (int waited = 0; waited < 3000 && !std::ifstream(file).good(); waited += 50)
                               c.backend.idleFor(50);
                           c.backend.idleFor(100);
                       },
                       [=](Context& c) {
                           std::ifstream in(file, std::ios::binary | std::ios::ate);
                           ASSERT_TRUE(in.good()) << "the preset file was written: " << file;
                           EXPECT_GT(int64_t(in.tellg()), 16) << "it holds a preset";
                       },
                       HostCalls{}, 0, false, false, true, w, false});
    rows.push_back(Row{"preset file: Load brings the saved state back", load,
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           e->setParameter(e, kOutGain, carried->knob > 0.5f ? 0.2f : 0.8f);
                           c.backend.idleFor(50);
                           c.instance.clearEdits();
                           std::ofstream(answer) << file << "\n";
                           const EditorDriver::Box b = c.editor.view(load, kPresetWindow);
                           c.click(b.centerX(), b.centerY());
                           for (int waited = 0;
                                waited < 3000 && std::fabs(e->getParameter(e, kOutGain) - carried->knob) > 1e-6f;
                                waited += 50)
                               c.backend.idleFor(50);
                       },
                       [=](Context& c) {
                           vst::AEffect* e = c.instance.effect();
                           EXPECT_NEAR(e->getParameter(e, kOutGain), carried->knob, 1e-6) << "the saved output gain";
                       },
                       HostCalls{-1, true}, -1, false, false, true, w, false});
    rows.push_back(windowToggleRow("preset file: the close button closes the window", "window-title.close-button", w, w,
                                   "c.presets.frame.list", false));
    return rows;
}

// ---- Hover overlays and the pointer leaving the editor ----

/// The number of pixels that differ between two pictures of one size (-1
/// when their sizes differ or one is missing).
inline int64_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || a.size() != b.size())
        return -1;
    int64_t count = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        count += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
    return count;
}

/// Of the pixels where `shown` differs from `before`, the number that
/// `after` does not give back as they were before (-1 when the sizes
/// differ or a picture is missing).
inline int64_t stayedPixels(const std::vector<uint8_t>& before, const std::vector<uint8_t>& shown,
                            const std::vector<uint8_t>& after) {
    if (before.empty() || before.size() != shown.size() || before.size() != after.size())
        return -1;
    int64_t count = 0;
    for (size_t i = 0; i + 3 < before.size(); i += 4) {
        const bool wasShown = before[i] != shown[i] || before[i + 1] != shown[i + 1] || before[i + 2] != shown[i + 2];
        const bool isBack = before[i] == after[i] && before[i + 1] == after[i + 1] && before[i + 2] == after[i + 2];
        count += wasShown && !isBack ? 1 : 0;
    }
    return count;
}

/// What hovering shows (a knob's scale ring, the envelope editor's
/// crosshair and its read-outs, the hint in the status row) goes when the
/// pointer leaves the editor, also when it leaves after a click or during a
/// drag that held the mouse (released outside): every pixel hovering
/// changed is then back as it was before the pointer came (what the click
/// itself changes, the undo history's buttons, is no hover's). Each row
/// checks first that hovering the view shows something.
inline std::vector<Row> hoverLeaveRows() {
    struct Case {
        const char* name;
        std::string view;
        /// Where the pointer goes in the view (fractions of its box).
        double fx, fy;
        /// A drag that leaves the editor and is released outside; else a
        /// click in place, then the pointer leaves.
        bool dragsOut;
    };
    const std::string knob = kOutGainKnobPath;
    const Case cases[] = {
        {"leave: after a click on a knob, its scale ring goes", knob, 0.5, 0.5, false},
        {"leave: after a click on the envelope editor, its crosshair goes", kSurface, 0.8, 0.12, false},
        {"leave: a drag on the envelope editor released outside takes its crosshair along", kSurface, 0.8, 0.12, true},
    };
    std::vector<Row> rows;
    for (const Case& k : cases) {
        rows.push_back(Row{k.name, k.view,
                           [k](Context& c) {
                               // Outside: beyond the main window's right edge, over the
                               // host's window.
                               const EditorDriver::Box status = c.editor.view("window-status");
                               ASSERT_GT(status.width, 0);
                               const int outX = status.x + status.width + 40, outY = 200;
                               c.backend.moveTo(outX, outY, false);
                               c.backend.idleFor(400);
                               int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0, w2 = 0, h2 = 0;
                               const std::vector<uint8_t> untouched = c.backend.picture(w0, h0);
                               const EditorDriver::Box b = c.editor.view(k.view);
                               const int x = b.x + int(b.width * k.fx), y = b.y + int(b.height * k.fy);
                               c.backend.moveTo(x, y, false);
                               c.backend.idleFor(400);
                               const std::vector<uint8_t> hovered = c.backend.picture(w1, h1);
                               ASSERT_GT(differingPixels(untouched, hovered), 0) << "hovering shows nothing";
                               if (k.dragsOut) {
                                   c.drag(x, y, outX, y, kNone, 8);
                               } else {
                                   c.click(x, y);
                                   c.backend.moveTo(outX, outY, false);
                               }
                               c.backend.idleFor(500);
                               const std::vector<uint8_t> left = c.backend.picture(w2, h2);
                               EXPECT_EQ(stayedPixels(untouched, hovered, left), 0)
                                   << "what hovering showed stayed after the leave";
                           },
                           nullptr, HostCalls{}, -1, false, false, false, "", false});
    }
    return rows;
}

} // namespace brm::vsthost::gestures
