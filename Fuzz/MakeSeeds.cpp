// Writes the starting inputs of every fuzz target into OUT/<target>/, made by
// the project's own writers (zlib blocks, the document compiler, the stream
// writers, the data sets' encoders and writers, the application-data store,
// the visual data records)
// and, for the text parsers, by the number formatting and the examples the
// rules give (the text wrapper's mark-up and keys among them). scripts/fuzz merges them into a target's working corpus.
//
//   brm_fuzz_seeds OUT
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Plugin/CAudioWrapperChunk.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CCompressedBlock.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"
#include "DocCompiler.h"
#include "HostChunkInstance.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace brm;

namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path g_out;

void check(CError error, const char* what) {
    if (error) {
        std::fprintf(stderr, "brm_fuzz_seeds: %s failed\n", what);
        error.drop();
        std::exit(1);
    }
}

Bytes bytesOf(CMemoryWriteBuffer& out) {
    CBuffer block;
    out.getData(block, false);
    return Bytes(block.data(), block.data() + block.size());
}

Bytes join(const Bytes& prefix, const Bytes& body) {
    Bytes all = prefix;
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void seed(const char* target, const Bytes& bytes) {
    static std::string lastTarget;
    static int number = 0;
    if (lastTarget != target) {
        lastTarget = target;
        number = 0;
    }
    const std::filesystem::path folder = g_out / target;
    std::filesystem::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "seed-%02d", number++);
    std::ofstream file(folder / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes compressed(const Bytes& raw, uint32_t id) {
    CBuffer block;
    block.assign(raw.data(), uint32_t(raw.size()));
    CMemoryWriteBuffer out;
    check(out.writeCompressedData(block, id), "writeCompressedData");
    return bytesOf(out);
}

void compressedBlocks() {
    Bytes pattern(70000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t((i * 7) ^ (i >> 8));
    Bytes mixed(3000);
    uint32_t x = 12345;
    for (uint8_t& b : mixed) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    const uint32_t id = compressedBlockId("aprs");
    seed("compressed-block", join({0}, compressed({}, id)));
    seed("compressed-block", join({1}, compressed(text("hello, block"), id)));
    seed("compressed-block", join({2 | 4 * 3}, compressed(mixed, id)));
    seed("compressed-block", join({0}, compressed(pattern, compressedBlockId("abnk"))));
    seed("compressed-block", join({0x80}, compressed(text("fuzz id"), compressedBlockId("fuzz"))));
}

void documents() {
    const char* const xml[] = {
        R"(<document><core:object name="a" x="1"/></document>)",
        R"(<document colour="red">
             <template name="row"><core:object kind="outer" a="{?none}"><core:object name="cell" v="{/^ kind}"/></core:object></template>
             <core:object name="panel" a="p">
               <template name="row"><core:object kind="inner"/></template>
               <core:object name="label">Hello, <![CDATA[<world>]]></core:object>
               <core:object name="deep"><core:object name="deeper" path="{full-name}.c"/></core:object>
             </core:object>
             <core:object name="item" n="0" off="false" empty=""/>
             <core:object name="item" n="1" bind="{*/panel a}"/>
           </document>)",
        R"(<document><template name="t"><core:object a="{x?{y}}"/></template><template name="t"><core:object/></template></document>)",
    };
    for (const char* source : xml) {
        Bytes out;
        std::string error;
        if (!doccompiler::compileDocument(source, out, error)) {
            std::fprintf(stderr, "brm_fuzz_seeds: %s\n", error.c_str());
            std::exit(1);
        }
        seed("document", join({0}, out));
        seed("document", join({3}, out));
    }
}

void streams() {
    CMemoryWriteBuffer out;
    check(out.writeUInt32(0x12345678u), "u32");
    check(out.writeUInt64(0x0102030405060708ull), "u64");
    check(out.writeDouble(-2.5), "double");
    CBuffer block;
    block.assign("block bytes", 11);
    check(out.writeData(block), "data");
    check(out.writeData(block), "data");
    CString wide("caf\xE9 ");
    wide.makeWide();
    CString euro;
    euro.makeWide();
    euro.setLength(1, false);
    euro.wideData()[0] = 0x20AC;
    wide.append(euro);
    check(out.writeString(wide), "string");
    check(out.writeString(CString("plain")), "string");
    check(out.writeInt32(-1), "i32");
    const Bytes values = bytesOf(out);
    // Operations in the target's numbering: 0 u32, 2 u64, 4 double, 5 data,
    // 6 skip, 7 string, 8 + 16k consume k; then the piece size.
    seed("stream", join({9, 0, 2, 4, 5, 6, 7, 7, 1, 0x28, 5}, values));
    seed("stream", join({4, 7, 7, 3, 8, 1}, values));
    const Bytes utf8 = {4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80, 3, 0, 0, 0, 0xED, 0xA0, 0x80};
    seed("stream", join({2, 7, 7, 2}, utf8));
}

// A layer at the three stored scales: a w × h block of varied pixels.
CImageLayer* makeLayer(int w, int h, int bytesPerPixel, double advance, uint32_t slot) {
    Bytes src;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.insert(src.end(),
                       {uint8_t(x * 30), uint8_t(y * 40), uint8_t(x + y), uint8_t(std::min(255, (x + y) * 50))});
    auto* layer = new CImageLayer;
    for (double scale : {0.8, 1.0, 1.25})
        layer->encodePixels(scale, slot, src.data(), w, h, 32, 0, -h, 1, 1, advance, bytesPerPixel, true);
    return layer;
}

void imageSets() {
    CImageSet set;
    auto* first = new CImage;
    first->addLayer(makeLayer(6, 4, 1, 0.0, 0));
    first->addLayer(makeLayer(5, 3, 4, 0.0, 2));
    set.setImage(0, first);
    auto* second = new CImage;
    second->addLayer(makeLayer(3, 5, 2, 0.0, 1));
    set.setImage(7, second);
    set.setRange(CString("buttons"), 0, 7);
    CMemoryWriteBuffer out;
    check(set.write(out), "image set");
    const Bytes bytes = bytesOf(out);
    seed("image-set", join({0, 5}, bytes));
    seed("image-set", join({2, 1}, bytes));
    seed("image-set", join({3, 17}, bytes));

    CFont font;
    for (uint32_t code : {32u, 65u, 97u, 8364u}) {
        auto* glyph = new CImage;
        glyph->addLayer(makeLayer(int(code % 5) + 2, 6, 1, double(code % 5) + 3, 0));
        font.setImage(code, glyph);
    }
    font.setMetrics(14, 3, 3);
    CMemoryWriteBuffer fontOut;
    check(font.write(fontOut), "font");
    const Bytes fontBytes = bytesOf(fontOut);
    seed("font", join({0, 3}, fontBytes));
    seed("font", join({1, 9}, fontBytes));
}

void brushSets() {
    CBrushSet set;
    for (double width : {0.0, 1.5, 3.0}) {
        auto* brush = new CBrush;
        brush->setNominalWidth(width);
        brush->setSubPixelBits(width > 2 ? 2 : 1);
        for (double scale : {1.25, 0.8, 1.0}) {
            const double offset = width * scale / 2 + 0.5;
            const uint32_t size = uint32_t(std::ceil(2 * offset)) + 1;
            const uint32_t steps = 1u << brush->subPixelBits();
            Bytes masks(size_t(steps) * steps * size * size);
            for (size_t i = 0; i < masks.size(); ++i)
                masks[i] = uint8_t(i * 13);
            brush->setResolution(scale, size, offset, masks.data(), uint32_t(masks.size()));
        }
        set.addBrush(brush);
    }
    CMemoryWriteBuffer out;
    check(set.write(out), "brush set");
    const Bytes bytes = bytesOf(out);
    seed("brush-set", join({0, 2}, bytes));
    seed("brush-set", join({2, 7}, bytes));
}

void palettes() {
    CPalette palette;
    auto colour = [&palette](const char* name, uint8_t seedValue, double opacity) {
        CColor c;
        c.setOpacity(opacity);
        uint8_t* ramps = c.makeOwnedRamps();
        for (uint32_t i = 0; i < CColor::kRampBytes; ++i)
            ramps[i] = uint8_t(i + seedValue);
        palette.setColor(CString(name), c);
    };
    colour("Background", 1, 1.0);
    colour("ButtonText_Hover", 2, 0.5);
    for (int k = 0; k < 4; ++k)
        colour(("Alarm|" + std::to_string(k)).c_str(), uint8_t(10 + k), 1.0);
    palette.setGradient(CString("Alarm"), 4);
    palette.setGradient(CString("Chain"), 1);
    palette.setGradient(CString("Chain|0"), 2);
    colour("Chain|0|0", 30, 0.25);
    CMemoryWriteBuffer out;
    check(palette.write(out), "palette");
    const Bytes bytes = bytesOf(out);
    seed("palette", join({3}, bytes));
    colour("Default", 40, 0.75);
    CMemoryWriteBuffer withDefault;
    check(palette.write(withDefault), "palette");
    seed("palette", join({60}, bytesOf(withDefault)));
}

// Item files as the global store saves them, into a scratch folder.
void appData() {
    char folder[] = "/tmp/brm-fuzz-seeds-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "brm_fuzz_seeds: no temporary folder\n");
        std::exit(1);
    }
    setenv("BRM_USER_DATA_DIR", folder, 1);
    setenv("BRM_COMMON_DATA_DIR", folder, 1);
    CGlobalData store;
    auto saved = [&store](const char* name, const Bytes& data, uint32_t kind) {
        CBuffer block;
        block.assign(data.data(), uint32_t(data.size()));
        if (!store.save(CString(name), block, nullptr, kind)) {
            std::fprintf(stderr, "brm_fuzz_seeds: save failed\n");
            std::exit(1);
        }
        std::string path;
        const CString user = store.userFolder();
        for (int32_t i = 0; i < user.length(); ++i)
            path += char(user.at(i));
        std::ifstream file(path + name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    CMemoryWriteBuffer stringItem;
    check(stringItem.writeString(CString("1.25")), "string");
    // The kind byte: 0 data, 1 string, 2 preset, 3 preset list.
    seed("app-data", join({0}, saved("settings", text("mouse=1;knob=circular"), CApplicationData::kKindData)));
    seed("app-data", join({1}, saved("ui-scale", bytesOf(stringItem), CApplicationData::kKindString)));
    seed("app-data", join({2}, saved("preset", Bytes(300, 7), CApplicationData::kKindPreset)));
    seed("app-data", join({3}, saved("empty", {}, CApplicationData::kKindPresetList)));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void numbers() {
    // Mode (bit 0: 16-bit text), eight bytes of a number, the digits byte,
    // then the text.
    auto number = [](uint8_t mode, double value, uint8_t digits, const std::string& t) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        Bytes b = {mode};
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(bits >> (8 * i)));
        b.push_back(digits);
        if (mode & 1) {
            for (char c : t)
                b.insert(b.end(), {uint8_t(c), 0});
        } else {
            b.insert(b.end(), t.begin(), t.end());
        }
        seed("numbers", b);
    };
    CString formatted;
    formatted.setDouble(12.345, 2);
    number(0, 12.345, 2, formatted.chars());
    formatted.setInt(-2147483647 - 1, 0, 10);
    number(0, -0.5, 0, formatted.chars());
    for (const char* t : {"0x1F", "#ff", "$10", "-12", "-0x10", "007", "0", "-0", "4294967295", "1.5", "-0,25", ".",
                          "-", "", "1a", "0a", "+1", " 1", "123456789012345678901234567890.5"})
        number(0, 1e-3, 4, t);
    number(1, 2.5, 1, "-0X7fffFFFF");
    number(1, 1e300, 8, "3.14159");
}

void wildcards() {
    auto pair = [](uint8_t widths, const std::string& pattern, const std::string& t) {
        Bytes b = {widths};
        b.insert(b.end(), pattern.begin(), pattern.end());
        b.push_back(0);
        b.insert(b.end(), t.begin(), t.end());
        seed("wildcard", b);
    };
    pair(0, "*", "");
    pair(1, "*b?", "abc");
    pair(2, "a?c", "ac");
    pair(3, "Host*Pro ?.*", "Host X Pro 9.1");
    pair(0, "*a*a*a*a*a*a*a*b", std::string(60, 'a'));
    pair(4, "*\xE9?", "caf\xE9!");
}

void paths() {
    // The asking object (an index into the fuzz target's tree list), the
    // shared-tree switch, the path.
    const char* const list[] = {".",        "^",         "^.",        "^^plugin", "a.b",
                                "a#1.c",    "a.item#-1", "a.item#+2", "a.item#2", "shared::audio.modMain",
                                "shared::", "shared::.", "plugin.",   "plugin..", "a.deep./ui.style",
                                "a.b.c",    "a.item#",   "a.deep.x",  "/",        "a.item#x",
                                "^.^.^"};
    uint8_t asking = 0;
    for (const char* p : list) {
        Bytes b = {asking, uint8_t(asking & 1 ? 1 : 0)};
        b.insert(b.end(), p, p + std::strlen(p));
        seed("path", b);
        asking = uint8_t((asking + 5) % 19);
    }
}

void references() {
    const char* const list[] = {"{a}",          "{lit}",
                                "{?false}",     "{/^ a?d}",
                                "{*/win t}",    "{/shared::project app-name}",
                                "{/{x} t}",     "{x}{lit}",
                                "{a}-{b}",      "{@a}",
                                "[{/p title}]", "{lit}{a}",
                                "{y?{a}}",      "{/ui.style colour}{a}",
                                "{{lit}}",      "{"};
    uint8_t mode = 0;
    for (const char* t : list) {
        Bytes b = {mode};
        b.insert(b.end(), t, t + std::strlen(t));
        seed("references", b);
        mode = uint8_t((mode + 1) % 5);
    }
    std::string many;
    for (int i = 0; i < 256; ++i)
        many += "{lit}";
    seed("references", join({0}, text(many)));
}

// Preset and bank records, storages of each data type and preset and bank
// blocks, each after the selector byte of its reader and a detail byte.
void presets() {
    CAudioPresetBank bank;
    bank.setName(CString("Bank"));
    for (int i = 0; i < 3; ++i) {
        CAudioPreset* preset = bank.addNewPreset();
        preset->setName(CString(("R:Preset " + std::to_string(i)).c_str()));
        preset->setItem(CString("modOutGain.gain"), "\x01\x00\x00\x00", 4);
        preset->setItem(CString("oversampling"), std::string(40, char('a' + i)).data(), 40);
    }
    CMemoryWriteBuffer presetRecord;
    check(bank.preset(1)->save(presetRecord), "preset record");
    seed("preset", join({0, 0}, bytesOf(presetRecord)));
    CMemoryWriteBuffer bankRecord;
    check(bank.save(bankRecord), "bank record");
    seed("preset", join({4, 0}, bytesOf(bankRecord)));
    seed("preset", join({6, 9}, bytesOf(bankRecord)));

    for (uint8_t detail : {0, 1, 3, 4}) {
        CAudioParamFormat format;
        format.elementSize = detail < 3 ? detail + 1 : 1;
        format.dataType = detail == 3 ? kParamString : detail == 4 ? kParamRaw : kParamFloat;
        CAudioParamStorage storage;
        storage.reset(format);
        CAudioParamData items;
        double values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = detail == 3   ? double(items.addString(CString("In 1")))
                        : detail == 4 ? double(items.addRaw(CBuffer()))
                                      : 0.25 * i;
        CAudioParamUpdate update;
        update.group = 1;
        update.elementCount = 4 / format.elementSize;
        update.isReplacing = true;
        update.format = format;
        update.values = values;
        update.items = &items;
        storage.applyUpdate(update);
        CMemoryWriteBuffer out;
        check(storage.save(out), "storage");
        seed("preset", join({8, detail}, bytesOf(out)));
    }

    CMemoryWriteBuffer presetBlock;
    check(bank.preset(0)->saveBlock(presetBlock), "preset block");
    seed("preset", join({12, 0}, bytesOf(presetBlock)));
    CMemoryWriteBuffer bankBlock;
    check(bank.saveBlock(bankBlock), "bank block");
    seed("preset", join({13, 1}, bytesOf(bankBlock)));
}

// "ccmap" items: u32 count, then (u32 controller, stream string path); the
// first byte chooses the target's stream kind.
void ccMaps() {
    CMemoryWriteBuffer out;
    check(out.writeUInt32(3), "count");
    const std::pair<uint32_t, const char*> entries[] = {
        {7, "^modMain.modOutGain.gain"}, {200, "beyond"}, {127, "plugin.modMain.oversampling"}};
    for (const auto& [controller, path] : entries) {
        check(out.writeUInt32(controller), "controller");
        check(out.writeString(CString(path)), "path");
    }
    const Bytes item = bytesOf(out);
    seed("cc-map", join({0}, item));
    seed("cc-map", join({5}, Bytes(item.begin(), item.end() - 3)));
    seed("cc-map", {1, 0, 0, 0, 0});
}

// Record frames as a reply carries them: kind, body size, the body the
// record writes.
Bytes frameOf(const CAudioVizData& record, uint32_t kind) {
    CMemoryWriteBuffer body;
    check(record.write(body), "CAudioVizData::write");
    const Bytes b = bytesOf(body);
    CMemoryWriteBuffer out;
    check(out.writeUInt32(kind), "writeUInt32");
    check(out.writeUInt32(uint32_t(b.size())), "writeUInt32");
    return join(bytesOf(out), b);
}

void vizData() {
    CAudioVizDataMeter meter;
    meter.channel = 1;
    meter.group = 2;
    meter.element = 3;
    meter.time = 1.5;
    meter.value1 = 0.25;
    meter.value2 = -12.0;
    CAudioVizDataInfo info;
    info.text.fromUtf8("Band 3 \xE2\x86\x92 \xCE\xB1");
    info.value = 7;
    CAudioVizDataInfo emptyInfo;
    CAudioVizDataSpectrum four;
    const double values[] = {1.0, -2.0, 0.5, 3.25, 1e-9};
    four.setValues(values, 4);
    four.aux1 = 44100.0;
    four.aux2 = 1024;
    CAudioVizDataSpectrum five;
    five.setValues(values, 5);
    CAudioVizDataSpectrum none;
    CAudioVizDataRGB rgb;
    rgb.red = 0.5;
    rgb.green = 0.25;
    rgb.blue = 1.0;
    CAudioVizData plain;
    CAudioVizDataKeepAlive keepAlive;
    keepAlive.reserve(2);
    keepAlive.add(CAudioVizReading{0, 1, 2, -6.0, 0.5});
    keepAlive.add(CAudioVizReading{1, 0, 31, -90.0, 0.0});
    CAudioVizDataKeepAlive noReadings;
    const Bytes frames[] = {frameOf(keepAlive, CAudioVizData::kKindKeepAlive),
                            frameOf(noReadings, CAudioVizData::kKindKeepAlive),
                            frameOf(meter, CAudioVizData::kKindMeter),
                            frameOf(info, CAudioVizData::kKindInfo),
                            frameOf(emptyInfo, CAudioVizData::kKindInfo),
                            frameOf(four, CAudioVizData::kKindSpectrum),
                            frameOf(five, CAudioVizData::kKindSpectrum),
                            frameOf(none, CAudioVizData::kKindSpectrum),
                            frameOf(rgb, CAudioVizData::kKindRGB),
                            frameOf(plain, CAudioVizData::kKindPlain),
                            frameOf(plain, 7)};
    Bytes all = {5};
    for (const Bytes& f : frames) {
        seed("viz-data", join({3}, f));
        all = join(all, f);
    }
    seed("viz-data", all);
    // A frame whose size says more than its body, and one cut short.
    Bytes longer = frameOf(meter, CAudioVizData::kKindMeter);
    longer[4] = 100;
    seed("viz-data", join({1}, join(longer, frameOf(rgb, CAudioVizData::kKindRGB))));
    seed("viz-data", join({2}, Bytes(frames[6].begin(), frames[6].end() - 9)));
}

// "viz-data" batches and "export-slot-names" lists for the exchange: a mode
// byte, then each message as a u16 length and its bytes.
Bytes exchangeInput(uint8_t mode, const std::vector<Bytes>& messages) {
    Bytes all = {mode};
    for (const Bytes& m : messages)
        all = join(join(all, {uint8_t(m.size()), uint8_t(m.size() >> 8)}), m);
    return all;
}

Bytes meterFrame(double time, uint32_t exportSlot, uint32_t group, uint32_t channel) {
    CAudioVizDataMeter meter;
    meter.time = time;
    meter.exportSlot = exportSlot;
    meter.group = group;
    meter.channel = channel;
    meter.value1 = time;
    return frameOf(meter, CAudioVizData::kKindMeter);
}

// now, one group per (name, frames), the end marker.
Bytes batchOf(double now, const std::vector<std::pair<const char*, std::vector<Bytes>>>& groups) {
    CMemoryWriteBuffer out;
    check(out.writeDouble(now), "writeDouble");
    Bytes all = bytesOf(out);
    for (const auto& [name, frames] : groups) {
        CMemoryWriteBuffer head;
        check(head.writeUInt32(uint32_t(frames.size())), "writeUInt32");
        check(head.writeString(name), "writeString");
        all = join(all, bytesOf(head));
        for (const Bytes& f : frames)
            all = join(all, f);
    }
    return join(all, {0, 0, 0, 0});
}

void vizExchange() {
    const uint32_t local = CAudioVizData::kLocalExportSlot;
    const Bytes early = meterFrame(0.5, local, 0, 0);
    const Bytes late = meterFrame(2.0, local, 0, 0);
    const Bytes exported = meterFrame(0.0, 3, 1, 0);
    CAudioVizDataRGB rgb;
    rgb.time = 0.25;
    const Bytes first = batchOf(1.0, {{"m", {early, late, exported, meterFrame(1.0, local, 2, 1)}},
                                      {"other", {frameOf(rgb, CAudioVizData::kKindRGB)}}});
    const Bytes second = batchOf(2.5, {{"m", {meterFrame(3.0, local, 0, 0), meterFrame(2.5, local, 0, 0)}}});
    for (uint8_t mode : {0, 2, 4, 8, 14})
        seed("viz-exchange", exchangeInput(mode, {first, batchOf(2.0, {}), second}));
    seed("viz-exchange", exchangeInput(0, {Bytes(first.begin(), first.end() - 20)}));
    seed("viz-exchange",
         exchangeInput(0, {batchOf(std::nan(""), {{"m", {late, meterFrame(std::nan(""), local, 0, 0)}}})}));
    CMemoryWriteBuffer names;
    check(names.writeUInt32(3), "writeUInt32");
    for (const auto& [index, name] : {std::pair<uint32_t, const char*>{2, "2: one"}, {5, "5: two"}, {2, "2: again"}}) {
        check(names.writeUInt32(index), "writeUInt32");
        check(names.writeString(name), "writeString");
    }
    const Bytes list = bytesOf(names);
    seed("viz-exchange", exchangeInput(1, {list, Bytes(list.begin(), list.end() - 5)}));
}

void textMarkup() {
    // Flags (bit 0 wrapped, bits 1-2 alignment, 3 password, 4 16-bit units,
    // 5 centred, 6 active prefix, 7 limit 16), width, then the texts (0x1E
    // between paragraphs, 0x1F before the keys; bytes from 0xE0 on are the
    // named keys 0x7F00 + (b - 0xE0)).
    auto markup = [](uint8_t flags, uint8_t width, const std::string& t) {
        Bytes b = {flags, width};
        b.insert(b.end(), t.begin(), t.end());
        seed("text-markup", b);
    };
    markup(0, 100, "[B]ab[/B] [I]cd[/I]");
    markup(1, 30, "ab cdef gh[BR]ij");
    markup(7, 40, "ab cd ef gh");
    markup(0, 100, "x[IMG=is.button#IconRMB:HIDIcon]y\x1E[IMG=is.button#HR:Action]\x1E[N/A]z");
    markup(1, 30, "[B]aa bb[/B]cc");
    markup(0, 100, "[[B]x [b] [ B] [abc");
    markup(64, 100,
           "a\x1E"
           "b");
    markup(8, 100, "secret[B]");
    markup(32, 100, "a\nb\nc");
    markup(0, 100, "[IMG=is.button#Nope][IMG=is.nothing#HR][IMG=is.button#Tall]");
    markup(1, 0, "abc");
    markup(4, 100, "[C1]a[C2]b[/C1]c[/C2] [SUP]d[/SUP][BR]");
    markup(128, 100,
           "abc\x1E"
           "def\x1F"
           "x\xE3\xE4\xE6\xF4\xF6\xF7\xF8\xF9\xEB\xEC\xED\xEE\xE9\xEA\xE5 q");
    markup(1, 30, "ab cd ef gh ij\x1F\xE7\xEE\xED\xEB\xEB\xEC\xE8\xE4\xE4\xE3\xF8\xF9");
    // 16-bit units: a surrogate pair, a tab, a character beyond the font.
    const std::u16string wide = u"a\U0001F600 b\t c\u00E9[B]d\u001F\u7F17\u7F04";
    Bytes w = {uint8_t(16 | 1), 20};
    for (char16_t u : wide)
        w.insert(w.end(), {uint8_t(u), uint8_t(u >> 8)});
    seed("text-markup", w);
}

// Preset list items (selector 0) and routing items (odd selectors: the
// mode in bits 1 and 2), as the registry reads them.
void presetLists() {
    CAudioPresetBank bank;
    bank.setName(CString("Routing"));
    for (int i = 0; i < 2; ++i) {
        CAudioPreset* preset = bank.addNewPreset();
        preset->setName(CString(("BRIO:Preset " + std::to_string(i)).c_str()));
        preset->setItem(CString("ms-pairs"), "\x01\x00\x00\x00", 4);
    }
    for (uint32_t version : {1u, 0u}) {
        CMemoryWriteBuffer list;
        check(list.writeUInt32(version), "list version");
        check(bank.save(list), "list bank");
        seed("preset-list", join({0}, bytesOf(list)));
    }
    for (uint8_t mode : {0, 1, 2}) {
        CAudioParamStorage storage;
        storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
        const double values[4] = {0.0, 1.0, 3.0, 2.0};
        CAudioParamUpdate update;
        update.group = 0;
        update.elementCount = 4;
        update.isReplacing = true;
        update.format = storage.format();
        update.values = values;
        storage.applyUpdate(update);
        CMemoryWriteBuffer item;
        check(item.writeString(CString("audio.modMain.io-params.sidechain")), "item name");
        check(storage.save(item), "item storage");
        seed("preset-list", join({uint8_t(1 | mode << 1)}, bytesOf(item)));
    }
}

// Shared banks items as the preset manager stores them: a u32 bank count,
// then the bank records; also a count the bytes cannot hold and none.
void sharedBanks() {
    CMemoryWriteBuffer item;
    check(item.writeUInt32(2), "bank count");
    for (int b = 0; b < 2; ++b) {
        CAudioPresetBank bank;
        bank.setName(CString(("Bank " + std::to_string(b)).c_str()));
        CAudioPreset* preset = bank.addNewPreset();
        preset->setName(CString("MORV:Wide"));
        preset->setItem(CString("sidechain"), "\x01\x00\x00\x00", 4);
        check(bank.save(item), "bank");
    }
    seed("shared-banks", bytesOf(item));
    seed("shared-banks", {0, 0, 0, 0});
    seed("shared-banks", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
}

} // namespace

// Message blocks of the message link: commands for the base (mode 0, with
// set-up bits) and notices for the client (mode 1), as the link's encoders
// write them: the name, then u32 words, strings and update records.
// Host state chunks as the plug-in writes them: program and bank, with and
// without the zero prefix, after the mode byte that asks for the same kind.
void hostChunks() {
    fuzz::hostchunk::Instance instance;
    instance.setGain(12.5);
    for (uint8_t mode = 0; mode < 4; ++mode) {
        CBuffer chunk;
        check(writeHostChunk(*instance.registry, chunk, mode & 1, mode & 2), "host chunk");
        seed("host-chunk", join({mode}, Bytes(chunk.data(), chunk.data() + chunk.size())));
    }
}

void messageLink() {
    const double half = 0.5;
    CAudioParamUpdate update;
    update.elementCount = 1;
    update.format = CAudioParamFormat{1, kParamFloat, false, false, 1};
    update.values = &half;
    CMemoryWriteBuffer record;
    check(update.write(record), "link update");
    const Bytes updateBytes = bytesOf(record);
    struct Part {
        const char* text = nullptr;
        std::vector<uint32_t> words;
    };
    auto message = [&](uint8_t mode, const char* name, std::vector<Part> parts, const Bytes& tail = {}) {
        CMemoryWriteBuffer out;
        check(out.writeString(CString(name)), "link name");
        for (const Part& part : parts) {
            if (part.text)
                check(out.writeString(CString(part.text)), "link text");
            for (uint32_t w : part.words)
                check(out.writeUInt32(w), "link word");
        }
        seed("message-link", join({mode}, join(bytesOf(out), tail)));
    };
    message(4, "create-undo-data", {{nullptr, {65538}}, {"Knob", {1, 3}}});
    message(4, "submit-undo-data", {{nullptr, {65537}}, {"Gain", {}}});
    message(6, "change-param", {{nullptr, {65537, 65537}}}, updateBytes);
    message(6, "reset-param", {{nullptr, {65537, 0xFFFFFFFFu, 0xFFFFFFFFu, 65537, 1}}});
    message(0, "listen-param", {{"audio.p", {65537}}});
    message(0, "listen-viz", {{nullptr, {0xFFFFFFFFu}}, {"meter", {65537}}});
    message(8, "request-preset", {{nullptr, {65537, 7, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}}});
    message(0, "set-undo-history-pos", {{nullptr, {0}}});
    message(0, "request-sample-rate", {{nullptr, {1}}});
    message(1, "update-undo-history", {{nullptr, {1, 2}}, {"Undo history start", {}}, {"Knob", {}}});
    message(1, "update-io-channel-counts", {{nullptr, {2, 6, 0}}});
    message(1, "update-param-info", {{nullptr, {65537, 0, 1}}}, updateBytes);
    message(1, "update-param", {{nullptr, {65537}}}, updateBytes);
    message(1, "update-registry", {{nullptr, {65537, 0}}, {"R", {0, 2}}, {"A", {}}, {"B", {}}});
    message(1, "registry-data", {{nullptr, {65537, 7, 1}}});
    message(1, "start-viz", {});
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brm_fuzz_seeds OUT\n");
        return 2;
    }
    g_out = argv[1];
    compressedBlocks();
    documents();
    streams();
    imageSets();
    brushSets();
    palettes();
    appData();
    numbers();
    wildcards();
    paths();
    references();
    presets();
    ccMaps();
    vizData();
    vizExchange();
    textMarkup();
    presetLists();
    sharedBanks();
    messageLink();
    hostChunks();
    return 0;
}
