// The documents as Blockly's editor shows them: every program and example
// that -b prints is loaded into a rendered workspace of each Blockly
// version (its browser build, in headless Chromium, by
// render_blockly.html), where no two top-level blocks may overlap.
//
// The tests skip when Chromium is not installed (scripts/setup.sh test
// installs Debian's chromium). With ORVEL_BLOCKLY_SCREENSHOT set to a file
// name, the picture of examples/blocks.ov's workspace is written there (the
// one in docs/ is made so).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blockly_programs.h"
#include "cli/cli.h"

namespace {

using namespace blockly_test;

// A JavaScript string literal of `s`.
std::string js_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

struct Page {
    std::string package;                                   // the Blockly to load
    std::vector<std::pair<std::string, std::string>> docs;  // name, document text
    std::string show;                                      // the document left on show, or ""
};

// Writes the page and its documents.js into `dir`; the page's file URL.
std::string write_page(orvel_test::TempDir &dir, const Page &page) {
    std::string js = "window.BLOCKLY = " + js_string("file://" + node_modules() + "/" + page.package) + ";\n";
    js += "window.SHOW = " + (page.show.empty() ? std::string("null") : js_string(page.show)) + ";\n";
    js += "window.DOCUMENTS = [\n";
    for (auto &[name, xml] : page.docs) js += "  {name: " + js_string(name) + ", xml: " + js_string(xml) + "},\n";
    js += "];\n";
    dir.write("documents.js", js);
    std::string html = read_file(std::string(ORVEL_SOURCE_DIR) + "/tests/codegen/blockly/render_blockly.html");
    return "file://" + dir.write("page.html", html);
}

// Runs headless Chromium with a fresh profile, no network and nothing of
// its own in the background.
orvel_test::RunResult chromium(orvel_test::TempDir &dir, std::vector<std::string> args) {
    std::vector<std::string> all{"--headless",
                                 "--no-sandbox",
                                 "--disable-gpu",
                                 "--disable-quic",
                                 "--no-first-run",
                                 "--disable-background-networking",
                                 "--disable-component-update",
                                 "--disable-sync",
                                 "--user-data-dir=" + (dir.path() / "profile").string()};
    all.insert(all.end(), args.begin(), args.end());
    return orvel_test::run_program(ORVEL_CHROMIUM, all);
}

// The page's report: its lines without the boxes, as the page wrote them.
std::vector<std::string> report(const std::string &dom) {
    const std::string open = "<pre id=\"report\">";
    size_t start = dom.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    std::string text = dom.substr(start, dom.find("</pre>", start) - start);
    for (auto [entity, c] : std::map<std::string, std::string>{{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}})
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
    for (size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("box ", 0) != 0) lines.push_back(line);
    return lines;
}

#define REQUIRE_CHROMIUM()                                                                          \
    if (!fs::exists(ORVEL_CHROMIUM))                                                                \
        GTEST_SKIP() << "chromium is not installed: " << ORVEL_CHROMIUM                             \
                     << " (scripts/setup.sh test installs it)";                                     \
    for (const char *package : kBlocklyPackages)                                                    \
    ASSERT_TRUE(fs::exists(fs::path(node_modules()) / package / "blockly_compressed.js"))           \
        << package << " is not installed in " << node_modules() << " (scripts/setup.sh installs it)"

TEST(BlocklyRender, TopLevelBlocksStandApartInTheEditor) {
    REQUIRE_CHROMIUM();
    orvel_test::TempDir dir;
    std::vector<Printed> printed = print_all(dir);
    ASSERT_FALSE(HasFailure());
    for (const std::string package : kBlocklyPackages) {
        Page page{package, {}, ""};
        std::vector<std::string> want;
        for (const Printed &p : printed) {
            page.docs.emplace_back(p.name, read_file(p.document));
            want.push_back("ok " + p.name);
        }
        // Blocks without a position all stand at the origin: the check
        // itself must see them.
        page.docs.emplace_back("unplaced",
                               "<xml xmlns=\"https://developers.google.com/blockly/xml\">"
                               "<block type=\"procedures_defnoreturn\"><field name=\"NAME\">f</field></block>"
                               "<block type=\"text_print\"/></xml>");
        want.push_back("FAIL unplaced: top-level blocks 0 and 1 overlap");
        want.push_back("done");
        std::string url = write_page(dir, page);
        orvel_test::RunResult run = chromium(dir, {"--dump-dom", url});
        ASSERT_EQ(run.status, 0) << package << "\n" << run.err;
        EXPECT_EQ(report(run.out), want) << package;
    }
}

// A picture of examples/blocks.ov's workspace: a PNG, written to the file
// that ORVEL_BLOCKLY_SCREENSHOT names, if any.
TEST(BlocklyRender, PictureOfAnExample) {
    REQUIRE_CHROMIUM();
    orvel_test::TempDir dir;
    orvel_test::RunResult doc = cli_test::orvel({"-b", std::string(ORVEL_SOURCE_DIR) + "/examples/blocks.ov"});
    ASSERT_EQ(doc.err, "");
    std::string url = write_page(dir, {"blockly", {{"blocks", doc.out}}, "blocks"});
    const char *wanted = std::getenv("ORVEL_BLOCKLY_SCREENSHOT");
    std::string out = wanted && *wanted ? wanted : (dir.path() / "blocks.png").string();
    orvel_test::RunResult run = chromium(dir, {"--hide-scrollbars", "--window-size=600,910", "--screenshot=" + out, url});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
