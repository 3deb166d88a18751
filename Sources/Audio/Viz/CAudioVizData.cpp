/*
 * Converts audio visualization records to and from a binary stream, and creates or copies a record
 * by its kind code. A frame holds a kind code, a body size and a body; readVizData turns the first
 * into a record object and lets that object read its body through a view limited to the frame
 * size. Each record kind writes a shared header first and then its own fields, and reads them back
 * in the same order. Steps run only while no error is set, and a failure passes up with one more
 * error site added per level. Spectrum and keep-alive records own pool memory for their arrays and
 * test a count against the bytes left before allocating.
 */
#include "Audio/Viz/CAudioVizData.h"

#include "Core/Streams/CPosInputStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace brm {

namespace {

// Path given to makeError for every error raised or extended here; the kLine values below differ
// from one another, so each one identifies the step that failed.
constexpr const char* kReportedPath = "Sources/Audio/CAudioVizData";

// Error sites of this file.
constexpr int32_t kLineHeaderWrite = 40;
constexpr int32_t kLineHeaderRead = 50;
constexpr int32_t kLineMeterWrite = 70;
constexpr int32_t kLineMeterRead = 78;
constexpr int32_t kLineInfoWrite = 90;
constexpr int32_t kLineInfoRead = 98;
constexpr int32_t kLineSpectrumWrite = 110;
constexpr int32_t kLineSpectrumRead = 125;
constexpr int32_t kLineSpectrumCount = 130;
constexpr int32_t kLineRGBWrite = 150;
constexpr int32_t kLineRGBRead = 158;
constexpr int32_t kLineKeepAliveWrite = 170;
constexpr int32_t kLineKeepAliveRead = 178;
constexpr int32_t kLineKeepAliveCount = 182;
constexpr int32_t kLineFrameHeader = 200;
constexpr int32_t kLineFrameSize = 204;
constexpr int32_t kLineFrameBody = 212;
constexpr int32_t kLineFrameSkip = 220;
constexpr int32_t kLineBodyBeyondFrame = 240;

// Hands the existing error on to makeError together with the site of the calling step, so the
// first cause is kept. The list is moved in, and the caller's error must not be used afterwards.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

// The bytes a positioned stream has left, or -1 when the stream cannot say.
int64_t bytesLeft(CInputStream& stream) {
    // Only a positioned stream can report its size, so a plain stream counts as unknown rather
    // than as empty.
    auto* positioned = dynamic_cast<CPosInputStream*>(&stream);
    if (!positioned)
        return -1;
    int64_t position = 0;
    int64_t size = 0;
    CError error = positioned->getPosition(position);
    if (!error)
        error = positioned->getSize(size);
    if (error) {
        // A failed query is no failure for the caller, who handles -1 as an unknown size, so the
        // error ends here.
        error.drop();
        return -1;
    }
    // A position past the end, say 100 in a stream of 80, gives 0. The plain difference of -20
    // would look like the unknown case to callers that test for left >= 0.
    return size > position ? size - position : 0;
}

// A view of the next `size` bytes of another stream: reads past them fail,
// so a body can never reach beyond its frame. It allocates nothing.
class CFrameBodyInput final : public CPosInputStream {
public:
    // Keeps a reference to the inner stream, which has to outlive the view and must not be moved
    // by others meanwhile, since m_position counts only what passes through here.
    CFrameBodyInput(CInputStream& inner, int32_t size) : m_inner(inner), m_size(size) {
        // What the body can hold is also bounded by what the stream holds.
        const int64_t left = bytesLeft(inner);
        // With a frame of 100 bytes and 60 left in the stream, getSize reports 60 while check
        // still allows up to 100. If the stream cannot say, the frame size stands in.
        m_available = left >= 0 && left < size ? int32_t(left) : size;
    }

