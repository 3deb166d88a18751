// The parameter bridges of the product's editor document: built from the
// compiled "UserInterface.xml" with the product's start-up, the document
// holds exactly the bridges the editor's views name, each a direct child of
// "ui" bound to the interface client and to a full parameter name of the
// plug-in's main process.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "UI/Params/CParamBridgeAudio.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace param_bridge_document_test {
namespace {

using namespace brm;
namespace fs = std::filesystem;

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// Bridge name under "ui" -> the full name of its parameter. The views name
// the bridges; the parameters are those of the shared document.
const std::map<std::string, std::string>& expectedBridges() {
    static const std::map<std::string, std::string> table = {
        // Routing labels and channel meters (the io-params of "modMain").
        {"in-channel-names-bridge", "plugin.modMain.io-params.in-channel-names"},
        {"group-names-bridge", "plugin.modMain.io-params.group-names"},
        {"grouping-bridge", "plugin.modMain.io-params.grouping"},
        {"in-routing-bridge", "plugin.modMain.io-params.in-routing"},
        {"ms-pairs-bridge", "plugin.modMain.io-params.ms-pairs"},
        {"show-all-channels-bridge", "plugin.modMain.io-params.show-all-channels"},
        // Sample-rate monitor, state switches, window resizer, A/B button.
        {"quality-bridge", "plugin.modMain.oversampling"},
        {"host-quality-bridge", "plugin.modMain.host-oversampling-mode"},
        {"host-offline-bridge", "plugin.modMain.host-offline"},
        {"main-winsize-bridge", "plugin.modMain.main-window-size"},
        {"meter-peaktime-bridge", "plugin.modMain.meter-peaktime"},
        {"meter-rmstime-bridge", "plugin.modMain.meter-rmstime"},
        {"meter-releasetime-bridge", "plugin.modMain.meter-releasetime"},
        {"ab-state-bridge", "plugin.modMain.ab-state"},
        // The group controller's items.
        {"outgain-bridge", "plugin.modMain.modOutGain.gain"},
        {"inverse-bridge", "plugin.modMain.modMorvelance.inverse"},
        {"rms-bridge", "plugin.modMain.modMorvelance.rms"},
        {"slope-bridge", "plugin.modMain.modMorvelance.slope"},
        {"slopeout-bridge", "plugin.modMain.modMorvelance.slopeout"},
        {"gainrange-bridge", "plugin.modMain.modMorvelance.gainrange"},
        {"env-threshold-bridge", "plugin.modMain.modMorvelance.env-threshold"},
        {"env-ratio-bridge", "plugin.modMain.modMorvelance.env-ratio"},
        {"env-range-bridge", "plugin.modMain.modMorvelance.env-range"},
        {"env-attack-bridge", "plugin.modMain.modMorvelance.env-attack"},
        {"env-release-bridge", "plugin.modMain.modMorvelance.env-release"},
        {"env-chlink-bridge", "plugin.modMain.modMorvelance.env-chlink"},
        {"env-sidemix-bridge", "plugin.modMain.modMorvelance.env-sidemix"},
        {"env-pan-bridge", "plugin.modMain.modMorvelance.env-pan"},
        {"env-outgain-bridge", "plugin.modMain.modMorvelance.env-outgain"},
        {"selected-curve-bridge", "plugin.modMain.selected-curve"},
        {"underlay-curve-bridge", "plugin.modMain.underlay-curve"},
        {"display-type-bridge", "plugin.modMain.display-type"},
        // The equalizer controller's items.
        {"eq-mode-bridge", "plugin.modMain.modMorvelance.eq-params.mode"},
        {"eq-prevmode-bridge", "plugin.modMain.modMorvelance.eq-params.prevmode"},
        {"eq-freq-bridge", "plugin.modMain.modMorvelance.eq-params.freq"},
        {"eq-bw-bridge", "plugin.modMain.modMorvelance.eq-params.bw"},
        {"eq-gain-bridge", "plugin.modMain.modMorvelance.eq-params.gain"},
        {"eq-band-count-bridge", "plugin.modMain.modMorvelance.eq-params.band-count"},
        {"eq-band-sel-bridge", "plugin.modMain.modMorvelance.eq-params.band-sel"},
        // The UI style controller's item.
        {"uistyle-colors-bridge", "plugin.modMain.uistyle-params.colors"},
    };
    return table;
}

// A full parameter name of the main process: "plugin.modMain" and at least
// one more segment, each segment a letter followed by letters, digits or
// '-', no empty segment.
bool isMainProcessParamPath(const std::string& path) {
    std::vector<std::string> segments(1);
    for (char c : path) {
        if (c == '.')
            segments.emplace_back();
        else
            segments.back() += c;
    }
    if (segments.size() < 3 || segments[0] != "plugin" || segments[1] != "modMain")
        return false;
    for (const std::string& s : segments) {
        if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
            return false;
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
    }
    return true;
}

TEST(ParamBridgePathForm, AcceptsOnlyFullNamesOfTheMainProcess) {
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"plugin.modMain.oversampling", true},
        {"plugin.modMain.modMorvelance.eq-params.band-count", true},
        {"plugin.modMain", false},
        {"plugin.modMain.", false},
        {"plugin.modMain..gain", false},
        {"audio.modMain.gain", false},
        {"plugin.modMainX.gain", false},
        {"^io-params.in-routing", false},
        {"plugin.modMain.gain;1", false},
        {"plugin.modMain.-gain", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMainProcessParamPath(c.path), c.ok) << c.path;
}

// The product's start-up (real creators and class records, the embedded
// documents) and private application-data stores for the document's shared
// attributes.
class ParamBridgeDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-param-bridge-doc-XXXXXX"));
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
    }

    // Every line the debug log got that names a source position.
    std::vector<std::string> loggedErrors() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)).find("Sources/") != std::string::npos)
                out.push_back(text(log.line(i)));
        return out;
    }
};

TEST_F(ParamBridgeDocumentTest, TheEditorDocumentHoldsExactlyTheNamedBridges) {
    CError e = library.loadEditorDocument(editor);
    ASSERT_EQ(e, nullptr) << text(*e->at(0));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(loggedErrors(), std::vector<std::string>{});
    CObject* ui = editor->resolvePath(CString("ui"));
    ASSERT_NE(ui, nullptr);

    // Every bridge of the whole tree, by full name.
    std::map<std::string, std::string> params;
    std::vector<CObject*> pending{editor};
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < o->children().count(); ++i)
            pending.push_back(o->children()[i]);
        if (text(o->tag()) != CParamBridgeAudio::kTag)
            continue;
        const std::string name = text(o->fullName());
        EXPECT_EQ(o->parent(), ui) << name << ": a bridge is a direct child of \"ui\"";
        EXPECT_NE(dynamic_cast<CParamBridgeAudio*>(o), nullptr) << name;
        EXPECT_EQ(text(o->getAttr(CString("interface-client"))), "ui.interface-client") << name;
        params[name] = text(o->getAttr(CString("param")));
    }

    std::map<std::string, std::string> expected;
    for (const auto& [name, param] : expectedBridges())
        expected["ui." + name] = param;
    EXPECT_EQ(params, expected);
    for (const auto& [name, param] : params)
        EXPECT_TRUE(isMainProcessParamPath(param)) << name << " -> " << param;
    // Each bridge binds a parameter of its own.
    std::map<std::string, std::string> byParam;
    for (const auto& [name, param] : params)
        EXPECT_TRUE(byParam.emplace(param, name).second) << param << ": " << byParam[param] << " and " << name;
}

} // namespace
} // namespace param_bridge_document_test
