// Text layout: 500 list paragraphs with mark-up laid out and placed from
// scratch, and one of them changed and laid out again (one paragraph plus
// one placing pass), beside a plain loop that sums the advances of the same
// characters' glyphs (the floor any layout must pay: one glyph lookup per
// character). Items per second count characters of the laid-out texts.
#include "UI/TextWrapperTestSupport.h"

#include "UI/Text/CTextWrapper.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brm;

constexpr int kParagraphs = 500;

struct Fixture {
    Fixture() {
        setUserInterfaceScale(1.0);
        setDebugLogSink(&log);
        for (int i = 0; i < kParagraphs; ++i) {
            std::string t = i % 25 == 24 ? std::string(CTextWrapper::kSeparatorText)
                                         : "[B]Preset " + std::to_string(i) +
                                               "[/B] [C1]Factory[/C1] [I]bank[/I] [IMG=is.button#IconRMB:HIDIcon]";
            texts.push_back(CString(t.c_str()));
            chars += int64_t(t.size());
        }
    }
    CDebugLogCollector log;
    brm::test::TextWrapperResources resources;
    std::vector<CString> texts;
    int64_t chars = 0;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

std::unique_ptr<CTextWrapper> makeWrapper(Fixture& f) {
    auto w = std::make_unique<CTextWrapper>(nullptr);
    w->setFontObject(f.resources.fontObject).drop();
    w->setWidth(300.0);
    w->setAlignment(CTextWrapper::kAlignLeft);
    for (const CString& t : f.texts)
        w->addParagraph(t);
    return w;
}

void layoutAll(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<CTextWrapper> w = makeWrapper(f);
    for (auto _ : state) {
        w->invalidateLayout();
        w->wrap();
        benchmark::DoNotOptimize(w->textHeight);
    }
    state.SetItemsProcessed(state.iterations() * f.chars);
}

void layoutOneChanged(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<CTextWrapper> w = makeWrapper(f);
    w->wrap();
    const CString a("[B]Preset 250[/B] [C1]User[/C1] [I]bank[/I]");
    const CString b("[B]Preset 250[/B] [C2]User[/C2] [I]bank[/I]");
    bool flip = false;
    for (auto _ : state) {
        w->setParagraphText(250, flip ? a : b);
        flip = !flip;
        w->wrap();
        benchmark::DoNotOptimize(w->textHeight);
    }
    state.SetItemsProcessed(state.iterations() * a.length());
}

// The floor: every character's glyph looked up and its advance summed.
void sumAdvances(benchmark::State& state) {
    Fixture& f = fixture();
    CFont* font = f.resources.fontObject->font(CFontObject::kRegular);
    for (auto _ : state) {
        double pen = 0.0;
        for (const CString& t : f.texts)
            for (int32_t i = 0; i < t.length(); ++i)
                if (CImage* g = font->glyph(t.at(i)))
                    pen += g->layer(0)->advance();
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(state.iterations() * f.chars);
}

} // namespace

BENCHMARK(layoutAll)->Name("TextWrapper/layout500")->Unit(benchmark::kMicrosecond);
BENCHMARK(layoutOneChanged)->Name("TextWrapper/layoutOneChanged")->Unit(benchmark::kMicrosecond);
BENCHMARK(sumAdvances)->Name("Reference/sumAdvances500")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