    CError consume(int32_t count) override {
        if (CError error = check(count))
            return error;
        if (CError error = m_inner.consume(count))
            return error;
        // Moves on only after the inner stream has succeeded, so a failed call leaves the position
        // as it was.
        m_position += count;
        return nullptr;
    }
    CError read(void* buffer, int32_t count) override {
        if (CError error = check(count))
            return error;
        if (CError error = m_inner.read(buffer, count))
            return error;
        m_position += count;
        return nullptr;
    }
    // Unlike read, this shortens a request that passes the end of the frame: with 10 bytes left, a
    // count of 16 becomes 10. At the end it succeeds with a count of 0.
    CError readStreamed(void* buffer, int32_t& count) override {
        if (count > m_size - m_position)
            count = m_size - m_position;
        if (count <= 0) {
            count = 0;
            return nullptr;
        }
        if (CError error = m_inner.readStreamed(buffer, count))
            return error;
        // The inner stream may have changed count, so the position advances by the value it left
        // there, not by the one requested.
        m_position += count;
        return nullptr;
    }
    CError getPosition(int64_t& position) override {
        position = m_position;
        return nullptr;
    }
    // Reports m_available, so that bytesLeft applied to this view takes both the frame and the
    // inner stream into account when a record tests its count.
    CError getSize(int64_t& size) override {
        size = m_available;
        return nullptr;
    }
    // The view only runs forward. Setting the current position succeeds; for any other, check(-1)
    // produces the error, because a negative count never passes.
    CError setPosition(int64_t position) override {
        if (position == m_position)
            return nullptr;
        return check(-1);
    }

private:
    CError check(int32_t count) const {
        // Comparing with the remainder instead of adding count to m_position avoids integer
        // overflow for large counts. At position 20 of 24, a count of 4 passes and 5 fails.
        if (count >= 0 && count <= m_size - m_position)
            return nullptr;
        return makeError(nullptr, kReportedPath, kLineBodyBeyondFrame, CString::empty(),
                         "@brmstr_CAudioVizData_BodyBeyondFrame A record body reaches beyond its frame of %1 bytes.",
                         decimalText(m_size));
    }

    CInputStream& m_inner;
    int32_t m_size;
    int32_t m_available;
    // Bytes taken from the frame so far, starting at 0 wherever the inner stream stood when the
    // view was built.
    int32_t m_position = 0;
};

} // namespace

// --- Header and plain records --------------------------------------------------

CError CAudioVizData::writeHeader(COutputStream& stream) const {
    CError error = stream.writeUInt32(channel);
    if (!error)
        error = stream.writeUInt32(group);
    if (!error)
        error = stream.writeUInt32(element);
    if (!error)
        error = stream.writeDouble(time);
    if (!error)
        error = stream.writeUInt32(exportSlot);
    return error ? trail(std::move(error), kLineHeaderWrite) : nullptr;
}

// Reads straight into the members, so a failure halfway leaves the earlier fields already
// replaced.
CError CAudioVizData::readHeader(CInputStream& stream) {
    CError error = stream.readUInt32(channel);
    if (!error)
        error = stream.readUInt32(group);
    if (!error)
        error = stream.readUInt32(element);
    if (!error)
        error = stream.readDouble(time);
    if (!error)
        error = stream.readUInt32(exportSlot);
    return error ? trail(std::move(error), kLineHeaderRead) : nullptr;
}

// Copies the three identifying fields only. time and exportSlot keep the values the target already
// has, which for clone() are those of a newly built record.
void CAudioVizData::copyHeaderFrom(const CAudioVizData& other) {
    channel = other.channel;
    group = other.group;
    element = other.element;
}

// A plain record has no body beyond the header, so it adds no error site of its own.
CError CAudioVizData::write(COutputStream& stream) const { return writeHeader(stream); }

CError CAudioVizData::read(CInputStream& stream) { return readHeader(stream); }

// --- Meter ---------------------------------------------------------------------

CError CAudioVizDataMeter::write(COutputStream& stream) const {
    CError error = writeHeader(stream);
    if (!error)
        error = stream.writeDouble(value1);
    if (!error)
        error = stream.writeDouble(value2);
    return error ? trail(std::move(error), kLineMeterWrite) : nullptr;
}

CError CAudioVizDataMeter::read(CInputStream& stream) {
    CError error = readHeader(stream);
    if (!error)
        error = stream.readDouble(value1);
    if (!error)
        error = stream.readDouble(value2);
    // Sites build up from the inside out: a failed header inside a framed meter record is reported
    // with site 50 from readHeader, 78 from here and 212 from readVizData.
    return error ? trail(std::move(error), kLineMeterRead) : nullptr;
}

