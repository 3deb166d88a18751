#include "Core/Text/CDebugLogRecord.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"

#include <atomic>
#include <string>

namespace brm {

namespace {

static_assert((CDebugLogRecord::kCapacity & (CDebugLogRecord::kCapacity - 1)) == 0,
              "the ring's capacity is a power of two");

// A bounded ring of any number of writers and readers: a cell's sequence
// number says whether it is free for the write position (equal to it) or
// holds a record for the read position (one above it).
struct Cell {
    std::atomic<uint32_t> sequence;
    CDebugLogRecord record;
};

struct Ring {
    Ring() {
        for (uint32_t i = 0; i < CDebugLogRecord::kCapacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    Cell cells[CDebugLogRecord::kCapacity];
    std::atomic<uint32_t> writePos{0};
    std::atomic<uint32_t> readPos{0};
    std::atomic<uint64_t> dropped{0};
    // Dropped records the last flush reported.
    std::atomic<uint64_t> reported{0};
};

// Built at load time (constant cells, no allocation), so the first post from
// any thread finds it ready.
Ring g_ring;

constexpr uint32_t kMask = CDebugLogRecord::kCapacity - 1;

bool take(CDebugLogRecord& out) {
    uint32_t pos = g_ring.readPos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = g_ring.cells[pos & kMask];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto diff = int32_t(sequence - (pos + 1));
        if (diff == 0) {
            if (g_ring.readPos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                out = cell.record;
                cell.sequence.store(pos + CDebugLogRecord::kCapacity, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // empty (or the next record not complete yet)
        } else {
            pos = g_ring.readPos.load(std::memory_order_relaxed);
        }
    }
}

} // namespace

CString CDebugLogRecord::text() const {
    CString line;
    if (format == nullptr)
        return line;
    std::string run;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] != '%' || (p[1] != 'i' && p[1] != 'f' && p[1] != '%')) {
            run.push_back(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            run.push_back('%');
            continue;
        }
        if (*p == 'i') {
            run += std::to_string(integer);
            continue;
        }
        line.append(CString(run.c_str()));
        run.clear();
        CString number;
        number.setDouble(value, 6);
        line.append(number);
    }
    line.append(CString(run.c_str()));
    return line;
}

bool postDebugLog(const char* format, int64_t integer, double value) {
    uint32_t pos = g_ring.writePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = g_ring.cells[pos & kMask];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto diff = int32_t(sequence - pos);
        if (diff == 0) {
            if (g_ring.writePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.record.format = format;
                cell.record.integer = integer;
                cell.record.value = value;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            g_ring.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = g_ring.writePos.load(std::memory_order_relaxed);
        }
    }
}

int32_t flushDebugLogRecords() {
    int32_t lines = 0;
    const uint64_t dropped = g_ring.dropped.load(std::memory_order_relaxed);
    uint64_t reported = g_ring.reported.load(std::memory_order_relaxed);
    if (dropped != reported && g_ring.reported.compare_exchange_strong(reported, dropped)) {
        CDebugLogRecord note;
        note.format = "%i debug-log records dropped (the ring was full)";
        note.integer = int64_t(dropped - reported);
        debugLog(note.text());
        ++lines;
    }
    // Only the records there when the flush began: a thread that keeps
    // posting cannot hold the flushing one.
    const uint32_t end = g_ring.writePos.load(std::memory_order_acquire);
    CDebugLogRecord record;
    while (int32_t(end - g_ring.readPos.load(std::memory_order_relaxed)) > 0 && take(record)) {
        debugLog(record.text());
        ++lines;
    }
    return lines;
}

uint64_t droppedDebugLogRecords() { return g_ring.dropped.load(std::memory_order_relaxed); }

} // namespace brm
