// Parameter allocation, scope, remap and filter definitions: what each reads
// from its attributes (and, for remaps, its text content), its errors, and
// the filters the filter definitions make.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterEnv.h"
#include "Audio/ParamFilters/CAudioParamFilterMB.h"
#include "Audio/ParamFilters/CAudioParamFilterMBSlope.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brm::c_audio_param_definitions_test {
namespace {

using test::takeLines;
using test::text;
using Attributes = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Checks the definitions of parameter allocations, scopes, remaps and filters, each made from text
// attributes. A test calls make, which adds an object under the root by a tag registered in SetUp
// and stores its attributes, but leaves initialisation to the test. Remaps may first get text
// children through content and are then read by initChilds; the others are read by init. The test
// compares the reported lines, where none means success, checks the getters and mostly releases
// the object before making the next one of the same name.
class CAudioParamDefinitionsTest : public test::ParamTree {
protected:
    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("test:param-scope", &createObjectOf<CAudioParamScopeDef>);
        registerTag("test:param-remap", &createObjectOf<CAudioParamRemapDef>);
        registerTag("test:param-filter-env", &createObjectOf<CAudioParamFilterEnvDef>);
        registerTag("test:param-filter-mb", &createObjectOf<CAudioParamFilterMBDef>);
        registerTag("test:param-filter-mbslope", &createObjectOf<CAudioParamFilterMBSlopeDef>);
    }

    // An object "def" of the tag under the root with the attributes stored
    // as a document stores them.
    template <class T>
    T* make(const char* tag, const Attributes& attributes) {
        // The cast isn't checked, so T has to be the class that SetUp registered for the tag.
        // Attributes are stored in the order listed.
        auto* object = static_cast<T*>(add(root, "def", tag));
        for (const auto& [name, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(name.c_str(), value.c_str(), false)), Lines{});
        return object;
    }
    // A text-content child, as the compiled document makes one.
    void content(CObject* parent, const char* value) {
        // Has to be called before initChilds, which is what reads the text. Several calls on one
        // parent add several children, whose order counts.
        CObject* child = add(parent, "content", "content");
        EXPECT_EQ(takeLines(child->setAttr("value", value, false)), Lines{});
    }
    // Writes each pair as "orig->new" in stored order, so one comparison covers content, order and
    // count.
    static std::vector<std::string> pairsOf(const CAudioParamRemapDef& def) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < def.pairCount(); ++i)
            out.push_back(text(def.pair(i).origName) + "->" + text(def.pair(i).newName));
        return out;
    }
    static std::vector<std::string> names(const CStringPtrArray& list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.count(); ++i)
            out.push_back(text(*list[i]));
        return out;
    }
};

TEST_F(CAudioParamDefinitionsTest, AllocationReadsItsFieldsAndRequiresAName) {
    // The two flags use different spellings on purpose: "true" and "1" both have to read as true.
    auto* alloc = make<CAudioParamAllocDef>(
        "test:param-alloc",
        {{"param-name", "count"}, {"index", "1"}, {"use-all-groups", "true"}, {"use-all-elements", "1"}});
    ASSERT_EQ(takeLines(alloc->init()), Lines{});
    EXPECT_EQ(text(alloc->paramName()), "count");
    EXPECT_EQ(alloc->index(), 1);
    EXPECT_TRUE(alloc->useAllGroups());
    EXPECT_TRUE(alloc->useAllElements());
    // init alone leaves both the parameter definition and the scope null; only the attribute
    // values are filled in.
    EXPECT_EQ(alloc->paramDef(), nullptr);
    EXPECT_EQ(alloc->scope(), nullptr);
    CObject::releaseTree(alloc);

    // A missing or non-numeric index is 0; flags default to false.
    alloc = make<CAudioParamAllocDef>("test:param-alloc", {{"param-name", "index"}, {"index", "two"}});
    // "two" isn't reported as an error, so a mistyped index silently selects 0. The name "index"
    // is an ordinary value here and doesn't clash with the attribute of that name.
    ASSERT_EQ(takeLines(alloc->init()), Lines{});
    EXPECT_EQ(alloc->index(), 0);
    EXPECT_FALSE(alloc->useAllGroups());
    EXPECT_FALSE(alloc->useAllElements());
    CObject::releaseTree(alloc);

    // A missing name and an empty one fail alike, and a valid index doesn't make up for it.
    for (const Attributes& attributes : {Attributes{}, Attributes{{"param-name", ""}, {"index", "3"}}}) {
        alloc = make<CAudioParamAllocDef>("test:param-alloc", attributes);
        const Lines lines = takeLines(alloc->init());
        // Stops the test before lines[0] and lines[1] are read if fewer lines were reported.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Invalid parameter name specified.");
        EXPECT_EQ(lines[1], "Sources/Audio/CAudioParamAllocDef( 29 ) // def");
        CObject::releaseTree(alloc);
    }
}