// --- Information ----------------------------------------------------------------

CError CAudioVizDataInfo::write(COutputStream& stream) const {
    CError error = writeHeader(stream);
    if (!error)
        error = stream.writeString(text);
    if (!error)
        error = stream.writeUInt32(value);
    return error ? trail(std::move(error), kLineInfoWrite) : nullptr;
}

// The text is read at its stored length by the stream, so value can only be found after the string
// has been read completely.
CError CAudioVizDataInfo::read(CInputStream& stream) {
    CError error = readHeader(stream);
    if (!error)
        error = stream.readString(text);
    if (!error)
        error = stream.readUInt32(value);
    return error ? trail(std::move(error), kLineInfoRead) : nullptr;
}

// --- Spectrum -------------------------------------------------------------------

void CAudioVizDataSpectrum::releaseValues() {
    // m_values points either at the inline array or at a pool block, and only the latter may be
    // freed. Pointing it back at m_inline keeps it usable and makes a second call harmless.
    if (m_values != m_inline)
        CMemoryPool::free(m_values);
    m_values = m_inline;
    m_count = 0;
}

// Discards the old values and leaves m_count at 0; the caller sets the count once the new values
// are in place. Up to kInlineValues values need no allocation.
void CAudioVizDataSpectrum::reserveValues(int32_t count) {
    releaseValues();
    if (count > kInlineValues)
        m_values = static_cast<double*>(CMemoryPool::alloc(uint64_t(count) * sizeof(double)));
}

// The source must not lie in this record's own storage, because reserveValues frees the old block
// before the copy. A negative count is treated as 0, which empties the record.
void CAudioVizDataSpectrum::setValues(const double* source, int32_t count) {
    if (count < 0)
        count = 0;
    reserveValues(count);
    if (count > 0)
        std::memcpy(m_values, source, size_t(count) * sizeof(double));
    m_count = count;
}

CError CAudioVizDataSpectrum::write(COutputStream& stream) const {
    CError error = writeHeader(stream);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_count));
    // The loop also tests the error, so writing stops at the first value that fails.
    for (int32_t i = 0; !error && i < m_count; ++i)
        error = stream.writeDouble(m_values[i]);
    if (!error)
        error = stream.writeDouble(aux1);
    if (!error)
        error = stream.writeUInt32(aux2);
    if (!error)
        error = stream.writeUInt32(aux3);
    if (!error)
        error = stream.writeDouble(aux4);
    return error ? trail(std::move(error), kLineSpectrumWrite) : nullptr;
}

// Takes one of two routes to the values: a single allocation and read when the stream size is
// known, or growing blocks when it is not. A failure in the header or the count field returns
// before the old values are released; a refused count leaves the spectrum empty.
CError CAudioVizDataSpectrum::read(CInputStream& stream) {
    uint32_t count = 0;
    CError error = readHeader(stream);
    if (!error)
        error = stream.readUInt32(count);
    if (error)
        return trail(std::move(error), kLineSpectrumRead);
    releaseValues();
    // The count comes from outside: refuse it before allocating when it is
    // negative as a signed number or when its values cannot be in the bytes
    // left (the 24 bytes of aux fields follow them).
    const int64_t left = bytesLeft(stream);
    // With 100 bytes left, 12 values (96 bytes) pass and 13 (104 bytes) are refused. The product
    // is formed in 64 bits so that it cannot wrap, and the first test makes the later casts to
    // int32_t valid.
    if (count >= 0x80000000u || (left >= 0 && int64_t(count) * 8 > left))
        return makeError(nullptr, kReportedPath, kLineSpectrumCount, CString::empty(),
                         "@brmstr_CAudioVizData_SpectrumCount Spectrum value count %1 exceeds the bytes left.",
                         decimalText(int64_t(count)));
    if (left >= 0) {
        reserveValues(int32_t(count));
        if (count > 0)
            error = stream.read(m_values, int32_t(count * 8));
        // Set only after the read has succeeded, so a failed read never exposes unfilled values.
        if (!error)
            m_count = int32_t(count);
    } else {
        // Unknown size: grow as the values arrive, so a false count costs no
        // more memory than the bytes present.
        int32_t have = 0;
        const int32_t want = int32_t(count);
        while (!error && have < want) {
            // Starts with 512 values and then doubles, with the last piece cut to fit: for 3000
            // values the totals are 512, 1024, 2048 and 3000.
            int32_t piece = have < 512 ? 512 : have;
            if (piece > want - have)
                piece = want - have;
            const int32_t total = have + piece;
            if (total > kInlineValues) {
                double* block = static_cast<double*>(CMemoryPool::alloc(uint64_t(total) * sizeof(double)));
                // Values already read move to the larger block before the old one is freed; the
                // inline array is left alone.
                if (have > 0)
                    std::memcpy(block, m_values, size_t(have) * sizeof(double));
                if (m_values != m_inline)
                    CMemoryPool::free(m_values);
                m_values = block;
            }
            error = stream.read(m_values + have, piece * 8);
            if (!error)
                have = total;
        }
        // After a failure this counts only the pieces that arrived in full.
        m_count = have;
    }
    if (!error)
        error = stream.readDouble(aux1);
    if (!error)
        error = stream.readUInt32(aux2);
    if (!error)
        error = stream.readUInt32(aux3);
    if (!error)
        error = stream.readDouble(aux4);
    return error ? trail(std::move(error), kLineSpectrumRead) : nullptr;
}

// --- Colour ---------------------------------------------------------------------

CError CAudioVizDataRGB::write(COutputStream& stream) const {
    CError error = writeHeader(stream);
    if (!error)
        error = stream.writeDouble(red);
    if (!error)
        error = stream.writeDouble(green);
    if (!error)
        error = stream.writeDouble(blue);
    return error ? trail(std::move(error), kLineRGBWrite) : nullptr;
}

CError CAudioVizDataRGB::read(CInputStream& stream) {
    CError error = readHeader(stream);
    if (!error)
        error = stream.readDouble(red);
    if (!error)
        error = stream.readDouble(green);
    if (!error)
        error = stream.readDouble(blue);
    return error ? trail(std::move(error), kLineRGBRead) : nullptr;
}

// --- Keep-alive -------------------------------------------------------------------

void CAudioVizDataKeepAlive::releaseReadings() {
    if (m_readings)
        CMemoryPool::free(m_readings);
    m_readings = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// Moves the first `keep` readings into a new block and makes that their number. keep must exceed
// neither the old count nor the new capacity; 0 drops the contents. The bytes are copied raw, so
// CAudioVizReading has to stay trivially copyable.
void CAudioVizDataKeepAlive::grow(int32_t capacity, int32_t keep) {
    auto* block = static_cast<CAudioVizReading*>(CMemoryPool::alloc(uint64_t(capacity) * sizeof(CAudioVizReading)));
    if (keep > 0)
        std::memcpy(static_cast<void*>(block), m_readings, size_t(keep) * sizeof(CAudioVizReading));
    if (m_readings)
        CMemoryPool::free(m_readings);
    m_readings = block;
    m_capacity = capacity;
    m_count = keep;
}

// Empties the record in every case, but allocates only when the present block is too small, so a
// record used repeatedly keeps its memory.
void CAudioVizDataKeepAlive::reserve(int32_t capacity) {
    if (capacity > m_capacity)
        grow(capacity, 0);
    m_count = 0;
}

namespace {

// Readings travel in pieces of this many through a buffer on the stack,
// encoded as the stream encodes single fields (little-endian, doubles by
// their bits): one stream call per piece instead of five per reading.
constexpr int32_t kReadingsPerPiece = 64;

// Writes the lowest byte first and advances the caller's pointer, so successive calls fill a piece
// without offsets: 0x01020304 becomes 04 03 02 01. Shifting makes the result independent of the
// host's byte order.
void putU32(uint8_t*& at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        *at++ = uint8_t(v >> (8 * k));
}

void putF64(uint8_t*& at, double v) {
    uint64_t bits = 0;
    // Copying the bits keeps the exact value and avoids the undefined behaviour of reading a
    // double through an integer pointer.
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 8; ++k)
        *at++ = uint8_t(bits >> (8 * k));
}

uint32_t getU32(const uint8_t*& at) {
    uint32_t v = 0;
    // The cast comes before the shift because a uint8_t would be promoted to signed int, where a
    // high byte shifted by 24 could reach the sign bit.
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(*at++) << (8 * k);
    return v;
}

double getF64(const uint8_t*& at) {
    uint64_t bits = 0;
    // Reverses putF64; each byte is widened to 64 bits first, as the shifts go up to 56.
    for (int k = 0; k < 8; ++k)
        bits |= uint64_t(*at++) << (8 * k);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

CError CAudioVizDataKeepAlive::write(COutputStream& stream) const {
    CError error = writeHeader(stream);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_count));
    // One encoded reading takes 3 x 4 + 2 x 8 = 28 bytes. kReadingBytes must agree with the put
    // and get calls, since it sizes this buffer, the stream calls and the count test in read.
    // Encoding field by field keeps any struct padding out of the stream.
    uint8_t piece[kReadingsPerPiece * kReadingBytes];
    for (int32_t i = 0; !error && i < m_count; i += kReadingsPerPiece) {
        // The last piece may be short: 150 readings go out as 64, 64 and 22.
        const int32_t n = m_count - i < kReadingsPerPiece ? m_count - i : kReadingsPerPiece;
        uint8_t* at = piece;
        for (int32_t j = i; j < i + n; ++j) {
            const CAudioVizReading& r = m_readings[j];
            putU32(at, r.channel);
            putU32(at, r.group);
            putU32(at, r.element);
            putF64(at, r.value1);
            putF64(at, r.value2);
        }
        error = stream.write(piece, n * kReadingBytes);
    }
    return error ? trail(std::move(error), kLineKeepAliveWrite) : nullptr;
}