// Each flag has two answers: the has getter tells whether any text was given, the is getter
// whether it means true. Absent and empty text count as not given, while "0", "yes" and "TRUE"
// count as given but false, since the comparison is exact.
TEST_F(CAudioParamDefinitionsTest, ScopeFlagsAreGivenByAnyTextAndTrueOnlyForOneOrTrue) {
    struct Case {
        const char* group0;
        bool hasGroup0;
        bool isGroup0;
    };
    const Case cases[] = {{nullptr, false, false}, {"", false, false},     {"1", true, true},    {"true", true, true},
                          {"0", true, false},      {"false", true, false}, {"yes", true, false}, {"TRUE", true, false}};
    for (const Case& c : cases) {
        // The element flag stays "true" in every case, so the checks below also show that the
        // group flag doesn't affect it.
        Attributes attributes = {{"param-name", "bw"}, {"is-element0", "true"}};
        if (c.group0)
            attributes.emplace_back("is-group0", c.group0);
        auto* scope = make<CAudioParamScopeDef>("test:param-scope", attributes);
        ASSERT_EQ(takeLines(scope->init()), Lines{});
        EXPECT_EQ(text(scope->paramName()), "bw");
        EXPECT_EQ(scope->hasGroup0(), c.hasGroup0) << (c.group0 ? c.group0 : "(absent)");
        EXPECT_EQ(scope->isGroup0(), c.isGroup0) << (c.group0 ? c.group0 : "(absent)");
        EXPECT_TRUE(scope->hasElement0());
        EXPECT_TRUE(scope->isElement0());
        CObject::releaseTree(scope);
    }

    // A scope needs its parameter name even when a flag is given.
    auto* scope = make<CAudioParamScopeDef>("test:param-scope", {{"is-group0", "true"}});
    const Lines lines = takeLines(scope->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid parameter name specified.");
    EXPECT_EQ(lines[1], "Sources/Audio/CAudioParamScopeDef( 27 ) // def");
}

TEST_F(CAudioParamDefinitionsTest, RemapPairsComeFromTheAttributesThenTheTextInOrder) {
    auto* remap =
        make<CAudioParamRemapDef>("test:param-remap", {{"orig", "routing"}, {"new", "^io-params.in-routing"}});
    // Two spaces between the pairs don't produce an empty pair in between.
    content(remap, "enable=^bypass-enable  group-solo=^io-params.channel-group-solo");
    content(remap, "");
    // The empty piece between the two equal signs is dropped, which leaves a and b, a valid pair.
    // With "a=b=c" three pieces are left, and that is an error in the next test.
    content(remap, "a==b");
    // A remap is read by initChilds, not init, because part of its pairs comes from its children.
    // The attribute pair "routing" comes first, then the pairs of each child in the order added;
    // the empty child adds none.
    ASSERT_EQ(takeLines(remap->initChilds()), Lines{});
    EXPECT_EQ(pairsOf(*remap), (std::vector<std::string>{"routing->^io-params.in-routing", "enable->^bypass-enable",
                                                         "group-solo->^io-params.channel-group-solo", "a->b"}));
}

TEST_F(CAudioParamDefinitionsTest, RemapFailuresNameTheWholeTextAndKeepEarlierPairs) {
    // A pair needs exactly two names: "a=b=c" has three, "=a" and "lonely" have one. Each text
    // starts with the valid "x=y" to show what is left after the failure.
    for (const char* bad : {"x=y a=b=c", "x=y =a", "x=y lonely"}) {
        auto* remap = make<CAudioParamRemapDef>("test:param-remap", {});
        content(remap, bad);
        const Lines lines = takeLines(remap->initChilds());
        ASSERT_EQ(lines.size(), 2u) << bad;
        EXPECT_EQ(lines[0], "Invalid remapping string '" + std::string(bad) + "' defined.");
        EXPECT_EQ(lines[1], "Sources/Audio/CAudioParamRemapDef( 58 ) // def");
        // Pairs are added while the text is read and aren't taken back on an error, so x->y
        // remains although initChilds failed.
        EXPECT_EQ(pairsOf(*remap), (std::vector<std::string>{"x->y"}));
        CObject::releaseTree(remap);
    }

    // "orig" without "new", and no text: nothing to remap.
    auto* remap = make<CAudioParamRemapDef>("test:param-remap", {{"orig", "routing"}});
    // Half a pair is not reported as such: "orig" alone is passed over, and the error is that no
    // pair was found at all.
    const Lines lines = takeLines(remap->initChilds());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No remappings defined.");
    EXPECT_EQ(pairsOf(*remap), std::vector<std::string>{});
    CObject::releaseTree(remap);

    // Released before initChilds, or after addPair: nothing leaks (ASan).
    remap = make<CAudioParamRemapDef>("test:param-remap", {});
    // A new pair counts at once, with both names still empty. The caller fills it in through the
    // returned pointer and doesn't delete it.
    CAudioParamRemapPair* pair = remap->addPair();
    EXPECT_TRUE(pair->origName.isEmpty() && pair->newName.isEmpty());
    EXPECT_EQ(remap->pairCount(), 1);
}

TEST_F(CAudioParamDefinitionsTest, FilterDefinitionsSplitTheirNamesAndMakeTheirKindOfFilter) {
    auto* mb = make<CAudioParamFilterMBDef>("test:param-filter-mb", {{"src", ",a,,b,"}, {"dst", "freqs,bw,postgain"}});
    ASSERT_EQ(takeLines(mb->init()), Lines{});
    // Empty pieces are dropped at the start, in the middle and at the end, so ",a,,b," gives just
    // a and b.
    EXPECT_EQ(names(mb->sourceNames()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(mb->destNames()), (std::vector<std::string>{"freqs", "bw", "postgain"}));
    EXPECT_FALSE(mb->isIso());
    // createFilter hands the new filter to the caller, who has to delete it; the unique_ptr does
    // so here.
    std::unique_ptr<CAudioParamFilter> filter(mb->createFilter());
    ASSERT_NE(dynamic_cast<CAudioParamFilterMB*>(filter.get()), nullptr);
    EXPECT_FALSE(filter->isAttached());
    // The definition names two sources, but a filter that isn't attached yet has none.
    EXPECT_EQ(filter->sourceCount(), 0);
    // The filter outlives its definition here: it is destroyed only by the reset further down, so
    // its destructor must not use the definition.
    CObject::releaseTree(mb);

    auto* env = make<CAudioParamFilterEnvDef>("test:param-filter-env",
                                              {{"src", "env-ratio,freqs"}, {"dst", "ratio"}, {"is-spline", "true"}});
    ASSERT_EQ(takeLines(env->init()), Lines{});
    EXPECT_TRUE(env->isSpline());
    filter.reset(env->createFilter());
    ASSERT_NE(dynamic_cast<CAudioParamFilterEnv*>(filter.get()), nullptr);
    // The curve is null in a new filter even with "is-spline" set. The static_cast relies on the
    // type check just above.
    EXPECT_EQ(static_cast<CAudioParamFilterEnv*>(filter.get())->curve(), nullptr);
    CObject::releaseTree(env);

    auto* slope =
        make<CAudioParamFilterMBSlopeDef>("test:param-filter-mbslope", {{"src", "slope,freqs"}, {"dst", "g"}});
    ASSERT_EQ(takeLines(slope->init()), Lines{});
    filter.reset(slope->createFilter());
    EXPECT_NE(dynamic_cast<CAudioParamFilterMBSlope*>(filter.get()), nullptr);
    CObject::releaseTree(slope);

    struct Case {
        Attributes attributes;
        const char* message;
        int line;
    };
    // A list of nothing but commas counts as empty, the same as a missing attribute.
    const Case cases[] = {{{{"dst", "x"}}, "No source parameters defined.", 48},
                          {{{"src", ",,"}, {"dst", "x"}}, "No source parameters defined.", 48},
                          {{{"src", "a"}}, "No destination parameters defined.", 54},
                          {{{"src", "a"}, {"dst", ","}}, "No destination parameters defined.", 54}};
    for (const Case& c : cases) {
        auto* def = make<CAudioParamFilterMBSlopeDef>("test:param-filter-mbslope", c.attributes);
        const Lines lines = takeLines(def->init());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // The position names CAudioParamFilterDef although the object is a
        // CAudioParamFilterMBSlopeDef: the check sits in the shared filter definition, so a change
        // there affects the derived definition as well.
        EXPECT_EQ(lines[1], "Sources/Audio/CAudioParamFilterDef( " + std::to_string(c.line) + " ) // def");
        CObject::releaseTree(def);
    }
}

} // namespace
} // namespace brm::c_audio_param_definitions_test