// Reuses the record's block where it is large enough and fills it piece by piece. m_count rises
// only once a piece has been read, so after a failure in the readings the record holds just the
// complete pieces.
CError CAudioVizDataKeepAlive::read(CInputStream& stream) {
    uint32_t count = 0;
    CError error = readHeader(stream);
    if (!error)
        error = stream.readUInt32(count);
    if (error)
        return trail(std::move(error), kLineKeepAliveRead);
    m_count = 0;
    // The count comes from outside: refused before anything is allocated
    // when its readings cannot be in the bytes left.
    const int64_t left = bytesLeft(stream);
    if (count >= 0x80000000u || (left >= 0 && int64_t(count) * kReadingBytes > left))
        return makeError(nullptr, kReportedPath, kLineKeepAliveCount, CString::empty(),
                         "@brmstr_CAudioVizData_KeepAliveCount Keep-alive reading count %1 exceeds the bytes left.",
                         decimalText(int64_t(count)));
    const int32_t want = int32_t(count);
    // With a known size, all the room is made at once and the growth step in the loop never
    // applies.
    if (left >= 0 && want > m_capacity)
        grow(want, 0);
    uint8_t piece[kReadingsPerPiece * kReadingBytes];
    while (m_count < want && !error) {
        const int32_t n = want - m_count < kReadingsPerPiece ? want - m_count : kReadingsPerPiece;
        // Unknown size: the room grows as the readings arrive, so a false
        // count costs no more memory than the bytes present.
        if (m_count + n > m_capacity)
            grow(std::max(m_count + n, m_capacity < 64 ? 64 : 2 * m_capacity), m_count);
        if ((error = stream.read(piece, n * kReadingBytes)))
            break;
        const uint8_t* at = piece;
        for (int32_t j = 0; j < n; ++j) {
            CAudioVizReading& r = m_readings[m_count++];
            r.channel = getU32(at);
            r.group = getU32(at);
            r.element = getU32(at);
            r.value1 = getF64(at);
            r.value2 = getF64(at);
        }
    }
    return error ? trail(std::move(error), kLineKeepAliveRead) : nullptr;
}

// --- Creation, copies and frames -------------------------------------------------

CAudioVizData* CAudioVizData::create(uint32_t kindCode) {
    switch (kindCode) {
    case kKindMeter:
        return new CAudioVizDataMeter();
    case kKindInfo:
        return new CAudioVizDataInfo();
    case kKindSpectrum:
        return new CAudioVizDataSpectrum();
    case kKindRGB:
        return new CAudioVizDataRGB();
    case kKindKeepAlive:
    case kKindRelease:
        return new CAudioVizDataKeepAlive(kindCode);
    default:
        return nullptr;
    }
}

// Returns a deep copy that the caller owns. The casts rely on kind matching the object's real
// class. Fields added to a record class must be added here too, as nothing copies them
// automatically.
CAudioVizData* CAudioVizData::clone(const CAudioVizData& record) {
    CAudioVizData* copy = nullptr;
    switch (record.kind) {
    case kKindMeter: {
        auto* meter = new CAudioVizDataMeter();
        const auto& source = static_cast<const CAudioVizDataMeter&>(record);
        meter->value1 = source.value1;
        meter->value2 = source.value2;
        copy = meter;
        break;
    }
    case kKindInfo: {
        auto* info = new CAudioVizDataInfo();
        const auto& source = static_cast<const CAudioVizDataInfo&>(record);
        info->text = source.text;
        info->value = source.value;
        copy = info;
        break;
    }
    case kKindSpectrum: {
        auto* spectrum = new CAudioVizDataSpectrum();
        const auto& source = static_cast<const CAudioVizDataSpectrum&>(record);
        spectrum->setValues(source.values(), source.count());
        spectrum->aux1 = source.aux1;
        spectrum->aux2 = source.aux2;
        spectrum->aux3 = source.aux3;
        spectrum->aux4 = source.aux4;
        copy = spectrum;
        break;
    }
    case kKindRGB: {
        auto* rgb = new CAudioVizDataRGB();
        const auto& source = static_cast<const CAudioVizDataRGB&>(record);
        rgb->red = source.red;
        rgb->green = source.green;
        rgb->blue = source.blue;
        copy = rgb;
        break;
    }
    case kKindKeepAlive:
    case kKindRelease: {
        // One class serves both kinds, so the kind is passed on to keep a release record from
        // turning into a keep-alive one.
        auto* keepAlive = new CAudioVizDataKeepAlive(record.kind);
        const auto& source = static_cast<const CAudioVizDataKeepAlive&>(record);
        keepAlive->reserve(source.count());
        for (int32_t i = 0; i < source.count(); ++i)
            keepAlive->add(source.at(i));
        copy = keepAlive;
        break;
    }
    default:
        // Any other kind becomes a plain record that carries over only the header fields copied
        // below.
        copy = new CAudioVizData(kKindPlain);
        break;
    }
    copy->copyHeaderFrom(record);
    return copy;
}

// Reads one frame and puts its record in slot, which owns the object it points to. On any error
// slot keeps its old record; a skipped kind leaves it null.
CError CAudioVizData::readVizData(CInputStream& stream, CAudioVizData*& slot) {
    uint32_t kindCode = 0;
    uint32_t size = 0;
    CError error = stream.readUInt32(kindCode);
    if (!error)
        error = stream.readUInt32(size);
    if (error)
        return trail(std::move(error), kLineFrameHeader);
    // Sizes are passed on as int32_t, so anything from 2^31 upwards would turn negative.
    if (size >= 0x80000000u)
        return makeError(nullptr, kReportedPath, kLineFrameSize, CString::empty(),
                         "@brmstr_CAudioVizData_FrameSize Record frame size %1 is too large.",
                         decimalText(int64_t(size)));
    std::unique_ptr<CAudioVizData> record(create(kindCode));
    if (!record) {
        // Plain and unknown kinds carry nothing the editor uses: skip the
        // body without buffering it.
        if ((error = stream.consume(int32_t(size))))
            return trail(std::move(error), kLineFrameSkip);
        // slot is cleared first, and the old record is then deleted as `replaced` goes out of
        // scope.
        std::unique_ptr<CAudioVizData> replaced(std::exchange(slot, nullptr));
        return nullptr;
    }
    CFrameBodyInput body(stream, int32_t(size));
    if ((error = record->read(body))) {
        record.reset();
        return trail(std::move(error), kLineFrameBody);
    }
    // The new record is stored before the old one is deleted, so slot never points to a destroyed
    // object.
    std::unique_ptr<CAudioVizData> replaced(std::exchange(slot, record.release()));
    return nullptr;
}

} // namespace brm
